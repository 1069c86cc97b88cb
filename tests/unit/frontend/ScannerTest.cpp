// Token rules of the scanner: longest match, first-rule tie-break, number
// conversions, literals, comments as flags, line counting and its messages.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "frontend/VeslParserContext.hpp"
// The scanner's header needs the parser's value type under its generic name.
#include "frontend/VeslParser.hpp"
// Defined after the parser header has declared VESL_STYPE and before the scanner header that
// refers to the generic name, so this order of the three lines must stay.
#define YYSTYPE VESL_STYPE
#include "frontend/VeslScanner.hpp"

namespace vexil {
namespace {

// One token as the test records it; line is the context's line count read just after the token was
// returned, so it reflects every line feed consumed up to and including that token.
struct Token {
  int code;
  // Filled only for IDENTIFIER and STRING_LITERAL; every other token keeps the empty string.
  std::string text;  // identifier or literal text
  // Set only for CONSTANT; every other token keeps 0.0, which is why render prints a number only
  // for constants.
  double number;     // constant value
  int line;
};

// One diagnostic the scanner passed to the context's error callback, with the line it gave.
struct Message {
  int line;
  std::string text;
};

// Everything one scan produces; the scanner keeps going after a diagnostic, so tokens and messages
// are both filled for faulty input.
struct Scan {
  std::vector<Token> tokens;
  std::vector<Message> messages;
  bool syntaxError = false;
};

// Runs the reentrant scanner over the whole text with a fresh context as its extra data and
// collects tokens until the end code 0, then frees the buffer before the scanner that owns it and
// reads the syntax-error flag last.
Scan scan(const std::string& source) {
  Scan result;
  VeslParserContext context;
  // The callback captures result by reference; this works because context, and with it the
  // callback, lives only inside this call.
  context.setErrorCallback([&result](std::int32_t line, const std::string& message) {
    result.messages.push_back({line, message});
  });
  yyscan_t scanner = nullptr;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return from the function and are only
  // usable in functions returning void.
  EXPECT_EQ(vesl_lex_init_extra(&context, &scanner), 0);
  YY_BUFFER_STATE buffer = vesl__scan_string(source.c_str(), scanner);
  VESL_STYPE value{};
  for (int code = vesl_lex(&value, scanner); code != 0; code = vesl_lex(&value, scanner)) {
    Token token{code, "", 0.0, context.currentLineNumber()};
    // The text is copied at once, before the next vesl_lex call can reuse what value.text points
    // to.
    if (code == IDENTIFIER || code == STRING_LITERAL) token.text = value.text;
    if (code == CONSTANT) token.number = value.number;
    result.tokens.push_back(token);
  }
  vesl__delete_buffer(buffer, scanner);
  vesl_lex_destroy(scanner);
  // Read after the loop, so an error anywhere in the text is reported even though scanning
  // continued past it.
  result.syntaxError = context.hadSyntaxError();
  return result;
}

// Integral values as integers, others in their shortest round-trip form.
std::string renderNumber(double value) {
  // Whole values below 1e18 print through long long, giving "100000" for 1e5 instead of an
  // exponent form; the bound keeps the cast inside long long's range, and infinities fail it and
  // reach to_chars.
  if (value == std::floor(value) && std::fabs(value) < 1e18) {
    return std::to_string(static_cast<long long>(value));
  }
  char text[64];
  // Plain to_chars picks the shorter of fixed and exponent form, so 0.0025 stays "0.0025" and 2^64
  // prints as its twenty digits "18446744073709551616".
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// A compact picture of a token stream: identifiers and literals by text,
// constants by value, everything else by code.
std::string render(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    if (!out.empty()) out += ' ';
    // Codes below 256 are single-character tokens returned as their own byte and shown quoted;
    // named tokens have higher codes and appear as "#code", which pins their numeric values in the
    // tables below.
    switch (token.code) {
      case IDENTIFIER: out += "id:" + token.text; break;
      case STRING_LITERAL: out += "str:" + token.text; break;
      case CONSTANT: out += "num:" + renderNumber(token.number); break;
      default:
        if (token.code < 256) {
          out += std::string("'") + static_cast<char>(token.code) + "'";
        } else {
          out += "#" + std::to_string(token.code);
        }
    }
  }
  return out;
}

struct TokenCase {
  const char* source;
  const char* expected;
};

class ScannerTokens : public ::testing::TestWithParam<TokenCase> {};

// Each case must produce exactly the expected rendering and no diagnostic.
TEST_P(ScannerTokens, CutsTextIntoTokens) {
  const Scan result = scan(GetParam().source);
  EXPECT_EQ(render(result.tokens), GetParam().expected) << "source: " << GetParam().source;
  // The streamed text is evaluated only when the expectation fails, that is when the vector has a
  // first element.
  EXPECT_TRUE(result.messages.empty()) << result.messages.front().text;
}

// The longest match decides each cut: "1e" lacks exponent digits, so it is "1" then identifier
// "e"; "1..2" is "1." then ".2"; "010" is decimal ten; "-3" is a minus token followed by 3.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ScannerTokens,
    ::testing::Values(TokenCase{"1e5", "num:100000"}, TokenCase{"1e", "num:1 id:e"},
                      TokenCase{"1.", "num:1"}, TokenCase{".5", "num:0.5"},
                      TokenCase{"1..2", "num:1 num:0.2"}, TokenCase{"1.2.3", "num:1.2 num:0.3"},
                      TokenCase{"2.5e-3", "num:0.0025"}, TokenCase{"0x", "num:0 id:x"},
                      TokenCase{"0b2", "num:0 id:b2"}, TokenCase{"0xFFFFFFFF", "num:4294967295"},
                      TokenCase{"0X1f", "num:31"}, TokenCase{"0b101", "num:5"},
                      TokenCase{"0B11", "num:3"}, TokenCase{"010", "num:10"},
                      TokenCase{"0", "num:0"}, TokenCase{"2147483647", "num:2147483647"},
                      TokenCase{"-3", "'-' num:3"}));

// Integer literals too wide for 32 bits keep their exact value rather than
// wrapping around.
INSTANTIATE_TEST_SUITE_P(
    WideIntegers, ScannerTokens,
    ::testing::Values(
        TokenCase{"2147483648", "num:2147483648"}, TokenCase{"4294967296", "num:4294967296"},
        TokenCase{"0099999999999", "num:99999999999"}, TokenCase{"0x100000000", "num:4294967296"},
        TokenCase{"0x0000000012", "num:18"}, TokenCase{"0xFFFFFFFFFFFFF", "num:4503599627370495"},
        TokenCase{"0b1111111111111111111111111111111111111111111111111111111111111111",
                  "num:18446744073709551616"}));

// Keywords match only as whole words, so "repeat1" and "iff" are identifiers; L opens a wide
// literal only when a quote follows it directly, and identifiers accept multi-byte UTF-8
// sequences.
INSTANTIATE_TEST_SUITE_P(
    Words, ScannerTokens,
    ::testing::Values(
        TokenCase{"const cvar string var void wave", "#281 #282 #283 #284 #285 #286"},
        TokenCase{"break case continue default do else", "#296 #287 #295 #288 #293 #290"},
        TokenCase{"for if repeat return switch while", "#294 #289 #298 #297 #291 #292"},
        TokenCase{"repeat1 Repeat iff _x", "id:repeat1 id:Repeat id:iff id:_x"},
        TokenCase{"L", "id:L"}, TokenCase{"fooL'x'", "id:fooL str:'x'"},
        TokenCase{"L'x' L\"y\"", "str:L'x' str:L\"y\""},
        TokenCase{"caf\xC3\xA9 \xC3\xA9t\xC3\xA9", "id:caf\xC3\xA9 id:\xC3\xA9t\xC3\xA9"},
        TokenCase{"\xE2\x82\xAC\xF0\x9F\x98\x80", "id:\xE2\x82\xAC\xF0\x9F\x98\x80"},
        TokenCase{"a.b", "id:a '.' id:b"}));

// A literal's text keeps its quotes and escape sequences as written, and two adjacent literals
// stay two tokens.
INSTANTIATE_TEST_SUITE_P(Literals, ScannerTokens,
                         ::testing::Values(TokenCase{"\"\"", "str:\"\""},
                                           TokenCase{"\"a\\\"b\"", "str:\"a\\\"b\""},
                                           TokenCase{"'ab' \"c'd\"", "str:'ab' str:\"c'd\""},
                                           TokenCase{"\"a\\nb\"", "str:\"a\\nb\""},
                                           TokenCase{"\"x\"\"y\"", "str:\"x\" str:\"y\""}));

// Longest match cuts "a+++b" into "++" then "+", and ">>>=" into ">>" then ">=".
INSTANTIATE_TEST_SUITE_P(
    Operators, ScannerTokens,
    ::testing::Values(
        TokenCase{">>= <<= += -= *= /= %= &= ^= |=",
                  "#277 #276 #274 #275 #271 #272 #273 #278 #279 #280"},
        TokenCase{">> << ++ -- && || <= >= == !=",
                  "#264 #263 #261 #262 #269 #270 #265 #266 #267 #268"},
        TokenCase{";{},:=()[].&!~-+* /%<>^|?",
                  "';' '{' '}' ',' ':' '=' '(' ')' '[' ']' '.' '&' '!' '~' '-' '+' '*' '/' '%' "
                  "'<' '>' '^' '|' '?'"},
        TokenCase{"a+++b", "id:a #261 '+' id:b"}, TokenCase{">>>=", "#264 #266"},
        TokenCase{"x<<=1", "id:x #276 num:1"}));

// Block comments do not nest and a lone carriage return ends a line comment; an unclosed comment
// silently swallows the rest of the text.
INSTANTIATE_TEST_SUITE_P(
    Comments, ScannerTokens,
    ::testing::Values(TokenCase{"a // b c\nd", "id:a id:d"},
                      TokenCase{"a /* b\n c */ d", "id:a id:d"},
                      // A literal inside a block comment hides the comment's end.
                      TokenCase{"/* \"*/\" */ x", "id:x"}, TokenCase{"// a /* b\nc", "id:c"},
                      TokenCase{"/* // */ c", "id:c"}, TokenCase{"// x\rc", "id:c"},
                      TokenCase{"/* unterminated", ""}, TokenCase{"// unterminated", ""},
                      TokenCase{"", ""}, TokenCase{"/**/ /* */", ""},
                      // Bad bytes and literal openers inside comments are dropped silently.
                      TokenCase{"/* # $ @ ` ' 0b2 */ y", "id:y"},
                      TokenCase{"// \" unclosed\nz", "id:z"}, TokenCase{"/* /* */ k", "id:k"}));

TEST(Scanner, CountsLineFeedsOnlyAndInsideBlockComments) {
  const Scan result = scan("a\nb\r\nc\rd /* \n\n */ e");
  ASSERT_EQ(result.tokens.size(), 5u);
  const std::vector<int> lines = {1, 2, 3, 3, 5};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(result.tokens[i].line, lines[i]) << "token " << i;
  }
}

