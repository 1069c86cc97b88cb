/*
 * Checks, compares and rewrites byte texts. UTF-8 checks walk lead and continuation bytes, and
 * list lookup splits on commas. Unit replacement matches a regular expression built from the
 * escaped old unit, file names lose separators and reserved stems, and digit markup maps each
 * character through a table of references. The anonymous-namespace helpers serve only these
 * functions.
 */
#include "foundation/StringHelpers.hpp"

#include <algorithm>
#include <array>
#include <locale>

#include <boost/filesystem/path.hpp>
#include <boost/regex.hpp>

namespace vexil {
namespace {

constexpr std::string_view kBlanks = " \t\n\v\f\r";

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte opens, 0 for a byte that opens none.
int sequenceLength(unsigned char byte) {
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) return 2;
  if ((byte & 0xF0) == 0xE0) return 3;
  if ((byte & 0xF8) == 0xF0) return 4;
  return 0;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot return npos here because a non-blank character exists, so the length
  // is at least 1; an all-blank text has already returned empty.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::locale locale;
  // Sizes are checked first because std::equal reads as many characters of b as a has; each byte
  // is upper-cased on its own, so only single-byte letters fold.
  return std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
    return std::toupper(x, locale) == std::toupper(y, locale);
  });
}

// The unit as literal regular-expression text.
std::string escapedForRegex(const std::string& text) {
  static constexpr std::string_view kSpecial = "\\^$.|?*+()[]{}";
  std::string escaped;
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string mapDigits(std::string_view text, const std::array<const char*, 10>& digits,
                      std::string_view (*other)(char)) {
  std::string result;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      result += digits[static_cast<std::size_t>(c - '0')];
    } else {
      result += other(c);
    }
  }
  return result;
}

constexpr std::array<const char*, 10> kSuperscriptDigits = {
    "&#8304;", "&#185;",  "&#178;",  "&#179;",  "&#8308;",
    "&#8309;", "&#8310;", "&#8311;", "&#8312;", "&#8313;"};
constexpr std::array<const char*, 10> kSubscriptDigits = {
    "&#8320;", "&#8321;", "&#8322;", "&#8323;", "&#8324;",
    "&#8325;", "&#8326;", "&#8327;", "&#8328;", "&#8329;"};

std::string_view superscriptSign(char c) {
  switch (c) {
    case '+': return "&#8314;";
    case '-': return "&#8315;";
    case '.': return "&#183;";
    default: return {};
  }
}

std::string_view dropped(char) { return {}; }

}  // namespace

std::string toCheckedString(const char* text) { return text == nullptr ? std::string() : text; }

bool toRawByteArray(std::string_view source, std::span<std::uint8_t> destination) {
  if (destination.empty()) return false;
  // One byte is kept for the terminating zero, which is written even when the copy is cut.
  const std::size_t room = destination.size() - 1;
  const std::size_t copied = std::min(room, source.size());
  std::copy_n(source.begin(), copied, destination.begin());
  destination[copied] = 0;
  return room > 0 && room >= source.size();
}

bool isInList(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    const auto piece = list.substr(0, comma);
    if (!piece.empty() && equalIgnoringCase(trimmed(piece), item)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::string replaceUnit(const std::string& label, const std::string& oldUnit,
                        const std::string& newUnit) {
  static const boost::regex indexGroups("(.*?)(?: *\\[[0-9]+\\])+$");
  // The regex is built on each call because the old unit varies; the lazy first group and the " *"
  // keep the blanks before the parenthesis out of match[1].
  const boost::regex unitInLabel("(.*?) *\\(" + escapedForRegex(oldUnit) + "\\)(.*)");
  boost::smatch match;
  const bool hasUnit = boost::regex_match(label, match, unitInLabel);
  // Assembled from the groups, so that the new unit is never read as a format.
  std::string result = hasUnit ? match[1].str() + " (" + newUnit + ")" + match[2].str() : label;
  // Index groups are stripped before the append, so "Gain [2]" with no unit and newUnit dB becomes
  // "Gain" and then "Gain (dB)".
  result = boost::regex_replace(result, indexGroups, "$1");
  if (!hasUnit) result += " (" + newUnit + ")";
  return result;
}

bool isValidUtf8(std::string::const_iterator begin, std::string::const_iterator end) {
  return isValidUtf8(std::string_view(begin, end));
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const int length = sequenceLength(static_cast<unsigned char>(text[at]));
    // A continuation byte where a lead belongs, a byte of 0xF8 or above, or a sequence that runs
    // past the end fails; a text ending in the lead byte 0xC3 alone fails the length test.
    if (length == 0 || at + length > text.size()) return false;
    for (int i = 1; i < length; ++i)
      if (!isContinuationByte(static_cast<unsigned char>(text[at + i]))) return false;
    at += length;
  }
  return true;
}

bool isPureAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void truncateUtf8Safe(std::string& text, std::size_t maxBytes) {
  if (maxBytes >= text.size()) return;
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t cut = maxBytes;
  // For "aé" (bytes 61 C3 A9) with maxBytes 2, byte 2 is a continuation, so start stays at 2. The
  // lead C3 at index 1 opens 2 bytes but only 1 is present, so the cut moves back to 1 and "a"
  // remains.
  if (maxBytes > 0 && isContinuationByte(byteAt(maxBytes))) {
    std::size_t start = maxBytes;
    while (start > 0 && isContinuationByte(byteAt(start - 1))) --start;
    if (start > 0) {
      const auto lead = byteAt(start - 1);
      const int length = lead >= 0xC0 && lead <= 0xF7 ? sequenceLength(lead) : 0;
      const std::size_t present = maxBytes - (start - 1);
      if (length > 0 && present < static_cast<std::size_t>(length)) cut = start - 1;
    }
  }
  text.resize(cut);
}

void sanitizeFilename(std::string& text) {
  // The multi-character forms come before the single separators, so "../" goes whole instead of
  // leaving ".."; after the "/" and "\\" passes no separator is left.
  static constexpr std::string_view kRemoved[] = {"../", "/", "..\\", "\\", ":",
                                                  "*",   "?", "\"",   "|"};
  for (const auto removed : kRemoved) {
    for (auto at = text.find(removed); at != std::string::npos; at = text.find(removed, at))
      text.erase(at, removed.size());
  }
}

void sanitizeInvalidFilename(std::string& text) {
  static const boost::regex reservedName("COM[1-9]|PRN", boost::regex::icase);
  sanitizeFilename(text);
  const boost::filesystem::path name(text);
  // regex_match needs the whole stem to match: "com3.txt" becomes ".txt", while "COM10.log" keeps
  // its name.
  if (boost::regex_match(name.stem().string(), reservedName)) text = name.extension().string();
}

std::string toSuperscript(std::string_view text) {
  return mapDigits(text, kSuperscriptDigits, superscriptSign);
}

std::string toSubscript(std::string_view text) {
  return mapDigits(text, kSubscriptDigits, dropped);
}

// std::to_string writes a leading '-' for negatives, which toSubscript then drops, so -12 and 12
// give the same text.
std::string toSubscript(std::int64_t number) { return toSubscript(std::to_string(number)); }

}  // namespace vexil
