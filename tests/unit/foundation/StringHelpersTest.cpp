/*
 * Exercises the string helpers table by table: C-string and byte-buffer copies, comma-separated
 * list lookup, unit replacement in labels, UTF-8 checks and safe truncation, file-name cleanup,
 * and superscript or subscript HTML entities. Each table pairs an input with the exact output
 * expected. A failing row prints its input so that it can be found.
 */
#include "foundation/StringHelpers.hpp"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

// Builds a string from byte values so that invalid UTF-8 sequences can be written as numbers; each
// value is narrowed to char.
std::string bytes(std::initializer_list<int> values) {
  std::string text;
  for (int v : values) text += static_cast<char>(v);
  return text;
}

TEST(StringHelpersTest, CheckedString) {
  EXPECT_EQ(toCheckedString(nullptr), "");
  // The embedded null ends the copy, because the literal decays to a pointer and is read up to its
  // first null.
  EXPECT_EQ(toCheckedString("ab\0cd"), "ab");
}

struct RawCase {
  std::string source;
  std::size_t size;
  bool fits;
  std::vector<std::uint8_t> written;
};

TEST(StringHelpersTest, RawByteArray) {
  // Every row expects the copy to end with a null and leaves the rest of the buffer at 0xEE. fits
  // is false whenever the text and its null need more bytes than the buffer has; the text is then
  // cut to size minus one bytes before the null. An empty source in a one-byte buffer still counts
  // as not fitting.
  const RawCase cases[] = {
      {"abc", 4, true, {'a', 'b', 'c', 0}},
      {"abc", 3, false, {'a', 'b', 0}},
      {"abc", 1, false, {0}},
      {"", 1, false, {0}},
      {"", 2, true, {0, 0xEE}},
      {"abc", 6, true, {'a', 'b', 'c', 0, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> buffer(c.size, 0xEE);
    EXPECT_EQ(toRawByteArray(c.source, buffer), c.fits) << c.source << " into " << c.size;
    EXPECT_EQ(buffer, c.written) << c.source << " into " << c.size;
  }
  // An empty span cannot even hold the terminator, so nothing is written and the result is false.
  EXPECT_FALSE(toRawByteArray("abc", std::span<std::uint8_t>()));
}

TEST(StringHelpersTest, ListMembership) {
  // List items are trimmed of blanks, tabs and newlines, then compared without regard to case. The
  // searched-for text is not trimmed, so " b" is not found.
  EXPECT_TRUE(isInList("a, B ,c", "b"));
  EXPECT_TRUE(isInList("a, B ,c", "C"));
  EXPECT_FALSE(isInList("a, B ,c", " b"));
  EXPECT_FALSE(isInList(",,", ""));
  EXPECT_FALSE(isInList(",,", "a"));
  EXPECT_TRUE(isInList(",\tmf\n,", "MF"));
  // Only whole items match; a prefix of an item does not.
  EXPECT_FALSE(isInList("abc", "ab"));
  EXPECT_FALSE(isInList("", ""));
  EXPECT_TRUE(isInList(" , x", "")) << "a piece of blanks is not empty until trimmed";
}

TEST(StringHelpersTest, ReplaceUnit) {
  // A parenthesised unit equal to oldUnit is replaced, and any bracketed indices after it are
  // dropped, while other trailing text stays. A label without that unit gets " (newUnit)"
  // appended. A run of spaces before the unit collapses to one. Both units are matched and
  // inserted literally, so regex characters in them have no special meaning.
  const std::array<std::array<std::string, 4>, 7> cases = {{
      {"Amplitude (V) [0]", "V", "mV", "Amplitude (mV)"},
      {"Amplitude [2]", "V", "mV", "Amplitude (mV)"},
      {"Phase (deg)", "V", "mV", "Phase (deg) (mV)"},
      {"Signal   (V) tail", "V", "mV", "Signal (mV) tail"},
      {"Rate (1/s) [1] [22]", "1/s", "Hz", "Rate (Hz)"},
      {"Weird (a.*b)", "a.*b", "$1\\", "Weird ($1\\)"},
      {"Weird (axxb)", "a.*b", "u", "Weird (axxb) (u)"},
  }};
  for (const auto& [label, oldUnit, newUnit, expected] : cases)
    EXPECT_EQ(replaceUnit(label, oldUnit, newUnit), expected) << label;
}

TEST(StringHelpersTest, ReplaceUnitOnALongLabel) {
  // A 20000-character label checks that replaceUnit handles long input and leaves everything
  // before the unit untouched.
  const std::string label(20000, 'x');
  EXPECT_EQ(replaceUnit(label + " (V)", "V", "mV"), label + " (mV)");
}

TEST(StringHelpersTest, Utf8Structure) {
  // A lead byte must be followed by the right number of continuation bytes. A lone lead, a lone
  // continuation or a lead followed by ASCII fails, and a five-byte lead is refused. Only the
  // structure is checked, so the over-long form 0xC0 0x80 passes.
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {bytes({0xC3, 0xA9}), true},
      {bytes({0xC3}), false},
      {bytes({0xA9}), false},
      {bytes({0xC0, 0x80}), true},  // over-long forms pass
      {bytes({0xE2, 0x82, 0xAC}), true},
      {bytes({0xE2, 0x82}), false},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), true},
      {bytes({0xF8, 0x80, 0x80, 0x80, 0x80}), false},
      {bytes({0xC3, 0x41}), false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(isValidUtf8(text), valid) << testing::PrintToString(text);
    // The iterator overload must agree with the string overload on every row.
    EXPECT_EQ(isValidUtf8(text.cbegin(), text.cend()), valid);
  }
  EXPECT_TRUE(isPureAscii(""));
  // 0x7F still counts as ASCII; any byte from 0x80 up does not.
  EXPECT_TRUE(isPureAscii("plain\x7f"));
  EXPECT_FALSE(isPureAscii(bytes({'a', 0x80})));
}