TEST(Scanner, CarriageReturnEndsLineCommentWithoutCountingALine) {
  const Scan result = scan("// c\r\nx");
  ASSERT_EQ(render(result.tokens), "id:x");
  EXPECT_EQ(result.tokens[0].line, 2);
}

// A source with its rendered tokens and the expected (line, text) diagnostics in order.
struct MessageCase {
  const char* source;
  const char* tokens;
  std::vector<std::pair<int, std::string>> messages;
};

class ScannerMessages : public ::testing::TestWithParam<MessageCase> {};

// After each diagnostic the scanner skips the offending byte and carries on with the rest of the
// text.
TEST_P(ScannerMessages, ReportsAndGoesOn) {
  const Scan result = scan(GetParam().source);
  EXPECT_EQ(render(result.tokens), GetParam().tokens);
  std::vector<std::pair<int, std::string>> messages;
  for (const Message& message : result.messages) messages.emplace_back(message.line, message.text);
  EXPECT_EQ(messages, GetParam().messages);
}

const std::pair<int, std::string> kUnexpected{1, "Unexpected character"};

// An unclosed quote is reported as one bad byte and scanning restarts right after it, so "\"\\\"a"
// yields three messages for the quote, backslash and quote, then id:a; a lone UTF-8 lead byte such
// as 0xC3 is likewise rejected on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerMessages,
    ::testing::Values(
        MessageCase{"''", "", {kUnexpected, kUnexpected}},
        MessageCase{"\"abc d\nx", "id:abc id:d id:x", {kUnexpected}},
        MessageCase{"*/", "", {{1, "unexpected token '*/'"}}},
        MessageCase{"a **/", "id:a '*'", {{1, "unexpected token '*/'"}}},
        MessageCase{"\xC3"
                    "a",
                    "id:a",
                    {kUnexpected}},
        MessageCase{
            "# $ @ ` \x7F", "", {kUnexpected, kUnexpected, kUnexpected, kUnexpected, kUnexpected}},
        MessageCase{"\x80\xC1\xF5\xFF", "", {kUnexpected, kUnexpected, kUnexpected, kUnexpected}},
        MessageCase{"\x01 x", "id:x", {kUnexpected}},
        MessageCase{"x\n\n#", "id:x", {{3, "Unexpected character"}}},
        // A quote escaped inside an unclosed literal opens none either.
        MessageCase{"\"\\\"a", "id:a", {kUnexpected, kUnexpected, kUnexpected}},
        MessageCase{"L\"x", "id:L id:x", {kUnexpected}},
        MessageCase{"'\\'x", "id:x", {kUnexpected, kUnexpected, kUnexpected}},
        // An unclosed literal of one kind leaves the other kind alone, and the
        // next line starts afresh.
        MessageCase{"\"\\'a' L'b' x", "str:'a' str:L'b' id:x", {kUnexpected, kUnexpected}},
        MessageCase{"'\\\"a\" x", "str:\"a\" id:x", {kUnexpected, kUnexpected}},
        MessageCase{"\"\\\"\n\"a\"", "str:\"a\"", {kUnexpected, kUnexpected, kUnexpected}}));

