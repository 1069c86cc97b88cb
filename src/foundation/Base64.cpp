/*
 * Encodes bytes as Base64, packing up to three bytes into a 24-bit group and emitting four six-bit
 * digits per group, with '=' for digits past the input.
 */
#include "foundation/Base64.hpp"

#include <algorithm>

namespace vexil::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) group = group << 8 | (i < count ? bytes[at + i] : 0);
    // A group of count bytes yields count+1 digits, so one trailing byte gives two digits and
    // "==".
    for (std::size_t i = 0; i < 4; ++i)
      text += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3F] : '=';
  }
  return text;
}

}  // namespace vexil::base64
