/*
 * Checks base64::encode against the standard vectors, which cover padding after one and two
 * trailing bytes, and against an input that yields '+' and '/'.
 */
#include "foundation/Base64.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

std::string encodeText(const std::string& text) {
  // The text's characters become the byte input.
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return base64::encode(bytes);
}

TEST(Base64Test, StandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(encodeText(input), expected) << input;
  EXPECT_EQ(base64::encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

}  // namespace
}  // namespace vexil