// Every quote of such a line starts a literal that runs to the line's end
// without closing; the line must still be read once, not once per quote.
TEST(Scanner, LineOfUnclosedQuotesIsScannedInOnePass) {
  // Large enough that rescanning the line once per quote would take far longer than one pass.
  constexpr int kRepeats = 100000;
  // Each unit is copied into a std::string so that unit.size() counts its bytes: 2, 2 and 4.
  for (const std::string unit : {"\"\\", "'\\", "\"\\'\\"}) {
    std::string line;
    for (int i = 0; i < kRepeats; ++i) line += unit;
    // The copy inside the line comment must produce nothing; only the copy after x produces
    // messages, e.g. 4 × 100000 for the third unit.
    const Scan result = scan("// " + line + "\nx " + line);
    EXPECT_EQ(render(result.tokens), "id:x") << unit;
    // One message for every byte of the line outside the comment.
    EXPECT_EQ(result.messages.size(), unit.size() * kRepeats) << unit;
  }
}

TEST(Scanner, BinaryLiteralBeyondSixtyFourBitsIsACompileError) {
  // A one followed by 64 zeros is 2^64, which needs 65 bits.
  const std::string wide = "0b1" + std::string(64, '0');
  const Scan result = scan("x = " + wide + ";");
  ASSERT_EQ(result.messages.size(), 1u);
  EXPECT_EQ(result.messages[0].text, "value " + wide + " is out of range for 64 bits");
  // The range error marks the compilation as failed while the constant is passed on as 0.
  EXPECT_TRUE(result.syntaxError);
  // The token stream goes on so that the parser sees the whole program.
  EXPECT_EQ(render(result.tokens), "id:x '=' num:0 ';'");
}

