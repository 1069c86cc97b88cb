/*
 * Matchers for the path shapes the header declares, each a single forward scan. They return views
 * into the given text, so a result lives only as long as that text does. numberedSegment is the
 * shared step: it splits "digits/tail" in two, and the three path tests build on it with ASCII
 * case folding. decimalNumber turns the digits into a number with an overflow check.
 */
#include "builtins/NodePath.hpp"

#include <limits>

namespace vexil::builtin {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWordCharacter(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` begins with `prefix`, letter case aside (ASCII only).
bool startsWithAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  }
  return true;
}

bool equalsAnyCase(std::string_view text, std::string_view other) {
  return text.size() == other.size() && startsWithAnyCase(text, other);
}

// The leading run of digits of `text`.
std::string_view leadingDigits(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && isDigit(text[end])) ++end;
  return text.substr(0, end);
}

// "<digits>/<tail>": the digits and the tail, when `text` has that form.
struct NumberedSegment {
  std::string_view digits;
  std::string_view tail;
};
std::optional<NumberedSegment> numberedSegment(std::string_view text) {
  const std::string_view digits = leadingDigits(text);
  // "12/x" gives digits "12" and tail "x", and "12/" gives an empty tail. "12", "12x" and "/x"
  // give nothing.
  if (digits.empty() || digits.size() == text.size() || text[digits.size()] != '/') {
    return std::nullopt;
  }
  return NumberedSegment{digits, text.substr(digits.size() + 1)};
}

}  // namespace

std::optional<DevicePrefixedPath> splitDevicePrefix(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const auto segment = numberedSegment(path.substr(1));
  if (!segment) return std::nullopt;
  const std::string_view rest = segment->tail;
  // "/1/a" fails because its rest is one character, "/1/ab/" fails on its last character, and
  // "/1/ab" passes.
  if (rest.size() < 2 || !isWordCharacter(rest.back())) return std::nullopt;
  for (const char c : rest) {
    if (!isWordCharacter(c) && c != '/') return std::nullopt;
  }
  return DevicePrefixedPath{segment->digits, rest};
}

std::optional<std::string_view> instanceDigits(std::string_view path, std::string_view root) {
  // The root must be followed at once by a slash, so a path equal to the root, or one that merely
  // continues it, fails.
  if (!startsWithAnyCase(path, root) || path.size() == root.size() || path[root.size()] != '/') {
    return std::nullopt;
  }
  const auto segment = numberedSegment(path.substr(root.size() + 1));
  if (!segment) return std::nullopt;
  // The tail stands for ".*", which matches anything but a line break.
  if (segment->tail.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return segment->digits;
}

bool isOscillatorSelectNode(std::string_view path) {
  constexpr std::string_view kRoot = "sines/";
  if (!startsWithAnyCase(path, kRoot)) return false;
  const auto segment = numberedSegment(path.substr(kRoot.size()));
  // "SINES/2/OscSelect" matches, while "sines/2/oscselect/x" and "sines//oscselect" do not.
  return segment && equalsAnyCase(segment->tail, "oscselect");
}

std::optional<std::uint64_t> decimalNumber(std::string_view digits) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (!isDigit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The check runs before multiplying, so nothing wraps. "18446744073709551615" passes because
    // 1844674407370955161 is not above (max-5)/10, and "18446744073709551616" fails because
    // (max-6)/10 floors to 1844674407370955160.
    if (number > (kMax - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace vexil::builtin