TEST(StringHelpersTest, TruncateUtf8Safe) {
  // An ASCII byte, a two-byte sequence, then another ASCII byte: four bytes in all.
  const std::string text = bytes({0x61, 0xC3, 0xA9, 0x62});
  // A limit of 2 would cut inside the two-byte sequence, so the result backs up to 1 byte. A limit
  // at or past the length leaves the text unchanged.
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""},
      {1, "a"},
      {2, "a"},  // the two-byte sequence goes whole
      {3, bytes({0x61, 0xC3, 0xA9})},
      {4, text},
      {10, text},
  };
  for (const auto& [limit, expected] : cases) {
    std::string cut = text;
    truncateUtf8Safe(cut, limit);
    EXPECT_EQ(cut, expected) << limit;
  }
  std::string euro = bytes({0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC});
  // A limit of 5 falls inside the second three-byte sequence, so truncation backs up to its lead
  // at byte 3.
  truncateUtf8Safe(euro, 5);
  EXPECT_EQ(euro, bytes({0xE2, 0x82, 0xAC}));
  std::string stray = bytes({0x80, 0x80, 0x80});  // no lead byte: cut where asked
  truncateUtf8Safe(stray, 2);
  EXPECT_EQ(stray, bytes({0x80, 0x80}));
}

TEST(StringHelpersTest, SanitizeFileNames) {
  const std::pair<std::string, std::string> plain[] = {
      {"../dir/na:me*?.txt", "dirname.txt"},
      {"a\\b|c\"d<e>", "abcd<e>"},
      {"..\\..\\x", "x"},
  };
  for (const auto& [input, expected] : plain) {
    std::string name = input;
    sanitizeFilename(name);
    EXPECT_EQ(name, expected) << input;
  }
  // A reserved device name is cleared, regardless of case, when it is the whole name or comes
  // before a single extension, so "com3.log" keeps only ".log". COM0, COM10, "aux.txt" and a name
  // with two dots are left alone, and a leading slash goes together with the name.
  const std::pair<std::string, std::string> reserved[] = {
      {"com3.log", ".log"},     {"PRN", ""},       {"COM10.txt", "COM10.txt"},
      {"prn.a.b", "prn.a.b"},   {"/COM1.x", ".x"}, {"aux.txt", "aux.txt"},
      {"COM0.txt", "COM0.txt"},
  };
  for (const auto& [input, expected] : reserved) {
    std::string name = input;
    sanitizeInvalidFilename(name);
    EXPECT_EQ(name, expected) << input;
  }
}

TEST(StringHelpersTest, SuperscriptAndSubscript) {
  // Digits, signs and the decimal point map to HTML numeric entities, and characters with no such
  // form, such as the comma, the slash and letters, are dropped. toSubscript also drops the minus
  // sign and keeps digits only.
  EXPECT_EQ(toSuperscript("-1.5"), "&#8315;&#185;&#183;&#8309;");
  EXPECT_EQ(toSuperscript("+0234,/x"), "&#8314;&#8304;&#178;&#179;&#8308;");
  EXPECT_EQ(toSubscript(std::int64_t{-12}), "&#8321;&#8322;");
  EXPECT_EQ(toSubscript("a9-0"), "&#8329;&#8320;");
}

}  // namespace
}  // namespace vexil
