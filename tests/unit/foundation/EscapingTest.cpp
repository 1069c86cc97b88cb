/*
 * Table-driven tests of text escaping: percent encoding and decoding of queries, named to numeric
 * and numeric to plain references, JSON escaping, XML escaping, decoding and shortening without
 * splitting a reference. expectAll runs a list of cases through one transform, and inPlace wraps
 * the functions that change a string in place so they fit the same copy-returning form.
 */
#include "foundation/Escaping.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vexil {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

using Transform = std::function<std::string(const std::string&)>;

// The input is streamed on failure, so the failing case of a list shows.
void expectAll(const Transform& transform, std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(transform(c.input), c.expected) << c.input;
}

// Copies the input so the in-place function changes the copy and the case's input stays as
// written.
Transform inPlace(void (*function)(std::string&)) {
  return [function](const std::string& input) {
    std::string text = input;
    function(text);
    return text;
  };
}

TEST(EscapingTest, PercentEncodingOfQueries) {
  // Only the listed ASCII characters are encoded; letters, digits, "~-._!'()*", a control byte
  // other than newline and UTF-8 bytes pass unchanged.
  expectAll(linkToQuery, {
                             {"\n", "%0A"},
                             {"%", "%25"},
                             {"a\n%b", "a%0A%25b"},
                             {"~AZaz09-._!'()*", "~AZaz09-._!'()*"},
                             {"a b&c=d?e+f", "a%20b%26c%3Dd%3Fe%2Bf"},
                             {"\x01\xC3\xA9", "\x01\xC3\xA9"},
                         });
}

TEST(EscapingTest, PercentDecoding) {
  // A malformed escape such as a trailing "%", "%4" or "%G1" stays as written, lower-case hex
  // decodes, and "+" is not turned into a space.
  expectAll(queryToLink, {
                             {"a%20b", "a b"},
                             {"%41%4a", "AJ"},
                             {"abc%", "abc%"},
                             {"abc%4", "abc%4"},
                             {"%G1", "%G1"},
                             {"a+b", "a+b"},
                             {"%0A%25", "\n%"},
                         });
}

TEST(EscapingTest, NamedAndNumericReferences) {
  // "&amp;lt;" comes out as the number for "<", not for "&"; "&apos;" has no number here and
  // stays.
  expectAll(entityNameToNumber, {
                                    {"&deg;", "&#176;"},
                                    {"&amp;lt;", "&#60;"},
                                    {"&apos;", "&apos;"},
                                    {"5&plusmn;1 &Omega;", "5&#177;1 &#937;"},
                                });
  // Numbers become plain ASCII, as "&#8486;" gives "Ohm". "&#38;#60;" gives "&#60;", because the
  // "&" it yields is not decoded again.
  expectAll(entityNumberToTxt, {
                                   {"&#956;", "u"},
                                   {"&#8486;", "Ohm"},
                                   {"&#178;", "^2"},
                                   {"&#38;#60;", "&#60;"},
                                   {"1&#8201;&#215;&#8722;2", "1 x-2"},
                               });
}

TEST(EscapingTest, JsonEscapingLeavesNoDoubleQuote) {
  // Every spelling of a double quote gets a backslash: a literal one, "&quot;" in either case,
  // decimal with leading zeros and hex. The literal one also becomes "&#0034;", while control
  // characters get JSON escapes and byte 0x01 stays.
  expectAll(inPlace(escapeStringForJson), {
                                              {"\"", "\\&#0034;"},
                                              {"&quot;", "\\&quot;"},
                                              {"&QUOT;", "\\&QUOT;"},
                                              {"&#00034;", "\\&#00034;"},
                                              {"&#x0022;", "\\&#x0022;"},
                                              {"a\\b", "a\\\\b"},
                                              {"\n\b\f\r\t", "\\n\\b\\f\\r\\t"},
                                              {"\x01", "\x01"},
                                          });
}

TEST(EscapingTest, CriticalXmlCharacters) {
  // Existing references stay. A bare "&", one before an unknown name such as "apos" and one before
  // upper-case "AMP" become "&amp;", "<" and ">" are escaped, and double quotes are not.
  expectAll(inPlace(xmlEscapeCritical), {
                                            {"&amp; &lt; &#38; &#x2F;", "&amp; &lt; &#38; &#x2F;"},
                                            {"a & b", "a &amp; b"},
                                            {"&apos;", "&amp;apos;"},
                                            {"\"<b>\"", "\"&lt;b&gt;\""},
                                            {"&AMP;", "&amp;AMP;"},
                                        });
  // Each byte from 0x80 up becomes a reference of its own, so one UTF-8 character gives two; 0x7F
  // stays.
  expectAll(inPlace(xmlEscapeUtf8Critical), {{"\xC3\xA9", "&#195;&#169;"}, {"a\x7F", "a\x7F"}});
}

TEST(EscapingTest, DecodingNumericReferences) {
  // References decode to UTF-8, and a surrogate pair joins into one character. A lone surrogate
  // gets its "&" escaped. A value past 0x10FFFF or too long to read gives nothing, "&#X" is not
  // taken as a reference, and what "&#38;" uncovers is shown as text.
  expectAll(xmlUnescapeCopy, {
                                 {"&#65;&#x42;", "AB"},
                                 {"&#233;", "\xC3\xA9"},
                                 {"&#xD83D;&#xDE00;", "\xF0\x9F\x98\x80"},
                                 {"&#xD83D;", "&amp;#xD83D;"},
                                 {"&#1114112;", ""},
                                 {"&#38;#1;", "&amp;#1;"},
                                 {"&#10;", "\n"},
                                 {"&lt;&#X41;", "&lt;&#X41;"},
                                 {"&#99999999999;", ""},
                                 // A surrogate before a plain reference stays, the plain one decodes.
                                 {"&#xD83D;x&#65;", "&amp;#xD83D;xA"},
                                 // Two surrogates apart stay as they are.
                                 {"&#xD83D; &#xDE00;", "&amp;#xD83D; &amp;#xDE00;"},
                             });
  // Decoding is one pass: only a reference that decoding uncovers is shown as text.
  EXPECT_EQ(xmlUnescapeCopy("&#0;"), std::string(1, '\0'));
}

TEST(EscapingTest, ShorteningKeepsReferencesWhole) {
  // The text is cut to the length, then a reference the cut splits is dropped whole. At 4, "a
  // &amp; b" cuts to "a &a" and ends as "a ". An "&" that starts no reference, as in "R&D", stays,
  // and a split UTF-8 character is dropped too.
  const auto truncated = [](std::string text, std::size_t length) {
    truncateXmlSafe(text, length);
    return text;
  };
  EXPECT_EQ(truncated("a &amp; b", 4), "a ");
  EXPECT_EQ(truncated("R&D &amp;", 3), "R&D");
  EXPECT_EQ(truncated("x&gt;", 4), "x");
  EXPECT_EQ(truncated("x&gt;", 5), "x&gt;");
  EXPECT_EQ(truncated("abc", 0), "");
  EXPECT_EQ(truncated("a\xC3\xA9", 2), "a");
  EXPECT_EQ(truncated("ab&#1234;", 6), "ab");
}

}  // namespace
}  // namespace vexil
