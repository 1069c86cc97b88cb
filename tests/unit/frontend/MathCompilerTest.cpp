/*
 * Tests MathCompiler, which evaluates the language's built-in numeric functions by name over a
 * list of doubles. They cover the unary and list tables, existence by argument count, computed
 * values down to signed zeros and NaN, the messages of domain, count and unknown-name failures,
 * empty lists, and copies. One shared instance, built on first use by math(), serves every test.
 */
#include "frontend/MathCompiler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vexil {
namespace {

// A function-local static is built once, on first call, and shared by all tests. call and
// functionExists are used through a const reference.
const MathCompiler& math() {
  static const MathCompiler compiler;
  return compiler;
}

// Returns the exception text, or "no failure" when call returns normally, so a mismatch shows
// which call failed to throw.
std::string failure(const std::string& name, const std::vector<double>& values) {
  try {
    math().call(name, values);
  } catch (const MathCompilerException& e) {
    return e.what();
  }
  return "no failure";
}

TEST(MathCompiler, TablesHoldTheLanguagesFunctions) {
  const std::vector<std::string> unary = {"abs",   "acos",  "acosh", "asin",  "asinh", "atan",
                                          "atanh", "cos",   "cosh",  "exp",   "ln",    "log",
                                          "log2",  "log10", "sign",  "sin",   "sinh",  "sqrt",
                                          "tan",   "tanh",  "ceil",  "round", "floor"};
  const std::vector<std::string> list = {"avg", "max", "min", "pow", "sum"};
  EXPECT_EQ(math().unaryFunctions.size(), unary.size());
  EXPECT_EQ(math().listFunctions.size(), list.size());
  for (const std::string& name : unary) EXPECT_EQ(math().unaryFunctions.count(name), 1u) << name;
  for (const std::string& name : list) EXPECT_EQ(math().listFunctions.count(name), 1u) << name;
}

// A unary name needs exactly one argument unless anyCount is set. max with zero arguments is
// refused unless anyCount is set. pow passes with three here although call below refuses three.
// "Sin" shows names are case-sensitive.
TEST(MathCompiler, FunctionExistsDependsOnTheArgumentCount) {
  struct Case {
    const char* name;
    std::size_t count;
    bool anyCount;
    bool exists;
  };
  const Case cases[] = {
      {"sin", 1, false, true},  {"sin", 2, false, false}, {"sin", 2, true, true},
      {"sin", 0, false, false}, {"max", 0, false, false}, {"max", 0, true, true},
      {"max", 5, false, true},  {"pow", 3, false, true},  {"nope", 1, false, false},
      {"nope", 1, true, false}, {"Sin", 1, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(math().functionExists(c.name, c.count, c.anyCount), c.exists)
        << c.name << " with " << c.count << (c.anyCount ? " (any count)" : "");
  }
}

struct ValueCase {
  const char* name;
  std::vector<double> arguments;
  double expected;
};

class MathValue : public ::testing::TestWithParam<ValueCase> {};

// NaN never equals itself, so it is checked with isnan. Other results also compare the sign bit,
// because EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal.
TEST_P(MathValue, IsComputed) {
  const ValueCase& c = GetParam();
  const double result = math().call(c.name, c.arguments);
  if (std::isnan(c.expected)) {
    EXPECT_TRUE(std::isnan(result)) << c.name << " gave " << result;
  } else {
    EXPECT_DOUBLE_EQ(result, c.expected) << c.name;
    EXPECT_EQ(std::signbit(result), std::signbit(c.expected)) << c.name;
  }
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// round goes half away from zero (0.5 gives 1, -2.5 gives -3), while 0.49999999999999994 stays at
// 0. sign follows the sign bit, so -0.0 gives -1. Among equal values max and min keep the first,
// so max(-0.0, 0.0) is -0.0. ln(0) yields -inf rather than failing.
const ValueCase kValueCases[] = {
    {"abs", {-2.5}, 2.5},
    {"log", {100}, 2},
    {"log10", {1000}, 3},
    {"ln", {1}, 0},
    {"ln", {0}, -kInf},
    {"log", {0}, -kInf},
    {"log2", {8}, 3},
    {"acos", {1}, 0},
    {"atanh", {0.5}, 0.5493061443340548},
    {"acosh", {1}, 0},
    {"exp", {0}, 1},
    {"sqrt", {-1}, kNaN},
    {"sqrt", {2.25}, 1.5},
    {"sin", {kNaN}, kNaN},
    {"acos", {kNaN}, kNaN},
    {"round", {0.5}, 1},
    {"round", {-0.5}, -1},
    {"round", {2.5}, 3},
    {"round", {-2.5}, -3},
    {"round", {1.4999999999999998}, 1},
    {"round", {0.49999999999999994}, 0},
    {"ceil", {1.2}, 2},
    {"floor", {-1.2}, -2},
    {"sign", {0.0}, 1},
    {"sign", {-0.0}, -1},
    {"sign", {-7}, -1},
    {"max", {1, 3, 3, 2}, 3},
    {"max", {-0.0, 0.0}, -0.0},
    {"min", {2}, 2},
    {"min", {0.0, -0.0}, 0.0},
    {"avg", {1, 2}, 1.5},
    {"sum", {0.1, 0.2}, 0.1 + 0.2},
    {"pow", {2, 10}, 1024},
    {"pow", {-8, 1.0 / 3}, kNaN},
};

INSTANTIATE_TEST_SUITE_P(Table, MathValue, ::testing::ValuesIn(kValueCases));

// Domain errors raise "name: invalid argument", including atanh at exactly ±1, while ln(0) above
// returns -inf. Wrong counts and unknown names have their own messages.
TEST(MathCompiler, DomainAndCountFailuresGiveTheirMessages) {
  EXPECT_EQ(failure("ln", {-1}), "ln: invalid argument");
  EXPECT_EQ(failure("log", {-0.5}), "log: invalid argument");
  EXPECT_EQ(failure("log2", {-1}), "log2: invalid argument");
  EXPECT_EQ(failure("log10", {-1}), "log10: invalid argument");
  EXPECT_EQ(failure("acos", {1.0000001}), "acos: invalid argument");
  EXPECT_EQ(failure("asin", {-1.5}), "asin: invalid argument");
  EXPECT_EQ(failure("atanh", {1}), "atanh: invalid argument");
  EXPECT_EQ(failure("atanh", {-1}), "atanh: invalid argument");
  EXPECT_EQ(failure("acosh", {0.5}), "acosh: invalid argument");
  EXPECT_EQ(failure("sin", {1, 2}), "function 'sin' accepts a single argument");
  EXPECT_EQ(failure("sin", {}), "function 'sin' accepts a single argument");
  EXPECT_EQ(failure("pow", {2}), "function 'pow' accepts exactly two arguments");
  EXPECT_EQ(failure("pow", {1, 2, 3}), "function 'pow' accepts exactly two arguments");
  EXPECT_EQ(failure("cbrt", {8}), "calling unknown function 'cbrt'");
}

// On an empty list sum gives 0, and avg, max and min give NaN instead of throwing.
TEST(MathCompiler, EmptyListsGiveNoCrash) {
  EXPECT_EQ(math().call("sum", {}), 0);
  EXPECT_TRUE(std::isnan(math().call("avg", {})));
  EXPECT_TRUE(std::isnan(math().call("max", {})));
  EXPECT_TRUE(std::isnan(math().call("min", {})));
}

// The copy is used after the original is destroyed, so its tables must not depend on the original
// object.
TEST(MathCompiler, ACopyWorksOnItsOwn) {
  auto original = std::make_unique<MathCompiler>();
  const MathCompiler copy = *original;
  original.reset();
  EXPECT_EQ(copy.call("max", {1, 4}), 4);
  EXPECT_EQ(copy.call("abs", {-3}), 3);
}

TEST(MathCompilerException, EmptyMessageHasADefaultText) {
  // An empty message is replaced by a fixed default text.
  EXPECT_STREQ(MathCompilerException("").what(), "MathCompiler Exception");
}

}  // namespace
}  // namespace vexil
