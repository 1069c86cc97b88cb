/*
 * Implements the escaping helpers declared in the header as free functions over byte strings.
 * Fixed replacement tables are applied by replaceInOrder, one full pass per entry, so the order of
 * each table decides the result. Numeric references are found with one shared regex. xmlUnescape
 * runs two passes: decodeReferences turns references into UTF-8, then escapeInvisibleReferences
 * re-escapes any reference the decoded text still shows for a control character or a surrogate.
 * truncateXmlSafe uses referenceLengthAt so that a cut never splits a reference.
 */
#include "foundation/Escaping.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>

#include <boost/algorithm/string/replace.hpp>
#include <boost/regex.hpp>

#include "foundation/StringHelpers.hpp"

namespace vexil {
namespace {

using Replacement = std::pair<std::string_view, std::string_view>;

// The bytes a query part may not hold as they are; everything else passes.
constexpr std::string_view kQueryReserved = "\n\t\r \"#$%&,/:;<=>?+@[\\]^`{|}";

// Applied in order, each over the whole text.
constexpr std::array<Replacement, 7> kNamedToNumeric = {{
    {"&amp;", "&"},
    {"&Omega;", "&#937;"},
    {"&deg;", "&#176;"},
    {"&Theta;", "&#952;"},
    {"&plusmn;", "&#177;"},
    {"&lt;", "&#60;"},
    {"&gt;", "&#62;"},
}};

// Applied in order; a reference that "&#38;" uncovers is not replaced again,
// since the replacements for "<" and ">" come before it.
constexpr std::array<Replacement, 11> kNumericToText = {{
    {"&#8201;", " "},
    {"&#178;", "^2"},
    {"&#179;", "^3"},
    {"&#956;", "u"},
    {"&#60;", "<"},
    {"&#62;", ">"},
    {"&#38;", "&"},
    {"&#8486;", "Ohm"},
    {"&#43;", "+"},
    {"&#8722;", "-"},
    {"&#215;", "x"},
}};

// Control characters as JSON writes them, in the order they are escaped.
constexpr std::array<Replacement, 5> kJsonControls = {{
    {"\n", "\\n"},
    {"\b", "\\b"},
    {"\f", "\\f"},
    {"\r", "\\r"},
    {"\t", "\\t"},
}};

// Takes the text by value and returns it, so callers can pass a moved string; each pair rewrites
// the result of the pairs before it.
template <std::size_t N>
std::string replaceInOrder(std::string text, const std::array<Replacement, N>& table) {
  for (const auto& [from, to] : table) {
    boost::algorithm::replace_all(text, from, to);
  }
  return text;
}

// Gives the value of one hexadecimal digit in either case, or -1. Callers test for -1, except
// xmlEscapeSeqToInt, which only receives digits the regex accepted.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Built once on first use and shared by both xmlUnescape passes; it matches numeric references
// only, not named ones.
const boost::regex& numericReference() {
  static const boost::regex pattern("&#x[0-9a-fA-F]+;|&#[0-9]+;");
  return pattern;
}

// The value of one numeric reference ("&#x…;" or "&#…;"), saturated at the
// largest signed 32-bit number.
std::int32_t xmlEscapeSeqToInt(std::string_view reference) {
  // Skips "&#x" or "&#" and the closing ";": "&#x41;" leaves "41" and gives 65, and "&#65;" leaves
  // "65".
  const bool hex = reference.size() > 2 && reference[2] == 'x';
  const std::string_view digits = reference.substr(hex ? 3 : 2, reference.size() - (hex ? 4 : 3));
  const std::int64_t base = hex ? 16 : 10;
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * base + hexDigit(c);
    // Checked after each digit, so the 64-bit sum never overflows. A saturated value lies beyond
    // 0x10FFFF, so appendUtf8 writes nothing for it.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      return std::numeric_limits<std::int32_t>::max();
    }
  }
  return static_cast<std::int32_t>(value);
}

bool isSurrogate(std::int64_t value) {
  // Subtracting first and comparing unsigned covers 0xD800 to 0xDFFF in one test, because values
  // below 0xD800 wrap to large numbers.
  return static_cast<std::uint32_t>(value - 0xD800) <= 2047;
}

