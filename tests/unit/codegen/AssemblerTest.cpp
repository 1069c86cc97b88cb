/*
 * Checks the instruction table and Assembler's classifiers against a reference table of the
 * sequencer's instruction set: opcode value, format, cycle count, register use and register order
 * for each mnemonic. It then checks the text each Assembler instruction prints, operand order and
 * comment padding included, and the small value types AsmRegister and Immediate. Each test builds
 * its own values and shares no state.
 */
#include "codegen/Assembler.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vexil {
namespace {

using A = Assembler;

// The last four fields are the expected results of getOpcodeType, getCycles, getCmdType and
// getRegisterOrder, in that order.
struct CommandRow {
  const char* mnemonic;
  std::uint32_t value;
  int format;
  int cycles;
  int registerUse;
  int registerOrder;
};

// The instruction set as the sequencer documents it.
const CommandRow kInstructionSet[] = {
    {"prf", 0x10000000, 3, 1, 1, 3},
    {"wvf", 0x20000000, 3, 1, 1, 3},
    {"wvfi", 0x30000000, 3, 1, 1, 3},
    {"wvfs", 0x30000001, 3, 1, 1, 1},
    {"addi", 0x40000000, 3, 1, 3, 4},
    {"addiu", 0x50000000, 3, 1, 3, 4},
    {"addr", 0x60000000, 3, 1, 7, 3},
    {"subr", 0x60000001, 3, 1, 7, 3},
    {"andr", 0x60000002, 3, 1, 7, 3},
    {"orr", 0x60000003, 3, 1, 7, 3},
    {"xnorr", 0x60000004, 3, 1, 7, 3},
    {"ssl", 0x60000005, 3, 1, 7, 3},
    {"ssr", 0x60000006, 3, 1, 7, 3},
    {"xorr", 0x60000007, 3, 1, 7, 3},
    {"andi", 0x70000000, 3, 1, 3, 4},
    {"andiu", 0x80000000, 3, 1, 3, 4},
    {"ori", 0x90000000, 3, 1, 3, 4},
    {"oriu", 0xA0000000, 3, 1, 3, 4},
    {"xnori", 0xB0000000, 3, 1, 3, 4},
    {"xnoriu", 0xC0000000, 3, 1, 3, 4},
    {"ld", 0xD0000000, 1, 1, 2, 2},
    {"wtrig", 0xE0000000, 3, 1, 1, 3},
    {"wprf", 0xF0000000, 4, 1, 0, 0},
    {"wwvfq", 0xF0000000, 4, 1, 0, 0},
    {"wwvf", 0xF1000000, 4, 1, 0, 0},
    {"cwvf", 0xF2000000, 4, 1, 0, 0},
    {"brz", 0xF3000000, 4, 3, 1, 1},
    {"brnz", 0xF4000000, 4, 3, 1, 1},
    {"brgz", 0xF5000000, 4, 3, 1, 1},
    {"st", 0xF6000000, 4, 1, 1, 1},
    {"trap", 0xF7000000, 4, 1, 0, 0},
    {"irpt", 0xF8000000, 4, 1, 0, 0},
    {"cwvfr", 0xF9000000, 4, 1, 1, 1},
    {"wvfe", 0xFA000000, 4, 1, 1, 1},
    {"wvfei", 0xFB000000, 4, 1, 1, 0},
    {"wvfet", 0xFC000000, 4, 1, 1, 1},
    {"wtrigi", 0xFD000000, 4, 1, 0, 0},
    {"jmp", 0xFE000000, 4, 1, 0, 0},
    {"sync", 0xFF000000, 4, 1, 0, 0},
    {"end", 0, 0, 0, 0, 0},
    {"nop", 1, 3, 1, 0, 0},
    {"msg", 3, 0, 0, 0, 0},
    {"err", 5, 0, 0, 0, 0},
};

// The table stores raw values, but the classifiers take a Command.
A::Command command(std::uint32_t value) { return static_cast<A::Command>(value); }

TEST(CommandTable, HoldsExactlyTheInstructionSet) {
  // Matching sizes plus one hit for each distinct mnemonic means cmdMap holds exactly these keys.
  // Note that wprf and wwvfq both map to 0xF0000000.
  ASSERT_EQ(cmdMap.size(), std::size(kInstructionSet));
  for (const CommandRow& row : kInstructionSet) {
    SCOPED_TRACE(row.mnemonic);
    ASSERT_EQ(cmdMap.count(row.mnemonic), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(cmdMap.at(row.mnemonic)), row.value);
    EXPECT_EQ(A::getOpcodeType(command(row.value)), row.format);
    EXPECT_EQ(A::getCycles(command(row.value)), row.cycles);
    EXPECT_EQ(A::getCmdType(command(row.value)), row.registerUse);
    EXPECT_EQ(A::getRegisterOrder(command(row.value)), row.registerOrder);
  }
}

// WWVFQ and WPRF are the same value, so printing either gives "wprf". Lookup by name ignores
// letter case.
TEST(CommandTable, SharedValuePrintsAsFirstMnemonic) {
  EXPECT_EQ(A::commandToString(A::WWVFQ), "wprf");
  EXPECT_EQ(A::commandFromString("wwvfq"), A::WPRF);
  EXPECT_EQ(A::commandFromString("ADDI"), A::ADDI);
  EXPECT_EQ(A::commandFromString("WvFs"), A::WVFS);
}

TEST(CommandTable, NonMnemonicsAreEmpty) {
  EXPECT_EQ(A::commandFromString("label"), A::EMPTY);
  EXPECT_EQ(A::commandFromString(""), A::EMPTY);
  // A leading blank is not trimmed, so " addi" is no mnemonic.
  EXPECT_EQ(A::commandFromString(" addi"), A::EMPTY);
  EXPECT_EQ(A::commandToString(A::COMMENT), "");
  EXPECT_EQ(A::commandToString(A::EMPTY), "");
  EXPECT_EQ(A::commandToString(A::LABEL), "");
}

// Values missing from the table classify as 0 on all four counts. This includes 2, 4 and 6, which
// lie between nop (1), msg (3) and err (5).
TEST(CommandTable, PseudoAndUnknownCommandsClassifyAsZero) {
  for (std::int32_t value : {-1, 2, 4, 6, 0x12345678}) {
    SCOPED_TRACE(value);
    const auto cmd = static_cast<A::Command>(value);
    EXPECT_EQ(A::getOpcodeType(cmd), 0);
    EXPECT_EQ(A::getCycles(cmd), 0);
    EXPECT_EQ(A::getCmdType(cmd), 0);
    EXPECT_EQ(A::getRegisterOrder(cmd), 0);
  }
}

Assembler make(A::Command cmd) { return Assembler(cmd); }

// The printed operand order follows the command and not the order the fields were set. addi prints
// regB, regA, then its immediate. wvfs prints its lead immediates, then regB, regC, regA, then the
// unsigned immediate without a sign.
TEST(InstructionText, OperandsInPrintOrder) {
  Assembler addi(A::ADDI);
  addi.regB = AsmRegister(2);
  addi.regA = AsmRegister(0);
  addi.immediates.emplace_back(5);
  EXPECT_EQ(addi.str(true), "\taddi R2, R0, 5");

  Assembler brz(A::BRZ);
  brz.regA = AsmRegister(3);
  brz.label = "L1";
  EXPECT_EQ(brz.str(true), "\tbrz R3, L1");

  Assembler wvfs(A::WVFS);
  wvfs.leadImmediates.emplace_back(1);
  wvfs.regA = AsmRegister(4);
  wvfs.regB = AsmRegister(1);
  wvfs.regC = AsmRegister(7);
  wvfs.immediates.emplace_back(std::uint32_t{4294967295u});
  EXPECT_EQ(wvfs.str(false), "\twvfs 1, R1, R7, R4, 4294967295");

  Assembler msg(A::MSG);
  msg.immediates.emplace_back("done");
  EXPECT_EQ(msg.str(true), "\tmsg done");
}

// A label prints as its name and a colon with no tab, and its comment is dropped in both modes.
TEST(InstructionText, LabelEntryIsNameAndColonOnly) {
  Assembler label(A::LABEL);
  label.label = "L1";
  label.comment = "ignored";
  EXPECT_EQ(label.str(true), "L1:");
  EXPECT_EQ(label.str(false), "L1:");
}

TEST(InstructionText, NoOperandsNoTrailingSeparator) {
  EXPECT_EQ(make(A::WWVF).str(true), "\twwvf");
  EXPECT_EQ(make(A::END).str(true), "\tend");
}

TEST(InstructionText, CommentPaddedToColumn25) {
  Assembler nop(A::NOP);
  nop.comment = "x";
  // "\tnop" is 4 characters, and 21 spaces pad it to 25 before "// x". With false the comment is
  // left out entirely.
  EXPECT_EQ(nop.str(true), "\tnop" + std::string(21, ' ') + "// x");
  EXPECT_EQ(nop.str(false), "\tnop");

  Assembler comment(A::COMMENT);
  // A COMMENT entry pads its lone tab with 24 spaces to the same column 25.
  EXPECT_EQ(comment.str(true), "\t" + std::string(24, ' ') + "// ");
  EXPECT_EQ(comment.str(false), "\t");

  Assembler wide(A::ADDIU);
  wide.regB = AsmRegister(12);
  wide.regA = AsmRegister(12);
  wide.immediates.emplace_back(std::uint32_t{4294967295u});
  wide.comment = "c";
  // A line already 25 characters or longer gets no padding, and the comment follows it directly.
  ASSERT_GE(wide.str(false).size(), 25u);
  EXPECT_EQ(wide.str(true), wide.str(false) + "// c");
}

// The result is invalid when no register is set, and R0 counts as a valid result.
TEST(InstructionModel, HighestRegisterNumber) {
  Assembler none(A::NOP);
  EXPECT_FALSE(none.highestRegisterNumber().isValid());
  Assembler two(A::ADDI);
  two.regA = AsmRegister(7);
  two.regB = AsmRegister(3);
  EXPECT_EQ(two.highestRegisterNumber(), AsmRegister(7));
  Assembler zero(A::ST);
  zero.regA = AsmRegister(0);
  EXPECT_EQ(zero.highestRegisterNumber(), AsmRegister(0));
}

TEST(Registers, ComparesLikeAnOptional) {
  EXPECT_FALSE(AsmRegister(-1).isValid());
  EXPECT_FALSE(AsmRegister().isValid());
  EXPECT_TRUE(AsmRegister(0).isValid());
  // Every negative number compares equal, as the one "no register" value, and never equal to R0.
  EXPECT_EQ(AsmRegister(-1), AsmRegister(-7));
  EXPECT_EQ(AsmRegister(-1), AsmRegister());
  EXPECT_NE(AsmRegister(0), AsmRegister(-1));
  EXPECT_NE(AsmRegister(1), AsmRegister(2));
  EXPECT_EQ(AsmRegister(4), AsmRegister(4));
  // The skip register is 0x7FFFFFFF and counts as valid.
  EXPECT_EQ(static_cast<int>(AsmRegister::magicSkipRegister()), 0x7FFFFFFF);
  EXPECT_TRUE(AsmRegister::magicSkipRegister().isValid());
}

TEST(Immediates, TextConversionAndEquality) {
  const Immediate allBits(std::uint32_t{4294967295u});
  EXPECT_EQ(allBits.toString(), "4294967295");
  // An unsigned all-ones value converts to -1, and a text immediate also converts to -1.
  EXPECT_EQ(static_cast<int>(allBits), -1);
  EXPECT_EQ(Immediate(-12).toString(), "-12");
  EXPECT_EQ(static_cast<int>(Immediate("text")), -1);
  EXPECT_EQ(Immediate("text").toString(), "text");
  // Equality takes the kind into account, so a signed 5 and an unsigned 5 differ.
  EXPECT_NE(Immediate(5), Immediate(std::uint32_t{5}));
  EXPECT_EQ(Immediate(5), Immediate(5));
  std::ostringstream out;
  out << Immediate(std::uint32_t{7}) << Immediate("x");
  EXPECT_EQ(out.str(), "7x");
}

}  // namespace
}  // namespace vexil
