/*
 * Tests the text form of the assembly list. serialize writes one line per entry: labels alone with
 * a colon, instructions tab-indented, an optional '#disableOpt' mark, and placeholders as
 * 'placeholder #' followed by a JSON object of the node; EMPTY entries write nothing. deserialize
 * parses that text back. It splits a label that shares a line with an instruction, relinks nodes
 * by node id and throws on malformed text. Each test first resets the entry id and node id
 * counters, so the ids that appear in the text are fixed.
 */
#include <string>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "codegen/AsmList.hpp"

namespace vexil {
namespace {

// Builds an instruction with B and A registers, one integer immediate and an optional trailing
// comment.
Assembler instruction(Assembler::Command command, int regB, int regA, std::int32_t value,
                      const std::string& comment = "") {
  Assembler entry(command);
  entry.regB = AsmRegister(regB);
  entry.regA = AsmRegister(regA);
  entry.immediates.emplace_back(value);
  entry.comment = comment;
  return entry;
}

Assembler label(const std::string& name) {
  Assembler entry(Assembler::LABEL);
  entry.label = name;
  return entry;
}

// Both counters start at 0, as the compiler's serialisation check sets them.
class AsmListTextTest : public testing::Test {
 protected:
  // With both counters at zero, the first entry gets id 0 and the first placeholder node gets node
  // id 0, which the expected JSON text depends on.
  void SetUp() override {
    AsmList::Asm::resetUniqueID();
    Node::resetIdCounter();
  }
};

TEST_F(AsmListTextTest, EmptyListAndEmptyText) {
  EXPECT_EQ(AsmList().serialize(), "");
  EXPECT_TRUE(AsmList::deserialize("").entries.empty());
}

TEST_F(AsmListTextTest, OneLinePerEntryAndEmptyEntriesLeaveNoTrace) {
  AsmList list;
  list.append(AsmList::Asm(label("start"), 1));
  list.append(AsmList::Asm(instruction(Assembler::ADDI, 1, 0, 5, "x"), 2));
  list.append(AsmList::Asm(Node::PLAY, 3, 1));
  list.append(AsmList::Asm(-1, Assembler(Assembler::EMPTY), 4, nullptr, false));
  const std::string text = list.serialize();
  // Four entries but three newlines: the EMPTY entry leaves no line at all.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.rfind("start:\n\taddi R1, R0, 5", 0), 0u) << text;
  // The placeholder is the third entry made after the reset, so its asmId is 2, and its node is
  // the first made, so its nodeId is 0. Its one device slot has no waveform and is written as an
  // empty string.
  const auto placeholder = text.find("placeholder # {\"nodeId\":0,\"asmId\":2,\"wavesPerDev\":[\"\"]");
  EXPECT_NE(placeholder, std::string::npos) << text;

  const AsmList back = AsmList::deserialize(text);
  ASSERT_EQ(back.entries.size(), 3u);
  EXPECT_EQ(back.entries[1].assembler.comment, " x");  // the blank after "//" stays
  EXPECT_EQ(back.entries[1].assembler.regB, AsmRegister(1));
  EXPECT_EQ(back.entries[1].assembler.immediates.at(0), Immediate(5));
  ASSERT_TRUE(back.entries[2].isPlaceholder());
  EXPECT_EQ(back.entries[2].node->type, Node::PLAY);
  // The empty string in the JSON reads back as no waveform rather than an empty name.
  EXPECT_FALSE(back.entries[2].node->wavesPerDev.at(0).has_value());
}

TEST_F(AsmListTextTest, ALabelAndItsInstructionOnOneLineBecomeTwoEntries) {
  // The label in front of the instruction becomes its own entry, one line number below the
  // instruction's, and serialising puts the two on separate lines.
  const AsmList list = AsmList::deserialize("loop: addi R1, R1, 1\n\twprf\n");
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].assembler.command, Assembler::LABEL);
  EXPECT_EQ(list.entries[0].assembler.label, "loop");
  EXPECT_EQ(list.entries[1].line, list.entries[0].line + 1);
  EXPECT_EQ(list.entries[2].assembler.command, Assembler::WPRF);
  EXPECT_EQ(list.serialize(), "loop:\n\taddi R1, R1, 1\n\twprf\n");
}

