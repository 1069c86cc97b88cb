// The evaluator core from source text: the entries a program evaluates to
// (before the frame and the optimiser) and the messages it reports, for the
// worked examples of statements, values, assignments, branches and unary
// operators, on a Tarvik and a Monder target.

#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.hpp"

namespace vexil::test {
namespace {

// One program run through the evaluator: its source, the listing CompilerFixture::evaluatedListing
// should give, and the messages expected, every line ending in a newline; an empty string means
// nothing is expected.
struct ProgramCase {
  const char* name;
  const char* source;
  const char* listing;   // evaluated entries, one per line
  const char* messages;  // reported messages, one per line
};

// Lets gtest print a failing parameter by its case name.
std::ostream& operator<<(std::ostream& out, const ProgramCase& c) { return out << c.name; }

// Both suites share the same test body but run on different targets, so a table can be
// instantiated for one generation or for both.
class TarvikPrograms : public ::testing::TestWithParam<ProgramCase> {};
class MonderPrograms : public ::testing::TestWithParam<ProgramCase> {};

// Each case builds its own fixture and compiler, so messages, registers and labels from one case
// never leak into the next.
void expectProgram(AwgDeviceType target, const ProgramCase& c) {
  CompilerFixture fixture(target);
  // A program that evaluates to no entries matches an empty expected listing; a failed evaluation
  // would show <no result> instead.
  EXPECT_EQ(fixture.evaluatedListing(c.source), c.listing) << c.source;
  EXPECT_EQ(fixture.messages(), c.messages) << c.source;
  // thrown is only set when evaluation raised an exception, so errors in these programs must
  // arrive as messages.
  EXPECT_EQ(fixture.thrown, "") << c.source;
}

TEST_P(TarvikPrograms, EvaluateToTheirEntriesAndMessages) {
  // RASKKA is the Tarvik target, as in the fixture.
  expectProgram(AwgDeviceType::RASKKA, GetParam());
}
TEST_P(MonderPrograms, EvaluateToTheirEntriesAndMessages) {
  // KELMDI is the Monder target, as in the fixture.
  expectProgram(AwgDeviceType::KELMDI, GetParam());
}

// Programs whose entries are the same on both generations.
const ProgramCase kCommonPrograms[] = {
    {"VarFromConstant", "var x = 5;", "\taddi R1, R0, 5\n#setvar\n", ""},
    {"VarFromComputedVar", "var x = 1;\nvar y = x + 2;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R3, R1, 2\n\taddi R2, R3, 0\n#setvar\n", ""},
    {"ValueEntriesOfAConstAreDropped", "var x = 1;\ncvar c = 2;\nc = 3;\nconst k = 4;", "\taddi R1, R0, 1\n#setvar\n",
     ""},
    {"ImmediateSaturatesWithWarning", "var x = 5e9;",
     "\taddi R1, R0, 4095\n\taddiu R1, R1, 524287\n#setvar\n",
     "Warning (line: 1): value 5e+09 is out of range for 32 bits\n"},
    {"PostfixIncrementCopiesTheOldValue", "var x = 1;\nx++;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R2, R1, 0\n\taddi R1, R1, 1\n", ""},
    {"PrefixIncrementYieldsTheRegister", "var x = 1;\nvar y = ++x;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R1, R1, 1\n\taddi R2, R1, 0\n#setvar\n", ""},
    {"PostfixDecrement", "var x = 1;\nx--;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R2, R1, 0\n\taddi R1, R1, -1\n", ""},
    {"IncrementOfAConstIsRefused", "const k = 1;\nk++;", "",
     "Compiler Error (line: 2): can't increment const value k\n"},
    {"ConstAssignedTwice", "const k = 1;\nk = 2;", "",
     "Compiler Error (line: 2): tried to modify const value\n"},
    {"CompoundAssignmentOfAConst", "const k = 1;\nk += 1;", "",
     "Compiler Error (line: 2): tried to modify const value\n"},
    {"ReadingAVarWithoutValue", "var x;\nvar y = x + 1;", "",
     "Compiler Error (line: 2): tried to access uninitialized variable 'x'\n"
     "Compiler Error (line: 2): can't add variables of type notype and const\n"},
    {"CompoundAssignmentOfAVarWithoutValue", "var x;\nx += 1;", "",
     "Compiler Error (line: 2): tried to access uninitialized variable 'x'\n"},
    {"DeclaredTwice", "var x = 1;\nvar x;", "\taddi R1, R0, 1\n#setvar\n",
     "Compiler Error (line: 2): tried to define 'x' but it is already defined\n"},
    {"UnknownName", "var y = nothing;", "",
     "Compiler Error (line: 1): tried to access unknown variable 'nothing'\n"},
    {"VarAssignedAString", "var x;\nx = \"text\";", "",
     "Compiler Error (line: 2): can't assign a string to a var variable\n"},
    {"ContinueAndBreakAreRefused", "var x = 1;\ncontinue;\nbreak;\nx = 2;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n",
     "Compiler Error (line: 2): continue statement is not supported\n"
     "Compiler Error (line: 3): break statement is not supported\n"},
    // The grammar nests the statements after the first in a list of the last line.
    {"EmptyStatementStopsTheList", "var x = 1;\n;\nx = 2;", "\taddi R1, R0, 1\n#setvar\n",
     "Warning (line: 3): broken or empty statement list detected\n"},
    {"NegationOfAVar", "var x = 1;\nvar y = -x;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R3, R0, 0\n\tsubr R3, R1\n\taddi R2, R3, 0\n#setvar\n", ""},
    {"InversionOfAVar", "var x = 1;\nvar y = ~x;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R3, R0, -1\n\tsubr R3, R1\n\taddi R2, R3, 0\n#setvar\n", ""},
    {"NegationOfAString", "var y = -\"a\";", "",
     "Compiler Error (line: 1): only const or var types can be negated, string given\n"
     "Compiler Error (line: 1): can't assign a string to a var variable\n"},
    {"InversionOfANegativeConstant", "cvar c = ~(-1);", "",
     "Compiler Error (line: 1): attempting to perform a bitwise operation on a negative "
     "operand. Operand supplied: -1.\n"},
    {"PlusOfAStringPassesItOn", "string s = +\"a\";", "", ""},
    {"CompileTimeIfFalseSkipsItsBody", "if (0) { nothingSuchFunction(); }", "", ""},
    {"CompileTimeIfHalfIsFalse", "var x = 1;\nif (0.5) { x = 2; }", "\taddi R1, R0, 1\n#setvar\n", ""},
    {"CompileTimeIfTrueEmitsOnlyItsBody", "var x = 1;\nif (2) { x = 2; }",
     "\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n", ""},
    {"UntakenElseIsStillChecked", "var x = 1;\nif (1) { x = 2; } else { x = nowhere; }",
     "\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n",
     "Compiler Error (line: 2): tried to access unknown variable 'nowhere'\n"},
    {"IfWithAStringCondition", "if (\"a\") { }", "",
     "Compiler Error (line: 1): if expects a var or const argument\n"},
    {"ConditionalExpressionOfStringsAtRunTime", "var c = 1;\nvar y = c ? \"a\" : \"b\";",
     "\taddi R1, R0, 1\n#setvar\n",
     "Compiler Error (line: 2): can't modify a string variable depending on a var or inside "
     "of a repeat loop\n"},
};

// The Common tables run under the same prefix on both targets; each test is named after its case,
// so names within one instantiation must be unique.
INSTANTIATE_TEST_SUITE_P(Common, TarvikPrograms, ::testing::ValuesIn(kCommonPrograms),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Common, MonderPrograms, ::testing::ValuesIn(kCommonPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

// Run-time branches: the unconditional jump is a brz on R0 (Tarvik) or a jmp (Monder).
const ProgramCase kTarvikBranches[] = {
    {"RunTimeIfWithEmptyBody", "var x = 1;\nif (x) { }",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\tbrz R1, end0\nif1:\nend0:\n", ""},
    {"RunTimeIfElse", "var x = 1;\nif (x) {\nx = 2;\n} else {\nx = 3;\n}",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\tbrz R1, else1\nif0:\n\taddi R1, R0, 2\n#setvar\n"
     "\tbrz R0, end2\nelse1:\n\taddi R1, R0, 3\n#setvar\nend2:\n",
     ""},
    {"RunTimeConditionalExpression", "var c = 1;\nvar y = c ? 1 : 2;",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\tbrz R1, else0\n\taddi R3, R0, 1\n\tbrz R0, end1\n"
     "else0:\n\taddi R3, R0, 2\nend1:\n\taddi R2, R3, 0\n#setvar\n",
     ""},
    {"LogicalNotOfAVar", "var x = 1;\nvar y = !x;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R3, R0, 0\n\tbrz R1, nzero0\n\tbrz R0, end1\nnzero0:\n"
     "\taddi R3, R0, 1\nend1:\n\taddi R2, R3, 0\n#setvar\n",
     ""},
};

// Monder jumps with jmp where Tarvik uses brz on R0; labels are numbered in the order they are
// created, as if0, else1 and end2 for an if with an else, and only Tarvik has the empty-body case.
const ProgramCase kMonderBranches[] = {
    {"RunTimeIfElse", "var x = 1;\nif (x) {\nx = 2;\n} else {\nx = 3;\n}",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\tbrz R1, else1\nif0:\n\taddi R1, R0, 2\n#setvar\n"
     "\tjmp end2\nelse1:\n\taddi R1, R0, 3\n#setvar\nend2:\n",
     ""},
    {"RunTimeConditionalExpression", "var c = 1;\nvar y = c ? 1 : 2;",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\tbrz R1, else0\n\taddi R3, R0, 1\n\tjmp end1\n"
     "else0:\n\taddi R3, R0, 2\nend1:\n\taddi R2, R3, 0\n#setvar\n",
     ""},
    {"LogicalNotOfAVar", "var x = 1;\nvar y = !x;",
     "\taddi R1, R0, 1\n#setvar\n\taddi R3, R0, 0\n\tbrz R1, nzero0\n\tjmp end1\nnzero0:\n"
     "\taddi R3, R0, 1\nend1:\n\taddi R2, R3, 0\n#setvar\n",
     ""},
};

// The Branches prefix keeps these test names apart from the Common ones of the same suite.
INSTANTIATE_TEST_SUITE_P(Branches, TarvikPrograms, ::testing::ValuesIn(kTarvikBranches),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Branches, MonderPrograms, ::testing::ValuesIn(kMonderBranches),
                         [](const auto& info) { return std::string(info.param.name); });

// A long statement list grows its entries ahead of need from what its first
// statements emitted: here nothing (compile-time declarations) and then three
// entries each. Every entry must still arrive once, in statement order.
TEST(LongStatementLists, KeepEveryEntryInOrderWhenLaterStatementsEmitMore) {
  // Produces lines from "cvar c0 = 0;" up to "cvar c79 = 79;".
  std::string source;
  for (int i = 0; i < 80; ++i) source += "cvar c" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  source += "var v = 0;\n";
  // var v = 0 puts v in R1, the first register handed out.
  std::string expected = "\taddi R1, R0, 0\n#setvar\n";
  // Each addition takes a new temporary numbered from R2: for i = 0, v = v + 1000 gives addi R2,
  // R1, 1000, then addi R1, R2, 0 to store the sum back into v, then the setvar placeholder; the
  // last statement uses R301 and 1299.
  for (int i = 0; i < 300; ++i) {
    const std::string k = std::to_string(1000 + i);
    const std::string n = "R" + std::to_string(2 + i);
    source += "v = v + " + k + ";\n";
    expected += "\taddi " + n + ", R1, " + k + "\n\taddi R1, " + n + ", 0\n#setvar\n";
  }
  // Runs on the Monder target only.
  CompilerFixture fixture(AwgDeviceType::KELMDI);
  // The whole listing is compared at once, so a lost, repeated or reordered entry among the 902
  // expected lines fails the test.
  EXPECT_EQ(fixture.evaluatedListing(source), expected);
  // Every declaration and addition is valid, so not even a warning is expected.
  EXPECT_EQ(fixture.messages(), "");
}

}  // namespace
}  // namespace vexil::test
