// User functions from source text: inlined calls and their code, overload
// resolution and its messages, definitions and return checks, recursion up to
// the depth limit, bad built-in arguments traced back to the call they came
// through, and the work budget of inlined calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GenerationCases.hpp"

namespace vexil::test {
namespace {

class FunctionPrograms : public ::testing::TestWithParam<GenerationCase> {};

TEST_P(FunctionPrograms, EvaluateToTheirEntriesAndMessagesOnBothGenerations) {
  expectOnBothGenerations(GetParam());
}

// Register 1 is the parameter of the definition pass, register 2 the sum it
// computed there; the calls bind and return through fresh registers.
// clang-format off
const GenerationCase kCalls[] = {
    {"VarFunctionCalledTwice", "var f(var a) {\n  return a + 1;\n}\nvar x = f(5);\nvar y = f(x);",
     "\taddi R4, R0, 5\n\taddi R6, R4, 1\n\taddi R5, R6, 0\n\tbrz R0, ret0\nret0:\n"
     "\taddi R3, R5, 0\n#setvar\n"
     "\taddi R8, R3, 0\n\taddi R10, R8, 1\n\taddi R9, R10, 0\n\tbrz R0, ret1\nret1:\n"
     "\taddi R7, R9, 0\n#setvar\n",
     "\taddi R4, R0, 5\n\taddi R6, R4, 1\n\taddi R5, R6, 0\n\tjmp ret0\nret0:\n"
     "\taddi R3, R5, 0\n#setvar\n"
     "\taddi R8, R3, 0\n\taddi R10, R8, 1\n\taddi R9, R10, 0\n\tjmp ret1\nret1:\n"
     "\taddi R7, R9, 0\n#setvar\n",
     ""},
    // The inner call is complete, label included, before the outer one binds.
    {"NestedCall", "var f(var a) {\n  return a;\n}\nvar x = f(f(1));",
     "\taddi R3, R0, 1\n\taddi R4, R3, 0\n\tbrz R0, ret1\nret1:\n"
     "\taddi R5, R4, 0\n\taddi R6, R5, 0\n\tbrz R0, ret0\nret0:\n\taddi R2, R6, 0\n#setvar\n",
     "\taddi R3, R0, 1\n\taddi R4, R3, 0\n\tjmp ret1\nret1:\n"
     "\taddi R5, R4, 0\n\taddi R6, R5, 0\n\tjmp ret0\nret0:\n\taddi R2, R6, 0\n#setvar\n",
     ""},
    {"ConstFunctionFoldsAtCompileTime", "const g(const a) {\n  return a * 2;\n}\nvar x = g(3);",
     "\taddi R1, R0, 6\n#setvar\n", nullptr, ""},
    {"OverloadsDifferInStringsAndWaves",
     "const f(const a) {\n  return 1;\n}\nconst f(string s) {\n  return 2;\n}\n"
     "var x = f(\"a\");\nvar y = f(7);",
     "\taddi R1, R0, 2\n#setvar\n\taddi R2, R0, 1\n#setvar\n", nullptr, ""},
    {"VoidFunctionWithoutReturn", "var x = 0;\nvoid f(var a) {\n  x = a;\n}\nf(3);",
     "\taddi R1, R0, 0\n#setvar\n\taddi R3, R0, 3\n\taddi R1, R3, 0\n#setvar\nret0:\n", nullptr,
     ""},
    {"EmptyFunctionInlinesNothing", "void f() {\n}\nf();", "", nullptr,
     "Warning (line: 2): function 'void f()' is empty\n"},
    // A plain if whose condition is false evaluates nothing, so this recursion ends.
    {"RecursionThatEnds",
     "const fact(const n) {\n  if (n <= 1) {\n    return 1;\n  }\n  return n * fact(n - 1);\n}\n"
     "var x = fact(5);",
     "\taddi R1, R0, 120\n#setvar\n", nullptr, ""},
    // After the inner call the outer one goes on with its own parameter (R4)
    // and its own return register (R5).
    {"RecursionKeepsEachCallsScope",
     "var f(var a, const n) {\n  if (n <= 0) {\n    return a;\n  }\n  var r = f(a + 1, n - 1);\n"
     "  var z = a + r;\n  return z;\n}\nvar x = 1;\nvar y = f(x, 1);",
     "\taddi R2, R0, 1\n#setvar\n\taddi R4, R2, 0\n\taddi R7, R4, 1\n\taddi R8, R7, 0\n"
     "\taddi R9, R8, 0\n\tbrz R0, ret3\nret3:\n\taddi R6, R9, 0\n#setvar\n"
     "\taddi R11, R4, 0\n\taddr R11, R6\n\taddi R10, R11, 0\n#setvar\n"
     "\taddi R5, R10, 0\n\tbrz R0, ret1\nret1:\n\taddi R3, R5, 0\n#setvar\n",
     "\taddi R2, R0, 1\n#setvar\n\taddi R4, R2, 0\n\taddi R7, R4, 1\n\taddi R8, R7, 0\n"
     "\taddi R9, R8, 0\n\tjmp ret3\nret3:\n\taddi R6, R9, 0\n#setvar\n"
     "\taddi R11, R4, 0\n\taddr R11, R6\n\taddi R10, R11, 0\n#setvar\n"
     "\taddi R5, R10, 0\n\tjmp ret1\nret1:\n\taddi R3, R5, 0\n#setvar\n",
     ""},
    {"MainIsTheProgram", "void main() {\n  var x = 1;\n  return;\n}", "\taddi R1, R0, 1\n#setvar\n",
     nullptr, ""},

    // ---- overload resolution ----
    {"NoFittingDefinition",
     "var f(var a) {\n  return a;\n}\nvar f(wave w) {\n  return 1;\n}\nvar x = f(\"s\");", "",
     nullptr,
     "Compiler Error (line: 7): function 'f(string)' not found, possible alternatives are\n"
     "Compiler Error (line: 7): \tf(var)\n"
     "Compiler Error (line: 7): \tf(wave)\n"},
    {"WrongArgumentCount", "void f() {\n  var z = 1;\n}\nf(1, 2);", "", nullptr,
     "Compiler Error (line: 4): function 'f' expects 0 argument(s), 2 argument(s) given\n"},
    {"VarForAConstParameter", "const f(const a) {\n  return a;\n}\nvar v = 1;\nvar x = f(v);",
     "\taddi R1, R0, 1\n#setvar\n", nullptr,
     "Compiler Error (line: 5): invalid argument type var in function 'f'; expects argument 'a' "
     "to be const\n"},
    {"VarForACvarParameter", "cvar f(cvar a) {\n  return a;\n}\nvar v = 1;\nvar x = f(v);",
     "\taddi R1, R0, 1\n#setvar\n", nullptr,
     "Compiler Error (line: 5): invalid argument type var in function 'f'; expects argument 'a' "
     "to be const\n"},
    {"UserFunctionHidesABuiltinOfItsName",
     "void f(var a) {\n  var z = a;\n}\nvoid g() {\n  f(\"x\");\n}", "", nullptr,
     "Compiler Error (line: 5): function 'f(string)' not found, possible alternatives are\n"
     "Compiler Error (line: 5): \tf(var)\n"},

    // ---- definitions ----
    {"VarParameterOfAConstFunction", "const f(var a) {\n  return 1;\n}", "", nullptr,
     "Compiler Error (line: 1): function 'f' can't have a var argument with a const return "
     "value\n"},
    {"DefinedTwice", "void f(var a) {\n  var z = a;\n}\nvoid f(const b) {\n  var z = b;\n}", "",
     nullptr, "Compiler Error (line: 6): tried to define 'f' but it is already defined\n"},
    {"NamedLikeAWaveformFunction", "void sine() {\n  var z = 1;\n}", "", nullptr,
     "Compiler Error (line: 3): function 'sine' is a predefined function and cannot be "
     "overwritten\n"},

    // ---- return checks ----
    {"EndsWithoutReturning", "var f(var a) {\n  a = 1;\n}", "", nullptr,
     "Compiler Error (line: 3): function 'f' reaches end without returning a var\n"},
    {"ReturnsOnOnePathOnly",
     "const f(const a) {\n  if (a) {\n    return 1;\n  }\n}", "", nullptr,
     "Compiler Error (line: 5): function 'f' reaches end without returning a const\n"},
    {"ReturnsOnBothPaths",
     "const f(const a) {\n  if (a) {\n    return 1;\n  } else {\n    return 2;\n  }\n}", "",
     nullptr, ""},
    {"ReturnWithoutValue", "var f() {\n  return;\n}", "", nullptr,
     "Compiler Error (line: 2): expected a return value of type var but no value given\n"
     "Compiler Error (line: 3): function 'f' reaches end without returning a var\n"},
    {"ValueFromAVoidFunction", "void f() {\n  return 1;\n}", "", nullptr,
     "Compiler Error (line: 2): expected no return value but value of type const given\n"},
    {"VarFromAConstFunction", "const f() {\n  var v = 1;\n  return v;\n}", "", nullptr,
     "Compiler Error (line: 3): expected a return value of type const, var given\n"
     "Compiler Error (line: 4): function 'f' reaches end without returning a const\n"},
    {"StringNamingNoWaveform", "wave f() {\n  return \"nothing\";\n}", "", nullptr,
     "Compiler Error (line: 2): no waveform with the name 'nothing' found\n"},
    {"StatementAfterReturn", "var f() {\n  return 1;\n  var z = 2;\n}", "", nullptr,
     "Warning (line: 3): this command will never be reached\n"},

    // ---- bad built-in arguments inside inlined bodies ----
    {"BadValueReportedAtTheCall", "wave f(const n) {\n  return zeros(n);\n}\nwave w = f(-5);", "",
     nullptr, "Compiler Error (line: 4): argument 1 (length) of zeros must be positive\n"},
    {"BadValueReportedAtTheOutermostCall",
     "wave g(const m) {\n  return zeros(m);\n}\nwave f(const n) {\n  return g(n);\n}\n"
     "wave w = f(-5);",
     "", nullptr, "Compiler Error (line: 7): argument 1 (length) of zeros must be positive\n"},
    {"BadValueOfAnExpressionArgumentReportedWhereItWasComputed",
     "wave g(const m) {\n  return zeros(m);\n}\nwave f(const n) {\n  return g(n - 1);\n}\n"
     "wave w = f(-5);",
     "", nullptr,
     "Compiler Error (line: 5): argument 1 (length) of zeros must be positive\n"
     "Compiler Error (line: 5): expected a return value of type wave, notype given\n"},
    // The fault names no argument of the call: reported where it happened.
    {"FaultOfNoArgumentInsideABody", "void f(const a) {\n  nosuch(a);\n}\nf(1);", "", nullptr,
     "Compiler Error (line: 2): calling unknown function 'nosuch'\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Functions, FunctionPrograms, ::testing::ValuesIn(kCalls), caseName);

// The returned expression yields no result: no source text reaches this, so
// the parsed tree is changed by hand.
TEST(FunctionReturn, ExpressionWithoutResult) {
  CompilerFixture fixture;
  Compiler& compiler = fixture.compiler();
  const Expression::Ptr root = compiler.parse("var f() {\n  return 1;\n}");
  ASSERT_TRUE(root && root->type == eFUNCTION);
  const Expression::Ptr& body = root->children[2];
  ASSERT_TRUE(body && body->command == eRETURN);
  body->children[0] = makeExpression(eVARIABLETYPE);
  body->children[0]->line = 2;
  fixture.evaluate("var x = 0;");  // builds the scopes
  compiler.evaluate(root, fixture.global);
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 2): invalid return argument\n"
            "Compiler Error (line: 3): function 'f' reaches end without returning a var\n");
}

TEST(FunctionReturn, OutsideEveryFunctionEndsTheCompilation) {
  CompilerFixture fixture;
  EXPECT_EQ(fixture.compiledListing("var x = 1;\nreturn x;"), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "Internal compiler error");
  EXPECT_EQ(fixture.messages(), "Compiler Error (line: 2): return statement not in a function\n");
}

TEST(FunctionReturn, AVarFunctionReturningALiteralWritesTheCallsRegister) {
  CompilerFixture fixture;
  const Compiler::ResultPtr result = fixture.evaluate("var f() {\n  return 7;\n}\nf();");
  ASSERT_TRUE(result);
  EXPECT_EQ(listing(result->asmEntries), "\taddi R1, R0, 7\n\tbrz R0, ret0\nret0:\n");
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, TYPE_VAR);
  EXPECT_EQ(static_cast<int>(result->values[0].reg), 1);
}

// A function that calls itself ends at its definition with the depth limit,
// also when every level of the recursion nests deeply itself.
TEST(FunctionRecursion, EndsAtTheDepthLimit) {
  std::string deepBody = "var g(var n) {\n";
  for (int i = 0; i < 3000; ++i) deepBody += "{ ";
  deepBody += "g(n); cvar q = 1; ";
  for (int i = 0; i < 3000; ++i) deepBody += "} cvar q = 1; ";
  deepBody += "\n  return 0;\n}\n";
  for (const std::string& source : {std::string("var f(var n) {\n  return f(n);\n}"), deepBody}) {
    CompilerFixture fixture;
    EXPECT_EQ(fixture.compiledListing(source), "<failed>\n");
    EXPECT_EQ(fixture.thrown, "Error in sequence");
    EXPECT_EQ(fixture.messages(),
              "Compiler Error (line: 2): Internal compiler error: Recursion depth limit (500) "
              "exceeded during program evaluation\n");
  }
}

// Each level calls the one below twice: 2^30 inlined calls end with the
// budget error instead of running for hours.
TEST(FunctionBudget, DoublingCallsEndWithTheBudgetError) {
  std::string source = "cvar c = 0;\nvoid f0() {\n  c = c + 1;\n}\n";
  for (int level = 1; level <= 30; ++level) {
    source += "void f" + std::to_string(level) + "() {\n  f" + std::to_string(level - 1) +
              "();\n  f" + std::to_string(level - 1) + "();\n}\n";
  }
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.workBudget = 20000;
  fixture.compiler().setLimits(limits);
  EXPECT_EQ(fixture.compiledListing(source), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "Error in sequence");
  EXPECT_TRUE(mentions(fixture.messages(), "the program needs too much evaluation work to compile"))
      << fixture.messages();
  // It stopped where the budget ran out: only the last charge may pass it.
  EXPECT_LT(fixture.compiler().workSpent(), 2 * limits.workBudget);
}

// A body whose nodes share children (compound assignments) would copy into
// exponentially many nodes at its definition; the copy is charged first.
TEST(FunctionBudget, ABodyTooLargeToCopyEndsWithTheBudgetError) {
  std::string target = "a[i]";
  for (int level = 0; level < 40; ++level) target = "a[" + target + " += 1]";
  const std::string source =
      "wave a = zeros(8);\ncvar i = 0;\nvoid f() {\n  " + target + " += 1;\n}\n";
  CompilerFixture fixture;
  Compiler::Limits limits;
  limits.workBudget = 20000;
  fixture.compiler().setLimits(limits);
  EXPECT_EQ(fixture.compiledListing(source), "<failed>\n");
  EXPECT_TRUE(mentions(fixture.messages(), "the program needs too much evaluation work to compile"))
      << fixture.messages();
}

// The body's entries keep the body's lines; what the calling statement emits
// after the body (here the store of the user register) carries the call's
// line, on both generations.
TEST(FunctionCallLines, TheCallsLineReturnsAfterTheBody) {
  for (AwgDeviceType target : {AwgDeviceType::RASKKA, AwgDeviceType::KELMDI}) {
    CompilerFixture fixture(target);
    const Compiler::ResultPtr result = fixture.evaluate(
        "var g(var p) {\n  var q = p + 1;\n  return q;\n}\nvar x = getUserReg(0);\n"
        "setUserReg(1, g(x));");
    ASSERT_TRUE(result) << fixture.thrown;
    std::vector<int> lines;
    for (const AsmList::Asm& entry : result->asmEntries) {
      // Labels always carry line 0.
      const int command = entry.assembler.command;
      if (command != Assembler::EMPTY && command != Assembler::LABEL) lines.push_back(entry.line);
    }
    // The argument and its copy, the body (lines 2 and 3), then the store
    // of the user register and its companions (line 6).
    const auto body = std::find(lines.begin(), lines.end(), 2);
    const auto after = std::find(body, lines.end(), 6);
    ASSERT_NE(after, lines.end()) << listing(result->asmEntries);
    EXPECT_TRUE(std::all_of(body, after, [](int line) { return line == 2 || line == 3; }))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::all_of(after, lines.end(), [](int line) { return line == 6; }));
    EXPECT_EQ(fixture.compiler().currentLine, 6);
  }
}

// The text of a generated wave's call names at most ten arguments.
TEST(BuiltinCall, RecordsTheCallTextOfAGeneratedWave) {
  CompilerFixture fixture;
  fixture.evaluate("wave w = zeros(8);\nwave j = join(w, w, w, w, w, w, w, w, w, w, w, w);");
  ASSERT_TRUE(fixture.global);
  const Resources::Variable* joined = fixture.global->getVariable("j");
  ASSERT_TRUE(joined);
  const auto wave = fixture.wavetable->getWaveformByName(joined->value.toString());
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->functionArgs, "join(w, w, w, w, w, w, w, w, w, w ...)");
}

TEST(BuiltinCall, ALibraryErrorIsReportedAtTheCall) {
  CompilerFixture fixture;
  EXPECT_EQ(fixture.evaluatedListing("var x = 1;\nrandomSeed(1);\nx = 2;"),
            "\taddi R1, R0, 1\n#setvar\n\taddi R1, R0, 2\n#setvar\n");
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 2): function 'randomSeed' expects 0 arguments, 1 given\n");
}

}  // namespace
}  // namespace vexil::test
