/*
 * Checks how Value converts between int, double, bool and string, and how values compare. An unset
 * Value refuses every conversion with a ValueException that names the operation. A set value
 * converts by fixed rules, which the parametrised table lists row by row. Separate tests pin down
 * the wrapping and overflow of double to int, the parsing of text, and equality, which requires
 * the same stored type.
 */
#include "foundation/Value.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>
#include <boost/numeric/conversion/converter_policies.hpp>

namespace vexil {
namespace {

TEST(ValueTest, UnsetValueRefusesEveryConversion) {
  const Value unset;
  // Calls convert and checks the ValueException message. A conversion that returns is recorded as
  // a failure, and any other exception type escapes the lambda and fails the test.
  const auto expectMessage = [](const auto& convert, const std::string& message) {
    try {
      convert();
      ADD_FAILURE() << "no exception for " << message;
    } catch (const ValueException& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  expectMessage([&] { (void)unset.toInt(); }, "unknown value type detected in toInt conversion");
  expectMessage([&] { (void)unset.toDouble(); },
                "unknown value type detected in toDouble conversion");
  expectMessage([&] { (void)unset.toBool(); }, "unknown value type detected in toBool conversion");
  expectMessage([&] { (void)unset.toString(); },
                "unknown value type detected in toString conversion");
  // Comparing two unset values throws, but comparing an unset value with a set one returns false,
  // as the next line shows.
  expectMessage([&] { (void)(unset == Value()); }, "unknown value type detected in comparison");
  EXPECT_FALSE(unset == Value(0));
  // An empty message is replaced by a default text.
  EXPECT_STREQ(ValueException("").what(), "Value Exception");
}

struct ConversionCase {
  const char* label;
  Value value;
  int asInt;
  double asDouble;
  bool asBool;
  std::string asString;
};

// Each ConversionCase row runs as its own test, named by its label through the generator passed
// last to INSTANTIATE_TEST_SUITE_P.
class ValueConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(ValueConversionTest, Converts) {
  const auto& c = GetParam();
  EXPECT_EQ(c.value.toInt(), c.asInt);
  EXPECT_EQ(c.value.toDouble(), c.asDouble);
  EXPECT_EQ(c.value.toBool(), c.asBool);
  EXPECT_EQ(c.value.toString(), c.asString);
}

// Doubles convert to int by truncation toward zero and to string with six decimals. A double is
// true when its magnitude is above a threshold between 1e-16 and 1e-15, so 1e-16 is false and
// -1e-15 is true. Text converts by reading a leading number, leading blanks allowed, and ignoring
// the rest: "0x10" gives 0 as an int but 16 as a double, "1e3" gives 1 and 1000, and "4294967297"
// wraps to 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueConversionTest,
    testing::Values(ConversionCase{"int", Value(-3), -3, -3.0, true, "-3"},
                    ConversionCase{"intZero", Value(0), 0, 0.0, false, "0"},
                    ConversionCase{"boolTrue", Value(true), 1, 1.0, true, "1"},
                    ConversionCase{"boolFalse", Value(false), 0, 0.0, false, "0"},
                    ConversionCase{"double", Value(1.5), 1, 1.5, true, "1.500000"},
                    ConversionCase{"negativeZero", Value(-0.0), 0, -0.0, false, "-0.000000"},
                    ConversionCase{"tiny", Value(1e-7), 0, 1e-7, true, "0.000000"},
                    ConversionCase{"belowEpsilon", Value(1e-16), 0, 1e-16, false, "0.000000"},
                    ConversionCase{"negative", Value(-1e-15), 0, -1e-15, true, "-0.000000"},
                    ConversionCase{"truncated", Value(-2.9), -2, -2.9, true, "-2.900000"},
                    ConversionCase{"number", Value(std::string(" 42")), 42, 42.0, false, " 42"},
                    ConversionCase{"signed", Value("+7"), 7, 7.0, false, "+7"},
                    ConversionCase{"wraps", Value("4294967297"), 1, 4294967297.0, false,
                                   "4294967297"},
                    ConversionCase{"prefix", Value("12abc"), 12, 12.0, false, "12abc"},
                    ConversionCase{"hex", Value("0x10"), 0, 16.0, false, "0x10"},
                    ConversionCase{"exponent", Value("1e3"), 1, 1000.0, false, "1e3"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ValueTest, LargeDoubleToString) {
  // Six decimals are printed even for a large double, with no exponent form.
  EXPECT_EQ(Value(1e20).toString(), "100000000000000000000.000000");
}

struct ToIntCase {
  double input;
  int expected;
};

TEST(ValueTest, DoubleToIntWrapsTheUnsignedRange) {
  // Doubles convert through the unsigned 32-bit range: the value is truncated, then read as a
  // signed int. So 3000000000.7 becomes 3000000000 − 4294967296 = −1294967296, and 4294967295.9
  // becomes −1.
  const ToIntCase cases[] = {{2147483647.9, 2147483647},       {2147483648.0, -2147483647 - 1},
                             {3000000000.7, -1294967296},      {4294967295.9, -1},
                             {-2147483648.5, -2147483647 - 1}, {2.9, 2}};
  for (const auto& c : cases) EXPECT_EQ(Value(c.input).toInt(), c.expected) << c.input;
}

TEST(ValueTest, DoubleToIntOutOfRangeThrowsByDirection) {
  const double inf = std::numeric_limits<double>::infinity();
  // Anything at or above 2^32 is a positive overflow, and anything below −2^31 is a negative one,
  // matching the bounds of the wrapping cases.
  for (double x : {4294967296.0, 1e300, inf})
    EXPECT_THROW(Value(x).toInt(), boost::numeric::positive_overflow) << x;
  for (double x : {-2147483649.0, -1e300, -inf})
    EXPECT_THROW(Value(x).toInt(), boost::numeric::negative_overflow) << x;
}

TEST(ValueTest, NaNToIntIsABadCastOfNeitherDirection) {
  try {
    (void)Value(std::nan("")).toInt();
    ADD_FAILURE() << "no exception";
  } catch (const boost::numeric::bad_numeric_cast& e) {
    // typeid checks the exact type, so positive_overflow or negative_overflow, which derive from
    // bad_numeric_cast, would fail here even though the catch accepts them.
    EXPECT_TRUE(typeid(e) == typeid(boost::numeric::bad_numeric_cast)) << typeid(e).name();
  }
}

TEST(ValueTest, TextsWithoutANumber) {
  EXPECT_THROW(Value("").toInt(), std::invalid_argument);
  EXPECT_THROW(Value("abc").toInt(), std::invalid_argument);
  EXPECT_THROW(Value("abc").toDouble(), std::invalid_argument);
  // Text with no leading digits gives invalid_argument and a number too large to parse gives
  // out_of_range, while "2147483648" parses and then wraps to INT_MIN.
  EXPECT_THROW(Value("9999999999999999999").toInt(), std::out_of_range);
  EXPECT_EQ(Value("2.5xyz").toDouble(), 2.5);
  EXPECT_EQ(Value("2147483648").toInt(), -2147483647 - 1);
}

TEST(ValueTest, TextIsTrueOnlyWhenItIsTrue) {
  EXPECT_TRUE(Value(std::string("true")).toBool());
  // The check is exact and case-sensitive, with no trimming, so only the text "true" converts to
  // true.
  for (const char* text : {"TRUE", "1", " true", "true ", ""}) EXPECT_FALSE(Value(text).toBool());
  EXPECT_EQ(Value("true").toString(), "true");
}

TEST(ValueTest, NaNIsFalse) { EXPECT_FALSE(Value(std::nan("")).toBool()); }

TEST(ValueTest, Equality) {
  // Values of different stored types are unequal even when their numbers match. 0.1 + 0.2 equals
  // 0.3, but 1e20 and 1e20 + 16384, which are one representable step apart, are unequal, and NaN
  // never equals itself.
  EXPECT_FALSE(Value(1) == Value(1.0));
  EXPECT_TRUE(Value(1) == Value(1));
  EXPECT_TRUE(Value(true) == Value(true));
  EXPECT_TRUE(Value(0.1 + 0.2) == Value(0.3));
  EXPECT_FALSE(Value(1e20) == Value(1e20 + 16384));
  EXPECT_FALSE(Value(std::nan("")) == Value(std::nan("")));
  EXPECT_TRUE(Value("a") == Value(std::string("a")));
  EXPECT_FALSE(Value("a") == Value("b"));
}

}  // namespace
}  // namespace vexil
