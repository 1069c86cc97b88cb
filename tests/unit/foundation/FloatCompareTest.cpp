/*
 * Table tests for the two double comparisons. `floatEqual` behaves like exact `==`: NaN differs
 * from itself, signed zeros are equal, and 0.1 + 0.2 differs from 0.3. `almostEqual` compares
 * relative to the size of its operands.
 */
#include "foundation/FloatCompare.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace vexil {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct PairCase {
  double a;
  double b;
  bool expected;
};

TEST(FloatCompareTest, FloatEqualIsExact) {
  // `nextafter(1.0, 2.0)` is one step above 1.0, and exact comparison rejects even that.
  const PairCase cases[] = {{kNaN, kNaN, false},     {0.0, -0.0, true},
                            {0.1 + 0.2, 0.3, false}, {1.5, 1.5, true},
                            {kInf, kInf, true},      {1.0, std::nextafter(1.0, 2.0), false}};
  for (const auto& c : cases) EXPECT_EQ(floatEqual(c.a, c.b), c.expected) << c.a << " " << c.b;
  EXPECT_TRUE(floatEqual(0.5f, 0.5f));
  EXPECT_FALSE(floatEqual(std::nanf(""), std::nanf("")));
  EXPECT_FALSE(floatEqual(0.1f + 0.2f, 0.3000001f));
}

TEST(FloatCompareTest, AlmostEqualIsRelative) {
  // At 1.0 one step is 2^-52, which is accepted, while 2^-51, two steps, is rejected. 1e20 lies
  // between 2^66 and 2^67, so one step there is 2^14 = 16384, which is accepted. There is no
  // absolute slack near zero: 0 against 1e-300 is rejected.
  const PairCase cases[] = {
      {1.0, 1.0 + std::ldexp(1.0, -52), true},
      {1.0, 1.0 + std::ldexp(1.0, -51), false},
      {0.0, -0.0, true},
      {1e-310, 2e-310, true},  // both count as the smallest normal double
      {kInf, -kInf, false},
      {kInf, kInf, true},
      {kInf, 1e308, false},
      {1.0, -1.0, false},
      {kNaN, kNaN, false},
      {1e20, 1e20 + 16384, true},
      {0.0, 1e-300, false},
  };
  for (const auto& c : cases) EXPECT_EQ(almostEqual(c.a, c.b), c.expected) << c.a << " " << c.b;
}

}  // namespace
}  // namespace vexil
