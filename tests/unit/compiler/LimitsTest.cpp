// What one compilation may spend (evaluation work, native stack, waveform
// memory) and the faults of the evaluator core that were mended: dry runs of
// untaken operands, shared waveforms written through one of their names.

#include <gtest/gtest.h>

#include "CompilerFixture.hpp"

namespace vexil::test {
namespace {

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// a[a[a[i] += 1] += 1] += 1 nested `depth` times: each level copies and
// evaluates its target twice, so the work doubles per level.
std::string nestedCompoundAssignment(int depth) {
  std::string target = "a[i]";
  for (int level = 0; level < depth; ++level) target = "a[" + target + " += 1]";
  return "wave a = zeros(8);\ncvar i = 0;\n" + target + " += 1;\n";
}

TEST(WorkBudget, EndsAnExponentialProgramAtItsLine) {
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.workBudget = 20000;
  fixture.compiler().setLimits(limits);
  EXPECT_EQ(fixture.compiledListing(nestedCompoundAssignment(40)), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "Error in sequence");
  EXPECT_TRUE(mentions(fixture.messages(), "Compiler Error (line: 3): the program needs too much "
                                           "evaluation work to compile"))
      << fixture.messages();
  EXPECT_LE(fixture.compiler().workSpent(), limits.workBudget + 1);
}

TEST(WorkBudget, ResetsForEveryCompilation) {
  CompilerFixture fixture;
  fixture.compiledListing("var x = 1;\nx = x + 1;");
  const std::uint64_t spent = fixture.compiler().workSpent();
  EXPECT_GT(spent, 0u);
  fixture.compiledListing("var x = 1;\nx = x + 1;");
  EXPECT_EQ(fixture.compiler().workSpent(), spent);
}

TEST(WorkBudget, NestedCompileTimeLoopsEndFast) {
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.workBudget = 50000;
  fixture.compiler().setLimits(limits);
  const std::string source =
      "cvar a = 0;\nfor (cvar i = 0; i < 1000; i++) {\n for (cvar j = 0; j < 1000; j++) {\n"
      "  for (cvar k = 0; k < 1000; k++) {\n   a = a + 1;\n  }\n }\n}";
  EXPECT_EQ(fixture.compiledListing(source), "<failed>\n");
  EXPECT_TRUE(mentions(fixture.messages(), "too much evaluation work")) << fixture.messages();
}

// Work that enters no node is charged as well: two programs that enter
// nearly the same nodes differ in work by at least what the second one does
// beyond the first.
TEST(WorkBudget, ChargesTheWorkThatEntersNoNode) {
  const std::string loopOfWaits = "for (cvar i = 0; i < 1000; i++) { wait(i); }\n";
  const struct {
    const char* kind;
    std::string cheap;
    std::string costly;
    std::uint64_t extra;
  } cases[] = {
      // 1,000 passes reading `a` twice, 100 scopes further out.
      {"scope lookups", "cvar a = 0;\nfor (cvar i = 0; i < 1000; i++) { a = a + 1; }",
       "cvar a = 0;\n" + repeated("if (1) {\n", 100) +
           "for (cvar i = 0; i < 1000; i++) { a = a + 1; }\n" + repeated("}\n", 100),
       25000},
      {"waveform samples", "wave w = ones(64);", "wave w = ones(1000000);", 900000},
      // Two entries per pass.
      {"instruction entries", "for (cvar i = 0; i < 1000; i++) { cvar c = i; }", loopOfWaits,
       40000},
      // The loop's 2,000 entries carried up through 50 run-time branches.
      {"entries carried up", "var x = getUserReg(0);\n" + loopOfWaits,
       "var x = getUserReg(0);\n" + repeated("if (x) { wait(1);\n", 50) + loopOfWaits +
           repeated("}\n", 50),
       80000},
      // 2 + 4 + ... + 65,536 bytes of text.
      {"joined text", "string s = \"a\";\nfor (cvar i = 0; i < 16; i++) { s = \"a\" + \"a\"; }",
       "string s = \"a\";\nfor (cvar i = 0; i < 16; i++) { s = s + s; }", 100000},
  };
  for (const auto& c : cases) {
    CompilerFixture fixture(AwgDeviceType::KELMDI);
    fixture.compiledListing(c.cheap);
    ASSERT_EQ(fixture.thrown, "") << c.kind << fixture.messages();
    const std::uint64_t cheap = fixture.compiler().workSpent();
    fixture.compiledListing(c.costly);
    ASSERT_EQ(fixture.thrown, "") << c.kind << fixture.messages();
    EXPECT_GE(fixture.compiler().workSpent(), cheap + c.extra) << c.kind << ": " << cheap;
  }
}

TEST(WorkBudget, TooManyInstructionEntriesEndTheCompilation) {
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.entryLimit = 1000;
  fixture.compiler().setLimits(limits);
  EXPECT_EQ(fixture.compiledListing("var x = 1;\nfor (cvar i = 0; i < 1000; i++) {\n  wait(i);\n}"),
            "<failed>\n");
  EXPECT_TRUE(mentions(fixture.messages(), "the program makes too many instructions to compile "
                                           "(more than 1000 entries)"))
      << fixture.messages();
}

// Code that is only checked makes one pass of a loop, however many its
// condition asks for: the work stays that of one pass.
TEST(WorkBudget, LoopsOnlyCheckedMakeOnePass) {
  const std::string loop = "for (cvar i = 0; i < 100000; i++) { wait(i); }";
  const std::string cases[] = {
      "if (1) { wait(1); } else { " + loop + " }",
      "switch (1) { case 0: " + loop + " default: wait(1); }",
      "if (0) { cvar j = 0; while (j < 100000) { wait(j); j++; } } else { wait(1); }",
      "switch (1) { case 0: cvar j = 0; do { wait(j); j++; } while (j < 100000); "
      "default: wait(1); }",
      // The definition pass sees no value of n.
      "var f(const n) { for (cvar i = 0; i < n; i++) { wait(i); } return 1; }\n"
      "var y = 1 ? 2 : f(100000);",
  };
  for (const std::string& source : cases) {
    CompilerFixture fixture(AwgDeviceType::KELMDI);
    EXPECT_NE(fixture.compiledListing(source), "<failed>\n") << source << fixture.messages();
    EXPECT_LT(fixture.compiler().workSpent(), 5000u) << source;
  }
}

TEST(NativeStack, AVeryLongExpressionEndsAtTheDepthLimit) {
  CompilerFixture fixture;
  std::string source = "var x = 1";
  for (int i = 0; i < 100000; ++i) source += " + 1";
  source += ";";
  EXPECT_EQ(fixture.compiledListing(source), "<failed>\n");
  EXPECT_TRUE(mentions(fixture.messages(), "Recursion depth limit (500) exceeded"))
      << fixture.messages();
}

TEST(NativeStack, DeepParenthesesCompile) {
  CompilerFixture fixture;
  const std::string source =
      "var x = 1;\nvar y = " + std::string(5000, '(') + "x" + std::string(5000, ')') + ";";
  EXPECT_NE(fixture.compiledListing(source), "<failed>\n") << fixture.messages();
}

// "var x = 1;" and `open` nested `depth` times around "x = 3;".
std::string nestedAssignment(const std::string& open, int depth) {
  return "var x = 1;\n" + repeated(open, depth) + "x = 3;" + std::string(depth, '}');
}

// The final listing of `source` compiled on a native stack of `bytes`.
std::string compiledOnStack(CompilerFixture& fixture, std::size_t bytes, const std::string& source) {
  Compiler::Limits limits;
  limits.stackSize = bytes;
  fixture.compiler().setLimits(limits);
  return fixture.compiledListing(source);
}

TEST(NativeStack, NestingBeyondTheStackIsAnErrorNotACrash) {
  CompilerFixture fixture;
  // The smallest stack a compilation gets a stack of its own for (a quarter
  // of a megabyte above the reserve kept for the code that reports the end),
  // and run-time switches nested within the depth limit but beyond it.
  EXPECT_EQ(compiledOnStack(fixture, std::size_t{528} << 10,
                            nestedAssignment("switch (x) { case 0: ", 240)),
            "<failed>\n");
  EXPECT_TRUE(mentions(fixture.messages(), "the program nests too deeply to be evaluated"))
      << fixture.messages();
}

// Blocks of two statements nest through statement lists, which the depth
// limit does not count; they are walked without nesting calls.
TEST(NativeStack, NestedBlocksNeedNoStackPerLevel) {
  CompilerFixture fixture;
  EXPECT_NE(compiledOnStack(fixture, std::size_t{1} << 20, nestedAssignment("x = 2; {", 4000)),
            "<failed>\n")
      << fixture.messages();
}

TEST(NativeStack, TheCallerSeesTheCountersTheCompilationLeft) {
  CompilerFixture fixture;
  GlobalResources::resetThreadCounters();
  fixture.compiledListing("var x = 1;\nif (x) { x = 2; }");
  ASSERT_EQ(fixture.thrown, "") << fixture.messages();
  // The caller sees the counters as the compilation on its own thread left them.
  const std::int32_t registers = GlobalResources::regNumber();
  const std::int32_t labels = GlobalResources::labelIndex();
  EXPECT_GT(registers, 1);
  EXPECT_GT(labels, 0);
}

TEST(WaveMemory, AllWavesOfACompilationShareOneBound) {
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.waveSampleBudget = 1000;
  fixture.compiler().setLimits(limits);
  EXPECT_EQ(fixture.compiledListing("wave a = zeros(600);\nwave b = ones(600);"), "<failed>\n");
  EXPECT_TRUE(mentions(fixture.messages(), "Compiler Error (line: 2): the waveforms of the "
                                           "program hold 1200 samples together"))
      << fixture.messages();
}

TEST(WaveMemory, TheDefaultBoundFollowsTheTarget) {
  CompilerFixture fixture;
  EXPECT_NE(fixture.compiledListing("wave a = zeros(1000000);\nwave b = ones(1000000);"),
            "<failed>\n")
      << fixture.messages();
}

// ---- Dry runs ----

double cvarValue(CompilerFixture& fixture, const std::string& name) {
  return fixture.global->readCvar(name, eINOUT).value.toDouble();
}

TEST(DryRun, OnlyTheChosenOperandOfACompileTimeConditionalTakesEffect) {
  const struct {
    const char* source;
    double n;
  } cases[] = {
      {"cvar n = 0;\ncvar m = 1 ? n++ : n++;", 1},
      {"cvar n = 0;\ncvar m = 0 ? (n = 5) : (n = 7);", 7},
      {"cvar n = 0;\ncvar m = 1 ? (n = 5) : (n = 7);", 5},
      {"cvar n = 0;\nif (1) n = 5; else n = 7;", 5},
      {"cvar n = 0;\nif (0) n = 5; else n = 7;", 7},
  };
  for (const auto& c : cases) {
    CompilerFixture fixture;
    ASSERT_TRUE(fixture.evaluate(c.source)) << c.source << fixture.thrown;
    EXPECT_EQ(cvarValue(fixture, "n"), c.n) << c.source;
    EXPECT_EQ(fixture.messages(), "") << c.source;
  }
}

TEST(DryRun, TheChosenOperandGivesTheValue) {
  CompilerFixture fixture;
  ASSERT_TRUE(fixture.evaluate("cvar n = 3;\ncvar m = 1 ? n++ : n--;"));
  EXPECT_EQ(cvarValue(fixture, "m"), 3);
  EXPECT_EQ(cvarValue(fixture, "n"), 4);
}

// ---- Waveform elements ----

TEST(WaveElements, WritingThroughOneNameLeavesTheOthersAlone) {
  const struct {
    const char* source;
    double other;  // element 1 of the wave not written
  } cases[] = {
      // Two names of one waveform by assignment.
      {"wave a = ones(4);\nwave b = a;\nb[1] = 0.25;\ncvar written = b[1];\ncvar other = a[1];", 1.0},
      // The same waveform handed out for two identical calls.
      {"wave a = ones(4);\nwave b = ones(4);\nb[1] = 0.25;\ncvar written = b[1];\ncvar other = a[1];",
       1.0},
      // A waveform with one name is written in place.
      {"wave a = ones(4);\na[1] = 0.25;\ncvar written = a[1];\ncvar other = a[1];", 0.25},
  };
  for (const auto& c : cases) {
    CompilerFixture fixture;
    ASSERT_TRUE(fixture.evaluate(c.source)) << c.source << fixture.thrown;
    EXPECT_EQ(fixture.messages(), "") << c.source;
    EXPECT_EQ(cvarValue(fixture, "written"), 0.25) << c.source;
    EXPECT_EQ(cvarValue(fixture, "other"), c.other) << c.source;
  }
}

TEST(WaveElements, IndexErrors) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"wave w = ones(10);\ncvar c = w[10];", "the array index is out of the array range"},
      {"wave w = ones(10);\ncvar c = w[-1];", "the array index is out of the array range"},
      {"wave w;\ncvar c = w[0];", "the array index is out of the array range"},
      {"wave w = ones(10); var i = 1;\ncvar c = w[i];",
       "an array index always needs to be a const or cvar value"},
      {"const k = 1;\ncvar c = k[0];", "arrays are just supported with type wave"},
      {"wave w = ones(4);\nw[0] = w;", "can't assign a wave to a const variable"},
  };
  for (const auto& c : cases) {
    CompilerFixture fixture;
    fixture.evaluate(c.source);
    EXPECT_TRUE(mentions(fixture.messages(), std::string("(line: 2): ") + c.message))
        << c.source << "\n"
        << fixture.messages();
  }
}

TEST(WaveElements, TheLastSampleOfAOneChannelWaveIsIndexNine) {
  CompilerFixture fixture;
  ASSERT_TRUE(fixture.evaluate("wave w = ramp(10, 0, 0.9);\ncvar c = w[9];"));
  EXPECT_EQ(fixture.messages(), "");
  EXPECT_DOUBLE_EQ(cvarValue(fixture, "c"), 0.9);
}

TEST(WaveAssignment, StringsNameExistingWaveforms) {
  CompilerFixture fixture;
  fixture.evaluate("wave a = ones(4);\nwave b;\nb = \"nowhere\";");
  EXPECT_EQ(fixture.messages(), "Compiler Error (line: 3): no waveform with the name 'nowhere' found\n");
}

}  // namespace
}  // namespace vexil::test
