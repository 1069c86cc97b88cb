/*
 * Tests the assembly list's entries. Entry ids come from a per-thread counter that resetUniqueID
 * sets back to zero. Placeholder entries carry a node, and message, error and comment commands are
 * protected from optimisation. maxRegister reports the highest register number, and print lays out
 * the listing with and without ids and placeholder text.
 */
#include "codegen/AsmList.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace vexil {
namespace {

// Register slots B and A are set from plain numbers. The default -1 is what the register-count
// test treats as an unset slot that adds nothing.
Assembler instruction(Assembler::Command command, int b = -1, int a = -1) {
  Assembler result(command);
  result.regB = AsmRegister(b);
  result.regA = AsmRegister(a);
  return result;
}

TEST(AsmListIds, EachCompilationOnAThreadStartsAtZero) {
  AsmList::Asm::resetUniqueID();
  // Each entry constructed takes the next id from the counter, so two in a row get 0 and then 1.
  EXPECT_EQ(AsmList::Asm(instruction(Assembler::NOP), 1).id, 0);
  EXPECT_EQ(AsmList::Asm(instruction(Assembler::NOP), 1).id, 1);
  AsmList::Asm::resetUniqueID();
  EXPECT_EQ(AsmList::Asm(instruction(Assembler::NOP), 1).id, 0);

  // The counter is per thread: a new thread's first entry gets id 0 even though this thread has
  // already used 0.
  int otherThreadId = -1;
  std::thread([&] { otherThreadId = AsmList::Asm(instruction(Assembler::NOP), 1).id; }).join();
  EXPECT_EQ(otherThreadId, 0);
}

TEST(AsmListEntries, PlaceholderNodeRecordsEntryId) {
  // The node-type constructor makes an EMPTY command plus a node whose asmId is the entry's own id
  // and whose wavesPerDev has one slot per device, here 2.
  const AsmList::Asm placeholder(Node::PLAY, 14, 2);
  EXPECT_EQ(placeholder.assembler.command, Assembler::EMPTY);
  ASSERT_TRUE(placeholder.node);
  EXPECT_EQ(placeholder.node->asmId, placeholder.id);
  EXPECT_EQ(placeholder.node->type, Node::PLAY);
  EXPECT_EQ(placeholder.node->wavesPerDev.size(), 2u);
  EXPECT_EQ(placeholder.line, 14);
  EXPECT_FALSE(placeholder.disableOpt);
  EXPECT_TRUE(placeholder.isPlaceholder());
}

TEST(AsmListEntries, MessagesAndCommentsAreProtected) {
  for (auto command : {Assembler::MSG, Assembler::ERR, Assembler::COMMENT}) {
    EXPECT_TRUE(AsmList::Asm(instruction(command), 0).disableOpt) << command;
  }
  for (auto command : {Assembler::NOP, Assembler::LABEL, Assembler::ADDI, Assembler::EMPTY}) {
    EXPECT_FALSE(AsmList::Asm(instruction(command), 0).disableOpt) << command;
  }
}

TEST(AsmListRegisters, MaxRegisterCountsOnlyValidSlots) {
  AsmList list;
  EXPECT_EQ(list.maxRegister(), 0);
  list.append(AsmList::Asm(instruction(Assembler::ADDI, 0, 0), 0));
  // An instruction naming only R0 still gives 0; ADDI with B=9 and A=4 then raises the result to
  // 9, and the NOP's -1 slots add nothing.
  EXPECT_EQ(list.maxRegister(), 0);
  list.append(AsmList::Asm(instruction(Assembler::ADDI, 9, 4), 0));
  list.append(AsmList::Asm(instruction(Assembler::NOP), 0));
  EXPECT_EQ(list.maxRegister(), 9);
}

// Four entries: three with explicit ids (-1, 7, 1234) and a placeholder. The counter is reset just
// before the placeholder so its id is 0, and its node's asmId is set to 42 so the printout shows
// the two numbers apart.
AsmList sampleList() {
  AsmList list;
  Assembler label(Assembler::LABEL);
  label.label = "L1";
  list.append(AsmList::Asm(-1, label, 3, nullptr, false));
  list.append(AsmList::Asm(7, instruction(Assembler::ADDI, 2, 0), 12, nullptr, false));
  list.append(AsmList::Asm(1234, Assembler(Assembler::EMPTY), 5, nullptr, false));
  AsmList::Asm::resetUniqueID();
  AsmList::Asm placeholder(Node::LOAD, 4, 1);  // id 0
  placeholder.node->asmId = 42;
  list.append(placeholder);
  return list;
}

TEST(AsmListPrint, WithIdsAndPlaceholders) {
  std::ostringstream out;
  // Each line shows the source line, then the entry id padded to width 3 in parentheses. An EMPTY
  // entry and a placeholder print as comment text.
  sampleList().print(true, out, true);
  EXPECT_EQ(out.str(),
            "  3 ( -1): L1:\n"
            " 12 (  7): \taddi R2, R0\n"
            "  5 (1234): // <empty command>\n"
            "  4 (  0): // placeholder: Node (asm id 42, type load)\n");
}

TEST(AsmListPrint, HiddenPlaceholdersStillTakeALine) {
  std::ostringstream out;
  // The EMPTY entry and the placeholder still print an empty line each, so four entries always
  // give four lines.
  sampleList().print(false, out, false);
  EXPECT_EQ(out.str(), "L1:\n\taddi R2, R0\n\n\n");
}

}  // namespace
}  // namespace vexil