// UTF-8 of a code point; nothing beyond the last code point of Unicode.
void appendUtf8(std::string& out, std::int64_t value) {
  // Negative values and values past 0x10FFFF are dropped, so the reference that gave them vanishes
  // from the output.
  if (value < 0 || value > 0x10FFFF) return;
  const auto v = static_cast<std::uint32_t>(value);
  // Writes one to four bytes depending on the range: 233 (0xE9) gives 0xC3 0xA9.
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (v >> 18)));
    out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

using MatchIterator = boost::sregex_iterator;

// A view into the searched string, valid only while that string lives.
std::string_view matchedText(const boost::smatch& match) {
  return {&*match[0].first, static_cast<std::size_t>(match.length(0))};
}

// Decodes every reference; a surrogate is decoded only together with a
// directly following second surrogate.
std::string decodeReferences(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // `copied` marks the end of the input already moved to out; text between matches is copied as it
  // is.
  auto copied = text.cbegin();
  const MatchIterator end;
  for (MatchIterator it(text.cbegin(), text.cend(), numericReference()); it != end; ++it) {
    const boost::smatch& first = *it;
    out.append(copied, first[0].first);
    copied = first[0].second;
    const std::int64_t value = xmlEscapeSeqToInt(matchedText(first));
    if (!isSurrogate(value)) {
      appendUtf8(out, value);
      continue;
    }
    // A surrogate looks one match ahead; when no match is left, the reference is kept as text.
    MatchIterator next = std::next(it);
    if (next == end) {
      out.append(first[0].first, first[0].second);
      continue;
    }
    const boost::smatch& second = *next;
    const std::int64_t following = xmlEscapeSeqToInt(matchedText(second));
    // True only when no byte separates the two references.
    const bool adjacent = second[0].first == first[0].second;
    if (adjacent && isSurrogate(following)) {
      // Combines the pair into one code point: 55357 and 56832 give 56685568 + 56832 - 56613888 =
      // 128512.
      appendUtf8(out, value * 1024 + following - 56613888);
    } else if (isSurrogate(following)) {
      // Two surrogates with text between them stay as text, together with that text.
      out.append(first[0].first, second[0].second);
    } else {
      // The lone surrogate stays as text, and the following reference is still decoded.
      out.append(first[0].first, second[0].first);
      appendUtf8(out, following);
    }
    // Both matches are consumed here, so the loop's increment moves past the second one.
    copied = second[0].second;
    it = next;
  }
  out.append(copied, text.cend());
  return out;
}

// References to control characters and surrogates stay visible as text.
std::string escapeInvisibleReferences(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto copied = text.cbegin();
  for (MatchIterator it(text.cbegin(), text.cend(), numericReference()), end; it != end; ++it) {
    const boost::smatch& match = *it;
    out.append(copied, match[0].first);
    const std::int64_t value = xmlEscapeSeqToInt(matchedText(match));
    // Only the "&" changes: "&#55357;" left by decodeReferences becomes "&amp;#55357;", while
    // "&#65;" is copied unchanged and not decoded a second time.
    if (value < 32 || isSurrogate(value)) out += "&amp;";
    else out.push_back('&');
    out.append(std::next(match[0].first), match[0].second);
    copied = match[0].second;
  }
  out.append(copied, text.cend());
  return out;
}

// The length of the reference that starts at `at`, or 0 when none does.
std::size_t referenceLengthAt(const std::string& text, std::size_t at) {
  static const boost::regex reference("&#x[0-9a-fA-F]+;|&#[0-9]+;|&amp;|&lt;|&gt;|&quot;|&apos;");
  boost::smatch match;
  // match_continuous anchors the match at `at`, so a reference that starts later is ignored.
  if (!boost::regex_search(text.cbegin() + static_cast<std::ptrdiff_t>(at), text.cend(), match,
                           reference, boost::match_continuous)) {
    return 0;
  }
  return static_cast<std::size_t>(match.length(0));
}

}  // namespace

