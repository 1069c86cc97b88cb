// switch and case from source text: the case a compile-time switch selects
// and what the cases it does not select may change, the layout of a run-time
// switch, and the messages of both. Lines are those the parser stamps on a
// node when it reduces it, which for a case label and a definition is not the
// line the label or the definition starts on.

#include <gtest/gtest.h>

#include "GenerationCases.hpp"

namespace vexil::test {
namespace {

// Each GenerationCase gives a label, a source, an expected listing, a second listing and the
// expected messages. The compile-time cases pass nullptr as the second listing. In the run-time
// cases the two listings differ only in the unconditional jumps, brz R0 in one and jmp in the
// other.
class SwitchPrograms : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(SwitchPrograms, EvaluateToTheirEntriesAndMessagesOnBothGenerations) {
  // The one parameterised check: every entry of kSwitches is handed to expectOnBothGenerations,
  // which compares it on both generations.
  expectOnBothGenerations(GetParam());
}

// The wait for AWG_WAIT_TRIGGER (bit 31) that starts every run-time case body.
#define WAIT(r) "\taddi " r ", R0, 0\n\taddiu " r ", " r ", 131072\n\twtrig " r ", " r "\n"

// clang-format off
const GenerationCase kSwitches[] = {
    // ---- compile time ----
    {"CompileTimeEmitsOnlyTheSelectedCase",
     "var x = 0;\nswitch (2) {\n  case 1: x = 1;\n  case 2: x = 2;\n  default: x = 3;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 2\n#setvar\n", nullptr, ""},
    {"UnselectedCasesKeepNoCompileTimeUpdates",
     "cvar c = 0;\nswitch (2) {\n  case 1: c = 5;\n  case 2: c = c + 1;\n  default: c = 9;\n}\n"
     "var x = c;",
     "\taddi R1, R0, 1\n#setvar\n", nullptr, ""},
    {"UnselectedCasesAreStillChecked",
     "var x = 0;\nswitch (2) {\n  case 1: x = nothing;\n  case 2: x = 2;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 2\n#setvar\n", nullptr,
     "Compiler Error (line: 3): tried to access unknown variable 'nothing'\n"},
    {"DefaultBeforeTheMatchingCaseKeepsNoUpdates",
     "cvar d = 0;\ncvar c = 0;\nswitch (2) {\n  default: d = 9;\n  case 2: c = 5;\n}\n"
     "var x = d;\nvar y = c;",
     "\taddi R1, R0, 0\n#setvar\n\taddi R2, R0, 5\n#setvar\n", nullptr, ""},
    // The cases ahead are looked at silently: their messages come in their turn.
    {"DefaultBeforeTheMatchingCaseReportsInSourceOrder",
     "var x = 0;\nswitch (2) {\n  default: x = nothing;\n  case 2.4: x = 1;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 1\n#setvar\n", nullptr,
     "Compiler Error (line: 3): tried to access unknown variable 'nothing'\n"
     "Warning (line: 4): case should be a natural number, gets rounded from 2.4 to 2\n"},
    {"DefaultBeforeCasesThatDoNotMatch",
     "cvar d = 0;\nswitch (7) {\n  default: d = 9;\n  case 1: d = 5;\n}\nvar x = d;",
     "\taddi R1, R0, 9\n#setvar\n", nullptr, ""},
    {"DefaultAfterCasesThatDoNotMatch",
     "var x = 0;\nswitch (7) {\n  case 1: x = 1;\n  default: x = 3;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 3\n#setvar\n", nullptr, ""},
    {"StatementsAfterTheLabelBelongToTheCase",
     "var x = 0;\nvar y = 0;\nswitch (1) {\n  case 1: x = 1; y = 2;\n  case 2: x = 3; y = 4;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R2, R0, 0\n#setvar\n"
     "\taddi R1, R0, 1\n#setvar\n\taddi R2, R0, 2\n#setvar\n",
     nullptr, ""},
    {"FractionalCaseIsRounded", "var x = 0;\nswitch (2) {\n  case 2.4: x = 1;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 1\n#setvar\n", nullptr,
     "Warning (line: 3): case should be a natural number, gets rounded from 2.4 to 2\n"},
    {"FractionalSwitchValueIsRounded", "var x = 0;\nswitch (2.7) {\n  case 2: x = 1;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 1\n#setvar\n", nullptr, ""},
    {"LaterOfTwoEqualCasesIsEmitted",
     "var x = 0;\nswitch (3) {\n  case 3: x = 1;\n  case 3: x = 2;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 2\n#setvar\n", nullptr,
     "Compiler Error (line: 3): redefined case 3\n"},
    {"SecondDefault", "var x = 0;\nswitch (3) {\n  default: x = 1;\n  default: x = 2;\n}",
     "\taddi R1, R0, 0\n#setvar\n", nullptr, "Compiler Error (line: 3): redefined default case\n"},
    {"CaseOfAVarIsDropped",
     "var x = 0;\nvar v = 1;\nswitch (1) {\n  case v: x = 1;\n  case 1: x = 2;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R2, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n", nullptr,
     "Compiler Error (line: 4): case needs to be a const\n"},
    {"NegativeCaseIsDropped", "var x = 0;\nswitch (1) {\n  case -1: x = 1;\n  case 1: x = 2;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 2\n#setvar\n", nullptr,
     "Compiler Error (line: 3): case has to be a positive natural number, -1 not valid\n"},
    {"StatementBeforeTheFirstCase",
     "var x = 0;\nswitch (1) {\n  x = 5;\n  case 1: x = 1;\n}", "\taddi R1, R0, 0\n#setvar\n",
     nullptr, "Compiler Error (line: 2): required to define a case before any statement\n"},
    {"SwitchOnAString", "var x = 0;\nswitch (\"a\") {\n  case 1: x = 1;\n}",
     "\taddi R1, R0, 0\n#setvar\n", nullptr,
     "Compiler Error (line: 2): switch expects a var or const argument\n"},
    {"EmptySwitch", "switch (1) {\n}", "", nullptr,
     "Warning (line: 1): switch statement contains no case statements and will, therefore, be "
     "ignored\n"},

    // ---- run time ----
    {"RunTimeWithDefault",
     "var x = 1;\nswitch (x) {\n  case 0: x = 2;\n  case 1: x = 3;\n  case 2: x = 4;\n"
     "  default: x = 5;\n}",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\taddi R2, R0, 16\n\tst R2, 26\n"
     "\taddi R3, R1, 0\n\tbrz R3, case1\n\taddi R5, R1, -1\n\tbrz R5, case2\n"
     "\taddi R7, R1, -2\n\tbrz R7, case3\n\tnop\n\tbrz R0, default4\n"
     "case1:\n" WAIT("R4") "\taddi R1, R0, 2\n#setvar\n\tbrz R0, end0\n"
     "case2:\n" WAIT("R6") "\taddi R1, R0, 3\n#setvar\n\tbrz R0, end0\n"
     "case3:\n" WAIT("R8") "\taddi R1, R0, 4\n#setvar\n\tbrz R0, end0\n"
     "default4:\n" WAIT("R9") "\taddi R1, R0, 5\n#setvar\n\tbrz R0, end0\nend0:\n",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\taddi R2, R0, 16\n\tst R2, 26\n"
     "\taddi R3, R1, 0\n\tbrz R3, case1\n\taddi R5, R1, -1\n\tbrz R5, case2\n"
     "\taddi R7, R1, -2\n\tbrz R7, case3\n\tnop\n\tjmp default4\n"
     "case1:\n" WAIT("R4") "\taddi R1, R0, 2\n#setvar\n\tjmp end0\n"
     "case2:\n" WAIT("R6") "\taddi R1, R0, 3\n#setvar\n\tjmp end0\n"
     "case3:\n" WAIT("R8") "\taddi R1, R0, 4\n#setvar\n\tjmp end0\n"
     "default4:\n" WAIT("R9") "\taddi R1, R0, 5\n#setvar\n\tjmp end0\nend0:\n",
     ""},
    {"RunTimeWithoutDefault",
     "var x = 1;\nswitch (x) {\n  case 0: x = 2;\n  case 1: x = 3;\n  case 2: x = 4;\n}",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\taddi R2, R0, 12\n\tst R2, 26\n"
     "\taddi R3, R1, 0\n\tbrz R3, case1\n\taddi R5, R1, -1\n\tbrz R5, case2\n"
     "\taddi R7, R1, -2\n\tbrz R7, case3\n\tnop\n\tbrz R0, end0\n"
     "case1:\n" WAIT("R4") "\taddi R1, R0, 2\n#setvar\n\tbrz R0, end0\n"
     "case2:\n" WAIT("R6") "\taddi R1, R0, 3\n#setvar\n\tbrz R0, end0\n"
     "case3:\n" WAIT("R8") "\taddi R1, R0, 4\n#setvar\n\tbrz R0, end0\nend0:\n",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\taddi R2, R0, 12\n\tst R2, 26\n"
     "\taddi R3, R1, 0\n\tbrz R3, case1\n\taddi R5, R1, -1\n\tbrz R5, case2\n"
     "\taddi R7, R1, -2\n\tbrz R7, case3\n\tnop\n\tjmp end0\n"
     "case1:\n" WAIT("R4") "\taddi R1, R0, 2\n#setvar\n\tjmp end0\n"
     "case2:\n" WAIT("R6") "\taddi R1, R0, 3\n#setvar\n\tjmp end0\n"
     "case3:\n" WAIT("R8") "\taddi R1, R0, 4\n#setvar\n\tjmp end0\nend0:\n",
     ""},
    {"RunTimeWithoutCases",
     "var x = 1;\nvar v = 2;\nswitch (x) {\n  case v: x = 2;\n  case v: x = 3;\n}",
     "\taddi R1, R0, 1\n#setvar\n\taddi R2, R0, 2\n#setvar\n#branch\n\taddi R3, R0, 0\n"
     "\tst R3, 26\n\tnop\n\tbrz R0, end0\nend0:\n",
     "\taddi R1, R0, 1\n#setvar\n\taddi R2, R0, 2\n#setvar\n#branch\n\taddi R3, R0, 0\n"
     "\tst R3, 26\n\tnop\n\tjmp end0\nend0:\n",
     "Compiler Error (line: 4): case needs to be a const\n"
     "Compiler Error (line: 5): case needs to be a const\n"},
    {"RunTimeCaseBodiesRefuseCompileTimeUpdates",
     "var x = 1;\ncvar c = 0;\nswitch (x) {\n  case 1: c = 1;\n}",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\taddi R2, R0, 4\n\tst R2, 26\n"
     "\taddi R3, R1, -1\n\tbrz R3, case1\n\tnop\n\tbrz R0, end0\n"
     "case1:\n" WAIT("R4") "\tbrz R0, end0\nend0:\n",
     "\taddi R1, R0, 1\n#setvar\n#branch\n\taddi R2, R0, 4\n\tst R2, 26\n"
     "\taddi R3, R1, -1\n\tbrz R3, case1\n\tnop\n\tjmp end0\n"
     "case1:\n" WAIT("R4") "\tjmp end0\nend0:\n",
     "Compiler Error (line: 4): can't modify a cvar variable depending on a var or inside of a "
     "repeat loop\n"},
};
// clang-format on

#undef WAIT

// The gtest name generator caseName turns each entry's label into the instance's name. That is why
// the labels are written as identifiers.
INSTANTIATE_TEST_SUITE_P(Switch, SwitchPrograms, ::testing::ValuesIn(kSwitches), caseName);

// A case label as the only statement of the body is no list element whose
// failure can be dropped: its error ends the compilation.
TEST(SwitchCase, AsTheOnlyStatementItsErrorEndsTheCompilation) {
  CompilerFixture fixture;
  // NegativeCaseIsDropped shows that the same bad label is dropped with its message when other
  // statements follow it. Here the label is the body's only statement, so its error is no longer a
  // droppable list element.
  EXPECT_EQ(fixture.compiledListing("var x = 0;\nswitch (1) {\n  case -1: x = 1;\n}"),
            "<failed>\n");
  // The thrown text differs from the later-stage failures in the other tests. The message is still
  // the one the dropped case reports.
  EXPECT_EQ(fixture.thrown, "Error in sequence");
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 3): case has to be a positive natural number, -1 not valid\n");
}

// The first case has no default, so a value that matches no case runs no body and all bodies may
// be skipped. The second has a default, so one body always runs, yet it still counts as two
// bodies.
TEST(SwitchNode, HoldsTheCaseBodiesAndWhetherAllMayBeSkipped) {
  const struct {
    const char* source;
    std::size_t bodies;
    bool maySkipAll;
  } cases[] = {
      {"var x = 1;\nswitch (x) {\n  case 1: x = 2;\n  case 2: x = 3;\n}", 2, true},
      {"var x = 1;\nswitch (x) {\n  case 1: x = 2;\n  default: x = 3;\n}", 2, false},
  };
  for (const auto& c : cases) {
    CompilerFixture fixture;
    const Compiler::ResultPtr result = fixture.evaluate(c.source);
    // The switch's node comes right after the node of the first statement, var x = 1. The
    // assertion guards the dereferences below.
    ASSERT_TRUE(result && result->node && result->node->next) << c.source;
    const std::shared_ptr<Node>& branch = result->node->next;
    EXPECT_EQ(branch->type, Node::BRANCH);
    EXPECT_EQ(branch->branches.size(), c.bodies) << c.source;
    // The flag stays true only when no default exists. Later stages can read from it whether
    // control may pass the switch without entering any body.
    EXPECT_EQ(branch->branchMaySkipAllBodies, c.maySkipAll) << c.source;
    // Each body holds a single assignment, so each branch entry is that assignment's SETVAR node.
    // No wrapping node is expected.
    for (const std::shared_ptr<Node>& body : branch->branches) {
      ASSERT_TRUE(body);
      EXPECT_EQ(body->type, Node::SETVAR);
    }
  }
}

// At a function's definition a switch counts as returning only when every
// case and a default return.
TEST(SwitchReturn, AtTheDefinitionEveryCaseAndADefaultMustReturn) {
  // Each function ends right after its switch, so the switch alone decides whether the end is
  // reached. The first two cases are const functions and the last two are var functions. In each
  // pair, the first has a returning default and passes; the second either has no default or has a
  // case that only assigns. The reported line is the function's closing brace, 6 or 7, since the
  // parser stamps a definition when it reduces it.
  const struct {
    const char* source;
    const char* messages;
  } cases[] = {
      {"const f(const a) {\n  switch (a) {\n    case 1: return 1;\n    default: return 2;\n  }\n}",
       ""},
      {"const f(const a) {\n  switch (a) {\n    case 1: return 1;\n    case 2: return 2;\n  }\n}",
       "Compiler Error (line: 6): function 'f' reaches end without returning a const\n"},
      {"var f(var a) {\n  switch (a) {\n    case 1: return 1;\n    default: return 2;\n  }\n}", ""},
      {"var f(var a) {\n  switch (a) {\n    case 1: return 1;\n    case 2: a = 3;\n"
       "    default: return 2;\n  }\n}",
       "Compiler Error (line: 7): function 'f' reaches end without returning a var\n"},
  };
  for (const auto& c : cases) {
    CompilerFixture fixture;
    // Only evaluation runs, since a definition's check needs no code generation. The returned
    // result is ignored, and only the messages and the thrown text are compared.
    fixture.evaluate(c.source);
    EXPECT_EQ(fixture.messages(), c.messages) << c.source;
    // A missing return is reported as an error but does not throw, so thrown stays empty in the
    // failing cases too.
    EXPECT_EQ(fixture.thrown, "") << c.source;
  }
}

// A compile-time switch that returns gives the function's value.
TEST(SwitchReturn, ACompileTimeSwitchGivesTheReturnedValue) {
  CompilerFixture fixture;
  EXPECT_EQ(
      fixture.evaluatedListing("const f(const a) {\n  switch (a) {\n    case 1: return 10;\n"
                               "    default: return 20;\n  }\n}\nvar x = f(1);\nvar y = f(5);"),
      "\taddi R1, R0, 10\n#setvar\n\taddi R2, R0, 20\n#setvar\n");
  // Neither call reports anything. The default case keeps f(5) from reaching the function's end
  // without a return.
  EXPECT_EQ(fixture.messages(), "");
}

}  // namespace
}  // namespace vexil::test
