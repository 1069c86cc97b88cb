#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "builtins/FormatArgumentNumbers.hpp"

namespace vexil {
namespace {

// Only argument numbers the formatter would wrap are replaced; every other
// digit run (widths, precisions, numbers of plain text) stays as written.
TEST(FormatArgumentNumbers, BoundsOnlyArgumentNumbersBeyondTheFormattersCount) {
  struct Case {
    const char* text;
    const char* bounded;
  };
  const std::vector<Case> cases = {
      {"plain 4294967297 text", "plain 4294967297 text"},
      {"%1% %2147483647%", "%1% %2147483647%"},
      {"%2147483648%", "%2147483647%"},
      {"%4294967297%", "%2147483647%"},
      {"x %22222222222222222222222% y", "x %2147483647% y"},
      {"%4294967297$d", "%2147483647$d"},
      {"%|4294967297$x|", "%|2147483647$x|"},
      {"%1$-+08.3f and %4294967298$s", "%1$-+08.3f and %2147483647$s"},
      // A width or precision is no argument number.
      {"%100000d", "%100000d"},
      {"%.99999f", "%.99999f"},
      {"%|0100000|", "%|0100000|"},
      // An escaped percent sign opens no directive.
      {"%%4294967297%", "%%4294967297%"},
      {"100%% %4294967297%", "100%% %2147483647%"},
      // The end of each directive is where the next text starts.
      {"%d%4294967297%", "%d%2147483647%"},
      {"%Tx%4294967297%", "%Tx%2147483647%"},
      {"%|1$5|%4294967297%", "%|1$5|%2147483647%"},
      {"%lld%4294967297%", "%lld%2147483647%"},
      {"%I64d%4294967297%", "%I64d%2147483647%"},
      // Texts the formatter refuses stay refused by it.
      {"%", "%"},
      {"%4294967297", "%4294967297"},
      {"%|4294967297%", "%|2147483647%"},
  };
  for (const Case& c : cases) EXPECT_EQ(boundFormatArgumentNumbers(c.text), c.bounded) << c.text;
}

// A field wider than the bound is refused, wherever the directive puts it.
TEST(FormatArgumentNumbers, RefusesFieldsWiderThanTheBound) {
  for (const char* text : {"%100001d", "%.4294967297f", "%|04294967297|", "%1$1000000d",
                           "%|2$.99999999999999999999999|", "%|1000000T*|", "ok %d %4294967297d"}) {
    EXPECT_THROW(boundFormatArgumentNumbers(text), std::length_error) << text;
  }
}

}  // namespace
}  // namespace vexil