std::string linkToQuery(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Every other byte, including bytes from 0x80 up, is copied as it is.
    if (kQueryReserved.find(c) == std::string_view::npos) {
      out.push_back(c);
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out.push_back('%');
    // Writes the byte as upper-case hex: a space (32) gives "%20".
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

std::string queryToLink(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two hex digits, in either case, after "%"; a lone or trailing "%" is copied.
    const bool encoded = text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
                         hexDigit(text[i + 2]) >= 0;
    if (!encoded) {
      out.push_back(text[i]);
      continue;
    }
    out.push_back(static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
    i += 2;
  }
  return out;
}

std::string entityNameToNumber(const std::string& text) {
  return replaceInOrder(text, kNamedToNumeric);
}

std::string entityNumberToTxt(const std::string& text) {
  return replaceInOrder(text, kNumericToText);
}

void escapeStringForJson(std::string& text) {
  // Backslashes are doubled before any later step adds its own, so the added ones are not doubled
  // again.
  boost::algorithm::replace_all(text, "\\", "\\\\");
  boost::algorithm::replace_all(text, "\"", "\\\"");
  text = replaceInOrder(std::move(text), kJsonControls);
  // Compiled on every call: this runs rarely and keeps no shared state.
  const boost::regex quoteReference("&((#0*34)|(#x0*22)|(quot));", boost::regex::icase);
  // Puts a backslash before each reference to a double quote, in any case and with leading zeros,
  // so "&quot;" becomes "\&quot;" and reads as an escaped quote once an XML reader decodes it.
  text = boost::regex_replace(text, quoteReference, "\\\\$&");
  // Runs last, so every quote, including those escaped above, becomes a reference: a"b ends as
  // a\&#0034;b, which decodes to the JSON text a\"b.
  boost::algorithm::replace_all(text, "\"", "&#0034;");
}

void xmlEscapeCritical(std::string& text) {
  // The lookahead leaves an "&" alone where it already starts "&gt;", "&lt;", "&amp;", "&quot;" or
  // a numeric reference.
  static const boost::regex bareAmpersand("&(?![gl]t;|amp;|quot;|#[0-9]+;|#x[0-9a-fA-F]+;)");
  text = boost::regex_replace(text, bareAmpersand, "&amp;");
  // Runs after the "&" step, so the "&" of these new references is not escaped again.
  boost::algorithm::replace_all(text, "<", "&lt;");
  boost::algorithm::replace_all(text, ">", "&gt;");
}

void xmlEscapeUtf8Critical(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    char reference[8];
    // Bytes 128 to 255 always give three digits, so "&#255;" and its terminator fit in 8 bytes. A
    // two-byte UTF-8 character becomes two references.
    std::snprintf(reference, sizeof reference, "&#%03d;", byte);
    out += reference;
  }
  text = std::move(out);
}

// Decoding comes first, so the second pass checks only the references that remain in the decoded
// text.
void xmlUnescape(std::string& text) { text = escapeInvisibleReferences(decodeReferences(text)); }

std::string xmlUnescapeCopy(std::string text) {
  xmlUnescape(text);
  return text;
}

void truncateXmlSafe(std::string& text, std::size_t maxBytes) {
  // Nothing changes when the text already fits. A maxBytes of 0 clears the text, which also keeps
  // maxBytes - 1 below from wrapping.
  if (maxBytes >= text.size()) return;
  if (maxBytes == 0) {
    text.clear();
    return;
  }
  // Only the last "&" inside the kept bytes can start a reference that the cut would split. For
  // "a&amp;b" with 3, the "&" at 1 starts 5 bytes ending at 6, so the text becomes "a".
  const std::size_t ampersand = text.rfind('&', maxBytes - 1);
  if (ampersand != std::string::npos) {
    const std::size_t length = referenceLengthAt(text, ampersand);
    if (length != 0 && ampersand + length > maxBytes) {
      text.resize(ampersand);
      return;
    }
  }
  // With no reference split, truncateUtf8Safe alone decides the final length.
  truncateUtf8Safe(text, maxBytes);
}

}  // namespace vexil
