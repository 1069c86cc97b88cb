// Walks the directives of a format text as the formatter parses them: "%%",
// "%N%", and printf-style directives with an optional "N$" position, flags,
// width, precision, size modifiers and a conversion, optionally between bars.
// Only where a directive ends matters here, so that the next one is found
// where the formatter finds it; a text the formatter refuses is refused by it
// all the same, whatever this walk makes of it.

#include "builtins/FormatArgumentNumbers.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vexil {

namespace {

constexpr std::string_view kFlags = "'-=_ +0#";
constexpr std::string_view kSizeModifiers = "hljzLwI3264";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view text, std::size_t at) {
  while (at < text.size() && isDigit(text[at])) ++at;
  return at;
}

std::size_t skipAny(std::string_view text, std::size_t at, std::string_view set) {
  while (at < text.size() && set.find(text[at]) != std::string_view::npos) ++at;
  return at;
}

// True when the digits [first, last) make a number above `most`.
bool beyond(std::string_view text, std::size_t first, std::size_t last, unsigned long long most) {
  constexpr std::size_t kMostDigits = 19;  // fit an unsigned 64-bit number
  while (first < last && text[first] == '0') ++first;
  if (last - first > kMostDigits) return true;
  return first < last && std::stoull(std::string(text.substr(first, last - first))) > most;
}

// The digits of a width or precision from `at`; where they end.
std::size_t fieldSize(std::string_view text, std::size_t at) {
  const std::size_t end = skipDigits(text, at);
  if (beyond(text, at, end, kMostFormatFieldWidth)) {
    throw std::length_error("format field wider than " + std::to_string(kMostFormatFieldWidth));
  }
  return end;
}

struct Walk {
  std::string_view text;
  std::string out;
  std::size_t copied = 0;

  // Copies the text up to the argument number at [first, last), then the number, bounded.
  void argumentNumber(std::size_t first, std::size_t last) {
    if (!beyond(text, first, last, kMostFormatArgumentNumber)) return;
    out.append(text.substr(copied, first - copied));
    out.append(std::to_string(kMostFormatArgumentNumber));
    copied = last;
  }

  // Width, precision, size modifiers and conversion, from `at`; where the directive ends.
  std::size_t rest(std::size_t at, bool inBars) const {
    if (at < text.size() && text[at] == '*') {
      ++at;
    } else {
      at = fieldSize(text, at);
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      at = at < text.size() && text[at] == '*' ? at + 1 : fieldSize(text, at);
    }
    at = skipAny(text, at, kSizeModifiers);
    if (at >= text.size()) return at;
    if (inBars && text[at] == '|') return at + 1;
    // A tabulation takes its fill character along.
    at += text[at] == 'T' ? 2 : 1;
    if (inBars && at < text.size() && text[at] == '|') ++at;
    return at;
  }

  // The directive after the '%' at `at - 1`; where it ends.
  std::size_t directive(std::size_t at) {
    const bool inBars = at < text.size() && text[at] == '|';
    if (inBars) ++at;
    if (at < text.size() && text[at] != '0' && isDigit(text[at])) {
      const std::size_t number = at;
      at = skipDigits(text, at);
      if (at >= text.size()) return at;
      if (text[at] == '%' || text[at] == '$') {
        argumentNumber(number, at);
        if (text[at] == '%') return at + 1;
        ++at;
      } else {
        // The digits were a width.
        return rest(number, inBars);
      }
    }
    return rest(skipAny(text, at, kFlags), inBars);
  }
};

}  // namespace

std::string boundFormatArgumentNumbers(std::string_view text) {
  Walk walk{text, {}, 0};
  std::size_t at = 0;
  while ((at = text.find('%', at)) != std::string_view::npos) {
    if (at + 1 < text.size() && text[at + 1] == '%') {
      at += 2;
      continue;
    }
    at = walk.directive(at + 1);
  }
  walk.out.append(text.substr(walk.copied));
  return walk.out;
}

}  // namespace vexil