TEST_F(AsmListTextTest, ProtectionRoundTrips) {
  AsmList list;
  AsmList::Asm entry(instruction(Assembler::ADDI, 2, 0, 1), 1);
  entry.disableOpt = true;
  list.append(entry);
  const std::string text = list.serialize();
  // The protection mark follows the operands after a space and a '#', and reads back as the
  // disableOpt flag.
  EXPECT_EQ(text, "\taddi R2, R0, 1 #disableOpt\n");
  const AsmList back = AsmList::deserialize(text);
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_TRUE(back.entries[0].disableOpt);
}

TEST_F(AsmListTextTest, LinksAndEmptyBranchesRoundTrip) {
  AsmList list;
  list.append(AsmList::Asm(Node::BRANCH, 1, 2));
  list.append(AsmList::Asm(Node::PLAY, 2, 2));
  auto branch = list.entries[0].node;
  auto play = list.entries[1].node;
  branch->next = play;
  // The null first branch must appear as -1 in the JSON, and links to play as play's node id.
  branch->branches = {nullptr, play};
  play->parent = branch;
  play->wavesPerDev = {std::string("w#1"), std::nullopt};  // a mark inside the JSON

  const std::string text = list.serialize();
  const std::string firstLine = text.substr(0, text.find('\n'));
  // The JSON starts after the first '#' of the line, which is why the '#' inside the waveform name
  // must not split it.
  const auto json = boost::json::parse(firstLine.substr(firstLine.find('#') + 1));
  EXPECT_EQ(json.at("next").as_int64(), play->nodeId);
  EXPECT_EQ(json.at("branches").as_array().at(0).as_int64(), -1);

  // As the serialisation check does: read back with the entry ids from 0, so
  // that the nodes' entry numbers are the new entries' ids.
  AsmList::Asm::resetUniqueID();
  const AsmList back = AsmList::deserialize(text);
  ASSERT_EQ(back.entries.size(), 2u);
  // Because the id counter was reset, each read node's asmId equals its new entry's id.
  EXPECT_EQ(back.entries[1].node->asmId, back.entries[1].id);
  const auto& readBranch = back.entries[0].node;
  const auto& readPlay = back.entries[1].node;
  EXPECT_EQ(readBranch->next, readPlay);
  ASSERT_EQ(readBranch->branches.size(), 2u);
  EXPECT_EQ(readBranch->branches[0], nullptr);
  EXPECT_EQ(readBranch->branches[1], readPlay);
  EXPECT_EQ(readPlay->parent.lock(), readBranch);
  EXPECT_EQ(readPlay->wavesPerDev.at(0), "w#1");
  // Serialising the read list again gives identical text, so links, the null branch and the '#'
  // name all survive the round trip.
  EXPECT_EQ(back.serialize(), text);
}

TEST_F(AsmListTextTest, ALinkToAnUnknownNodeStaysEmpty) {
  AsmList list;
  list.append(AsmList::Asm(Node::PLAY, 1, 1));
  std::string text = list.serialize();
  const std::string next = "\"next\":-1";
  // Points next at node 77, which no entry in the text has.
  text.replace(text.find(next), next.size(), "\"next\":77");
  testing::internal::CaptureStdout();
  const AsmList back = AsmList::deserialize(text);
  // deserialize prints this notice to standard output and leaves the link null instead of
  // throwing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "attempting to install ptr to  node 77 which is not present.\n");
  EXPECT_EQ(back.entries.at(0).node->next, nullptr);
}

TEST_F(AsmListTextTest, MalformedInputIsAnError) {
  // An unterminated JSON object and an empty operand both throw.
  EXPECT_ANY_THROW(AsmList::deserialize("placeholder # {\"nodeId\": 1"));
  EXPECT_ANY_THROW(AsmList::deserialize("addi R1,, R2\n"));
}

}  // namespace
}  // namespace vexil
