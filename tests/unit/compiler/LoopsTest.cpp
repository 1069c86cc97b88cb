// Loops from source text: the unrolled and the run-time form of for, while,
// do-while and repeat, their limits and messages, and the play/load loop node
// that a run-time loop hands the load planner.

#include <gtest/gtest.h>

#include "GenerationCases.hpp"

namespace vexil::test {
namespace {

// Each row of kLoops below becomes one test of this suite, named after the row's name field by
// caseName.
class LoopPrograms : public ::testing::TestWithParam<GenerationCase> {};

// Every row is checked on RASKKA and then KELMDI. A row whose monder field is null expects its
// tarvik listing on both, so only rows that differ in the unconditional branch carry two listings.
TEST_P(LoopPrograms, EvaluateToTheirEntriesAndMessagesOnBothGenerations) {
  // The lambda runs on each fresh fixture before the source is evaluated, so both targets share
  // the limit of 4. The limit rows depend on this number: while (i < 10) emits six passes (x = 1
  // to 6) before message 123, and do-while with i < 6 fits only because its first pass is not
  // counted.
  expectOnBothGenerations(GetParam(),
                          [](CompilerFixture& fixture) { fixture.config.maxUnrollIterations = 4; });
}

// The unroll limit is 4 in this table: five passes unroll; a sixth is emitted
// and then refused with message 123.
// clang-format off
const GenerationCase kLoops[] = {
    // ---- while ----
    {"RunTimeWhile", "var x = 1;\nwhile (x) {\n  x = 0;\n}",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n\tbrz R1, end2\n#loop\nloop1:\n\taddi R1, R0, 0\n#setvar\n"
     "\tbrz R0, while0\nend2:\n",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n\tbrz R1, end2\n#loop\nloop1:\n\taddi R1, R0, 0\n#setvar\n"
     "\tjmp while0\nend2:\n",
     ""},
    {"ConstTrueWhileHasNoExitBranch", "var x = 1;\nwhile (1) {\n  x = 0;\n}",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n#loop\nloop1:\n\taddi R1, R0, 0\n#setvar\n"
     "\tbrz R0, while0\nend2:\n",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n#loop\nloop1:\n\taddi R1, R0, 0\n#setvar\n"
     "\tjmp while0\nend2:\n",
     ""},
    {"ConstFalseWhileBranchesToItsEnd", "var x = 1;\nwhile (0) {\n  x = 0;\n}",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n\tbrz R0, end2\n#loop\nloop1:\n\taddi R1, R0, 0\n#setvar\n"
     "\tbrz R0, while0\nend2:\n",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n\tjmp end2\n#loop\nloop1:\n\taddi R1, R0, 0\n#setvar\n"
     "\tjmp while0\nend2:\n",
     ""},
    {"UnrolledWhileKeepsItsLabel",
     "var x = 0;\ncvar i = 0;\nwhile (i < 3) {\n  x = x + i;\n  i++;\n}",
     "\taddi R1, R0, 0\n#setvar\nwhile0:\n"
     "\taddi R2, R1, 0\n\taddi R1, R2, 0\n#setvar\n"
     "\taddi R3, R1, 1\n\taddi R1, R3, 0\n#setvar\n"
     "\taddi R4, R1, 2\n\taddi R1, R4, 0\n#setvar\n",
     nullptr, ""},
    // Truth by integer: 0.5 is false for while.
    {"CvarHalfEndsAWhileAtOnce", "var x = 0;\ncvar h = 0.5;\nwhile (h) {\n  x = 1;\n}",
     "\taddi R1, R0, 0\n#setvar\nwhile0:\n", nullptr, ""},
    {"UnrolledWhileStopsAfterOnePassBeyondTheLimit",
     "var x = 0;\ncvar i = 0;\nwhile (i < 10) {\n  i++;\n  x = i;\n}",
     "\taddi R1, R0, 0\n#setvar\nwhile0:\n"
     "\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n\taddi R1, R0, 3\n#setvar\n"
     "\taddi R1, R0, 4\n#setvar\n\taddi R1, R0, 5\n#setvar\n\taddi R1, R0, 6\n#setvar\n",
     nullptr,
     "Compiler Error (line: 3): too many iterations to unroll this loop, use a const variable for "
     "infinite loop or a var variable for this many iterations\n"},
    {"UnrolledWhileWithinTheLimit", "var x = 0;\ncvar i = 0;\nwhile (i < 5) {\n  i++;\n  x = i;\n}",
     "\taddi R1, R0, 0\n#setvar\nwhile0:\n"
     "\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n\taddi R1, R0, 3\n#setvar\n"
     "\taddi R1, R0, 4\n#setvar\n\taddi R1, R0, 5\n#setvar\n",
     nullptr, ""},
    {"CompileTimeUpdateInsideARunTimeLoop", "var x = 1;\ncvar c = 0;\nwhile (x) {\n  c = 1;\n}",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n\tbrz R1, end2\n#loop\nloop1:\n\tbrz R0, while0\nend2:\n",
     "\taddi R1, R0, 1\n#setvar\nwhile0:\n\tbrz R1, end2\n#loop\nloop1:\n\tjmp while0\nend2:\n",
     "Compiler Error (line: 4): can't modify a cvar variable depending on a var or inside of a "
     "repeat loop\n"},

    // ---- for ----
    {"RunTimeFor", "var x = 0;\nfor (var i = 0; i < 2; i++) {\n  x = x + i;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R2, R0, 0\n#setvar\nfor0:\n"
     "\taddi R3, R2, -1\n\taddi R4, R0, 0\n\tbrgz R3, false1\n\taddi R4, R0, 1\nfalse1:\n"
     "\tbrz R4, end3\nbody2:\n#loop\n\taddi R6, R1, 0\n\taddr R6, R2\n\taddi R1, R6, 0\n#setvar\n"
     "\taddi R5, R2, 0\n\taddi R2, R2, 1\n\tbrz R0, for0\nend3:\n",
     "\taddi R1, R0, 0\n#setvar\n\taddi R2, R0, 0\n#setvar\nfor0:\n"
     "\taddi R3, R2, -1\n\taddi R4, R0, 0\n\tbrgz R3, false1\n\taddi R4, R0, 1\nfalse1:\n"
     "\tbrz R4, end3\nbody2:\n#loop\n\taddi R6, R1, 0\n\taddr R6, R2\n\taddi R1, R6, 0\n#setvar\n"
     "\taddi R5, R2, 0\n\taddi R2, R2, 1\n\tjmp for0\nend3:\n",
     ""},
    {"ForWithAnEmptyHead", "var x = 1;\nfor (;;) {\n  x = 0;\n}",
     "\taddi R1, R0, 1\n#setvar\nfor0:\nbody1:\n#loop\n\taddi R1, R0, 0\n#setvar\n"
     "\tbrz R0, for0\nend2:\n",
     "\taddi R1, R0, 1\n#setvar\nfor0:\nbody1:\n#loop\n\taddi R1, R0, 0\n#setvar\n"
     "\tjmp for0\nend2:\n",
     ""},
    // Neither the label nor the head's code is emitted; the first pass sees
    // the initial value, so the step has not run before it.
    {"UnrolledFor", "var x = 0;\nfor (cvar i = 0; i < 3; i++) {\n  x = i;\n}",
     "\taddi R1, R0, 0\n#setvar\n"
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n",
     nullptr, ""},
    {"UnrolledForEvaluatesItsInitialisationOnce",
     "cvar k = 0;\nfor (cvar i = k++; i < 2; i++) {\n}\nvar x = k;",
     "\taddi R1, R0, 1\n#setvar\n", nullptr, ""},
    // Truth against 0.0 exactly: 0.5 holds for for.
    {"CvarHalfHoldsForAFor", "var x = 0;\nfor (cvar h = 0.5; h; h = h - 0.5) {\n  x = 1;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 1\n#setvar\n", nullptr, ""},
    {"UnrolledForBeyondTheLimit", "var x = 0;\nfor (cvar i = 0; i < 10; i++) {\n  x = i;\n}",
     "\taddi R1, R0, 0\n#setvar\n"
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n"
     "\taddi R1, R0, 3\n#setvar\n\taddi R1, R0, 4\n#setvar\n\taddi R1, R0, 5\n#setvar\n",
     nullptr,
     "Compiler Error (line: 2): too many iterations to unroll this loop, use a const variable for "
     "infinite loop or a var variable for this many iterations\n"},

    // ---- do-while ----
    {"RunTimeDoWhile", "var x = 0;\ndo {\n  x = x + 1;\n} while (x);",
     "\taddi R1, R0, 0\n#setvar\ndo0:\n\taddi R2, R1, 1\n\taddi R1, R2, 0\n#setvar\nwhile1:\n"
     "#loop\n\tbrnz R1, do0\nend2:\n",
     nullptr, ""},
    {"UnrolledDoWhileRunsItsFirstPassOutsideTheLimit",
     "var x = 0;\ncvar i = 0;\ndo {\n  i++;\n  x = i;\n} while (i < 6);",
     "\taddi R1, R0, 0\n#setvar\ndo0:\n\taddi R1, R0, 1\n#setvar\nwhile1:\n"
     "\taddi R1, R0, 2\n#setvar\n\taddi R1, R0, 3\n#setvar\n\taddi R1, R0, 4\n#setvar\n"
     "\taddi R1, R0, 5\n#setvar\n\taddi R1, R0, 6\n#setvar\n",
     nullptr, ""},
    {"UnrolledDoWhileFalseAfterTheFirstPass",
     "var x = 0;\ncvar i = 0;\ndo {\n  x = 7;\n} while (i);",
     "\taddi R1, R0, 0\n#setvar\ndo0:\n\taddi R1, R0, 7\n#setvar\nwhile1:\n", nullptr, ""},

    // ---- repeat ----
    {"RepeatOfAVarCountTestsForZero", "var n = 2;\nvar x = 0;\nrepeat (n) {\n  x = x + 1;\n}",
     "\taddi R1, R0, 2\n#setvar\n\taddi R2, R0, 0\n#setvar\n\taddi R3, R1, 0\n\tbrz R3, end1\n"
     "loop0:\n#loop\n\taddi R4, R2, 1\n\taddi R2, R4, 0\n#setvar\n\taddi R3, R3, -1\n"
     "\tbrgz R3, loop0\nend1:\n",
     nullptr, ""},
    {"RepeatOfACountWhoseBodyEmitsIsACounterLoop",
     "var x = 0;\nrepeat (3) {\n  x = x + 1;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R2, R0, 3\nloop0:\n#loop\n\taddi R4, R1, 1\n"
     "\taddi R1, R4, 0\n#setvar\n\taddi R2, R2, -1\n\tbrgz R2, loop0\n",
     nullptr, ""},
    {"RepeatOfACountWhoseBodyEmitsNothingUnrolls",
     "cvar c = 0;\nrepeat (3) {\n  c = c + 2;\n}\nvar x = c;",
     "\taddi R2, R0, 6\n#setvar\n", nullptr, ""},
    {"RepeatBeyondTheLimitSkipsTheTrial", "cvar c = 0;\nrepeat (5) {\n  c = c + 2;\n}\nvar x = c;",
     "\taddi R1, R0, 5\nloop0:\n#loop\n\taddi R1, R1, -1\n\tbrgz R1, loop0\n"
     "\taddi R2, R0, 0\n#setvar\n",
     nullptr,
     "Compiler Error (line: 3): can't modify a cvar variable depending on a var or inside of a "
     "repeat loop\n"},
    {"RepeatOnceUnrollsWithoutCounterLoad", "var x = 0;\nrepeat (1) {\n  x = 5;\n}",
     "\taddi R1, R0, 0\n#setvar\n\taddi R1, R0, 5\n#setvar\n", nullptr, ""},
    {"RepeatZeroTimesNeverEvaluatesTheBody", "repeat (0) {\n  nothing = 1;\n}", "", nullptr, ""},
    {"RepeatANegativeCount", "var x = 0;\nrepeat (-1) {\n  x = 1;\n}", "\taddi R1, R0, 0\n#setvar\n",
     nullptr, "Compiler Error (line: 2): repeat only accepts non-negative number of repetitions\n"},
    {"RepeatAStringCount", "var x = 0;\nrepeat (\"3\") {\n  x = 1;\n}",
     "\taddi R1, R0, 0\n#setvar\n", nullptr,
     "Compiler Error (line: 2): repeat expects a var or const argument\n"},
    {"RepeatAWaveCount", "wave w = zeros(8);\nrepeat (w) {\n  var x = 1;\n}", "", nullptr,
     "Compiler Error (line: 2): repeat expects a var or const argument\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Loops, LoopPrograms, ::testing::ValuesIn(kLoops), caseName);

// The play/load node of the loop placeholder among the entries.
std::shared_ptr<Node> loopNodeOf(const Compiler::ResultPtr& result) {
  // A failed evaluation yields no result. Returning null then lets the caller's ASSERT_TRUE report
  // the source instead of dereferencing.
  if (!result) return nullptr;
  // Entries are scanned in emission order and entries without a node are skipped. With several
  // loops, only the first LOOP entry found is returned.
  for (const AsmList::Asm& entry : result->asmEntries) {
    if (entry.node && entry.node->type == Node::LOOP) return entry.node;
  }
  // No entry carries a LOOP node, for example when the loop was unrolled.
  return nullptr;
}

// Types are listed along the next links, starting with node itself, and a null node gives an empty
// vector. A loop's body hangs from its loop member, not from next, so a chain SETVAR then LOOP
// gives exactly {SETVAR, LOOP}.
std::vector<Node::NodeType> chainTypes(std::shared_ptr<Node> node) {
  std::vector<Node::NodeType> types;
  for (; node; node = node->next) types.push_back(node->type);
  return types;
}

// A source with one loop and the flag its LOOP node is expected to carry.
struct LoopNodeCase {
  const char* source;
  bool bodyRunsAtLeastOnce;
};

// The flag must be true only where the loop's first pass cannot be skipped. That holds for a
// constant-true while, a for with an empty condition, a do-while that tests after the body, and a
// repeat of a positive constant count. It must be false where a var condition or count may stop
// the loop at entry, and for while (0), whose first branch goes straight to the end label.
TEST(LoopNode, SaysWhetherTheBodyRunsAtLeastOnce) {
  const LoopNodeCase cases[] = {
      {"var x = 1;\nwhile (x) { x = 0; }", false},   {"var x = 1;\nwhile (1) { x = 0; }", true},
      {"var x = 1;\nwhile (0) { x = 0; }", false},   {"var x = 1;\nfor (;;) { x = 0; }", true},
      {"var x = 1;\nfor (; x; ) { x = 0; }", false}, {"var x = 1;\ndo { x = 0; } while (x);", true},
      {"var x = 1;\nrepeat (x) { x = 0; }", false},  {"var x = 1;\nrepeat (3) { x = 0; }", true},
  };
  // A fresh fixture per source keeps registers, labels and messages from one case out of the next.
  for (const LoopNodeCase& c : cases) {
    CompilerFixture fixture;
    // Evaluation alone is enough here: the LOOP node is read from the result's entries without
    // producing a final listing.
    const std::shared_ptr<Node> loop = loopNodeOf(fixture.evaluate(c.source));
    // ASSERT inside the loop leaves the whole test on the first source without a loop node. The
    // sources after it are then not checked.
    ASSERT_TRUE(loop) << c.source;
    EXPECT_EQ(loop->loopBodyRunsAtLeastOnce, c.bodyRunsAtLeastOnce) << c.source;
    // The body's assignment is the one node inside the loop.
    EXPECT_EQ(chainTypes(loop->loop), std::vector<Node::NodeType>{Node::SETVAR}) << c.source;
  }
}

TEST(LoopNode, IsTheNodeOfTheLoopStatement) {
  CompilerFixture fixture;
  // The body has two assignments so that the order of the nodes inside the loop can be checked.
  const Compiler::ResultPtr result = fixture.evaluate("var x = 1;\nwhile (x) { x = 0; x = 2; }");
  ASSERT_TRUE(result);
  // The top-level chain holds only the declaration's SETVAR and the loop statement's own node. The
  // body's nodes must not leak onto it.
  EXPECT_EQ(chainTypes(result->node), (std::vector<Node::NodeType>{Node::SETVAR, Node::LOOP}));
  const std::shared_ptr<Node> loop = loopNodeOf(result);
  // Both body assignments sit under the loop node in source order: x = 0 first, then x = 2.
  EXPECT_EQ(chainTypes(loop->loop), (std::vector<Node::NodeType>{Node::SETVAR, Node::SETVAR}));
}

// Every unrolled pass's nodes join one chain, also after a pass that made none.
TEST(UnrolledPasses, ChainTheNodesOfEveryPass) {
  CompilerFixture fixture;
  // The four passes run with i = 0 to 3, and the pass with i = 1 skips the if and makes no node.
  const Compiler::ResultPtr result = fixture.evaluate(
      "var x = 0;\nfor (cvar i = 0; i < 4; i++) {\n  if (i != 1) {\n    x = i;\n  }\n}");
  ASSERT_TRUE(result);
  EXPECT_EQ(fixture.messages(), "");
  // Four SETVARs in all: one for var x = 0 plus one for each of the passes i = 0, 2 and 3. Losing
  // the chain's tail after the empty pass would leave two or fewer.
  EXPECT_EQ(chainTypes(result->node), std::vector<Node::NodeType>(4, Node::SETVAR));
}

// A function whose loop returns: the unrolled loop stops after the returning
// pass. (The definition pass took the labels before the call's return label.)
TEST(UnrolledPasses, StopAfterThePassThatReturned) {
  CompilerFixture fixture;
  // Passes 0 and 1 emit nothing, and pass 2 loads 2 * 10 = 20 into R2 and branches to the call's
  // return label. No code of return 99 or of passes 3 and 4 appears, and x then takes R2 through
  // R1.
  EXPECT_EQ(fixture.evaluatedListing("var f() {\n  for (cvar i = 0; i < 5; i++) {\n"
                                     "    if (i == 2) {\n      return i * 10;\n    }\n  }\n"
                                     "  return 99;\n}\nvar x = f();"),
            "\taddi R2, R0, 20\n\tbrz R0, ret4\nret4:\n\taddi R1, R2, 0\n#setvar\n");
  // Returning from inside an unrolled loop raises no message.
  EXPECT_EQ(fixture.messages(), "");
}

// Nested compile-time loops whose passes together exceed the work budget end
// with the budget error instead of running for hours.
TEST(UnrolledPasses, CountAgainstTheWorkBudget) {
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.workBudget = 20000;
  // The budget applies only to compilations of this fixture after setLimits.
  fixture.compiler().setLimits(limits);
  // The three nested repeats ask for 100 * 100 * 100 = 1,000,000 increments of c. That is far
  // beyond a budget of 20,000, so the compilation must fail before finishing.
  EXPECT_EQ(fixture.compiledListing("cvar c = 0;\nrepeat (100) {\n  repeat (100) {\n"
                                    "    repeat (100) {\n      c = c + 1;\n    }\n  }\n}"),
            "<failed>\n");
  // This is the same thrown text that any work-budget failure gives in LimitsTest, so callers can
  // tell this failure by the message only.
  EXPECT_EQ(fixture.thrown, "Error in sequence");
  // Only the text is matched here, not the line, since the charge that passes the budget may fall
  // in any of the nested repeats.
  EXPECT_NE(fixture.messages().find("the program needs too much evaluation work to compile"),
            std::string::npos)
      << fixture.messages();
  // It stopped where the budget ran out: only the last charge may pass it.
  EXPECT_LT(fixture.compiler().workSpent(), 2 * limits.workBudget);
}

// Passes of an empty body evaluate nothing, yet each one is work.
TEST(UnrolledPasses, EmptyPassesCountToo) {
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.workBudget = 20000;
  // The budget is set low enough that empty passes alone must exhaust it.
  fixture.compiler().setLimits(limits);
  // repeat (100000) with an empty body emits no instruction, yet the compilation must still fail.
  // The work is charged per pass, not per node entered.
  EXPECT_EQ(fixture.compiledListing("var x = 1;\nrepeat (100000) {\n}"), "<failed>\n");
  EXPECT_NE(fixture.messages().find("Compiler Error (line: 2): the program needs too much "
                                    "evaluation work to compile"),
            std::string::npos)
      << fixture.messages();
}

}  // namespace
}  // namespace vexil::test
