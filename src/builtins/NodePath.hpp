#pragma once
// The shapes of the node paths a program writes: the device-index prefix
// ("/1/oscs/0/freq"), the nodes of an AWG core ("awgs/N/...") and of a sine
// generator ("sines/N/..."). Private to the library.
//
// Paths come from the program and may be of any length, so they are matched
// by single forward scans: no backtracking, no recursion, no allocation.
// Every test is a match of the whole path, as the node map's keys are.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vexil::builtin {

// A path "/<digits>/<rest>" whose rest is made of word characters and
// slashes, at least two long, and ends in a word character.
struct DevicePrefixedPath {
  std::string_view deviceDigits;
  std::string_view rest;
};
std::optional<DevicePrefixedPath> splitDevicePrefix(std::string_view path);

// The digits N of a path "<root>/N/..." (root compared without regard to
// letter case; the tail may be empty but holds no line break).
std::optional<std::string_view> instanceDigits(std::string_view path, std::string_view root);

// "sines/N/oscselect" in any letter case.
bool isOscillatorSelectNode(std::string_view path);

// The decimal number the digits spell; nothing when it exceeds 64 bits.
std::optional<std::uint64_t> decimalNumber(std::string_view digits);

}  // namespace vexil::builtin