TEST(Scanner, BinaryLiteralWithLeadingZerosFitsWhenItsValueDoes) {
  // Eighty leading zeros do not count against the 64-bit limit; only the value 3 must fit.
  const Scan result = scan("0b" + std::string(80, '0') + "11");
  EXPECT_EQ(render(result.tokens), "num:3");
  EXPECT_TRUE(result.messages.empty());
}

TEST(Scanner, HugeIntegerLiteralsBecomeInfinite) {
  // Decimal and hexadecimal literals past the double range, and 1e999, become infinity without any
  // message, unlike the binary literal above.
  const Scan result = scan(std::string(400, '9') + " 0x" + std::string(300, 'F') + " 1e999");
  ASSERT_EQ(result.tokens.size(), 3u);
  for (const Token& token : result.tokens) EXPECT_TRUE(std::isinf(token.number));
  EXPECT_TRUE(result.messages.empty());
}

TEST(Scanner, TokenTextPointsIntoTheInput) {
  // Each identifier's text is valid until the next token is asked for.
  const Scan result = scan("alpha beta_2 \"lit eral\"");
  // This rendering can match only because scan copies each text before requesting the next token.
  EXPECT_EQ(render(result.tokens), "id:alpha id:beta_2 str:\"lit eral\"");
}

}  // namespace
}  // namespace vexil
