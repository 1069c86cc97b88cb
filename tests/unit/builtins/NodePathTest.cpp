// The node-path matchers scan forward instead of using regular expressions,
// so that paths of any length are safe. On short paths they must agree with
// the patterns they stand for, which std::regex can still check.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "builtins/NodePath.hpp"

namespace vexil::builtin {
namespace {

// Edge cases for both matchers: empty and slash-only paths, empty or non-numeric segments, mixed
// case, embedded line breaks, and roots with extra letters before or after them.
const std::vector<std::string> kPaths = {
    "",
    "/",
    "//",
    "/0/",
    "/0/a",
    "/0/ab",
    "/0//ab",
    "/0/a/",
    "/0/a/b",
    "/12/oscs/0/freq",
    "/x/oscs",
    "0/oscs/0",
    "/0/oscs-1",
    "/0/_/dios/0/output",
    "/007/a_b",
    "/0/a b",
    "awgs/0/",
    "awgs/0",
    "awgs//x",
    "awgs/12/outputs",
    "AWGS/3/x",
    "Awgs/1/y/z",
    "awgs/1/a\nb",
    "awgs/1/a\rb",
    "xawgs/1/a",
    "awgsx/1/a",
    "awgs/1x/a",
    "sines/0/oscselect",
    "SINES/10/OscSelect",
    "sines/0/oscselect/",
    "sines//oscselect",
    "sines/0/oscselectx",
    "sines/3/phaseshift",
    "sines/3/",
    "/0/sines/3/oscselect",
};

TEST(NodePath, DevicePrefixAgreesWithItsPattern) {
  // The device number is one or more digits. The rest may hold word characters and slashes but
  // must end in a word character, so '/0/a/' and '/0/a b' fail.
  const std::regex pattern(R"(/([0-9]+)/([\w/]+[\w]))");
  for (const std::string& path : kPaths) {
    std::smatch match;
    const bool expected = std::regex_match(path, match, pattern);
    const auto found = splitDevicePrefix(path);
    ASSERT_EQ(found.has_value(), expected) << path;
    if (!expected) continue;
    EXPECT_EQ(found->deviceDigits, match.str(1)) << path;
    EXPECT_EQ(found->rest, match.str(2)) << path;
  }
}

TEST(NodePath, InstanceNodesAgreeWithTheirPatterns) {
  for (const std::string root : {"awgs", "sines"}) {
    // icase lets the root match in any case, as in 'AWGS/3/x'. Since . matches no line terminator,
    // paths holding \n or \r must be refused by instanceDigits as well.
    const std::regex pattern(root + "/([0-9]+)/.*", std::regex::icase);
    for (const std::string& path : kPaths) {
      std::smatch match;
      const bool expected = std::regex_match(path, match, pattern);
      const auto found = instanceDigits(path, root);
      ASSERT_EQ(found.has_value(), expected) << root << " " << path;
      if (expected) {
        EXPECT_EQ(*found, match.str(1)) << path;
      }
    }
  }
  // The match is whole-path and case-insensitive, so a trailing slash, extra letters after
  // oscselect, or a device prefix all make the path no oscillator selection.
  const std::regex oscillatorSelect("sines/[0-9]+/oscselect", std::regex::icase);
  for (const std::string& path : kPaths) {
    EXPECT_EQ(isOscillatorSelectNode(path), std::regex_match(path, oscillatorSelect)) << path;
  }
}

TEST(NodePath, DecimalNumbersStopAt64Bits) {
  // Leading zeros are accepted, and 2^64 - 1 is the largest value returned. Anything past it, at
  // any length, gives nullopt instead of wrapping.
  EXPECT_EQ(decimalNumber("0"), 0u);
  EXPECT_EQ(decimalNumber("0042"), 42u);
  EXPECT_EQ(decimalNumber("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(decimalNumber("18446744073709551616"), std::nullopt);
  EXPECT_EQ(decimalNumber(std::string(5000, '9')), std::nullopt);
}

}  // namespace
}  // namespace vexil::builtin
