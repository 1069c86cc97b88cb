// The assembler-text scanner, grammar and statement builders, one line at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "codegen/Assembler.hpp"
#include "codegen/AsmExpression.hpp"
#include "codegen/AsmParser.hpp"
#include "codegen/AsmParserContext.hpp"
// The scanner header is read with YYSTYPE standing for ASMSTYPE, so its declarations use the
// parser's prefixed value type; the #undef keeps that mapping out of the rest of the file.
#define YYSTYPE ASMSTYPE
#include "codegen/AsmScanner.hpp"
#undef YYSTYPE

namespace vexil {
namespace {

// Feeds lines to the grammar through one context, as the assembler does, and
// keeps every diagnostic with its line.
class LineParser {
 public:
  // Each diagnostic is stored with its line number, and the syntax-error flag is set for every
  // one, scanner texts included. This is why the table test expects hadSyntaxError exactly when
  // any text was raised.
  LineParser() {
    context_.clearSyntaxError();
    context_.setErrorCallback([this](std::int32_t line, const std::string& text) {
      diagnostics.emplace_back(line, text);
      context_.setSyntaxError();
    });
  }

  // The statement of one line; null when the line held none or failed.
  std::shared_ptr<AsmExpression> parse(const std::string& line) {
    // A fresh scanner is built for each line, but the one context is passed as its extra data.
    // State that must outlive a line, such as an open block comment, the program counter and the
    // line number, therefore lives in the context.
    yyscan_t scanner = nullptr;
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros can only be used in
    // functions that return void.
    EXPECT_EQ(asmlex_init_extra(&context_, &scanner), 0);
    asm_scan_bytes(line.data(), static_cast<int>(line.size()), scanner);
    std::shared_ptr<AsmExpression> statement;
    // The parser may fill `statement` even when it fails. Returning null on a nonzero status is
    // what lets tests treat a failed line as yielding no statement.
    const int status = asmparse(&context_, &statement, scanner);
    asmlex_destroy(scanner);
    context_.incrementLineNumber();
    // Each call scans one line without its newline, so a "//" comment opened here has to be closed
    // explicitly. Block comments are left open and carry over to the next call.
    context_.endLineComment();
    return status == 0 ? statement : nullptr;
  }

  AsmParserContext& context() { return context_; }
  std::vector<std::pair<std::int32_t, std::string>> diagnostics;

 private:
  AsmParserContext context_;
};

void expectRegister(const AsmExpression& arg, int number) {
  EXPECT_EQ(arg.type, AsmOperationType::reg);
  EXPECT_EQ(arg.value, number);
}

void expectValue(const AsmExpression& arg, int number) {
  EXPECT_EQ(arg.type, AsmOperationType::value);
  EXPECT_EQ(arg.value, number);
}

void expectName(const AsmExpression& arg, const std::string& name) {
  EXPECT_EQ(arg.type, AsmOperationType::name);
  EXPECT_EQ(arg.name, name);
}

// The fifth line opens a block comment, the sixth is swallowed by it, and the seventh closes it.
// None of these lines raises a diagnostic or takes an address, so the program counter stays 0.
TEST(AsmParser, LinesWithoutStatement) {
  LineParser parser;
  for (const char* line : {"", "    \t", "// only a comment", "/* a block */", "  /* open",
                           "addi R1, R1, 1 still inside", "*/"}) {
    EXPECT_EQ(parser.parse(line), nullptr) << line;
  }
  EXPECT_TRUE(parser.diagnostics.empty());
  EXPECT_EQ(parser.context().programCounter(), 0);
}

// After "nop" the counter is 1. The label is recorded at address 1 without advancing the counter,
// and the following wwvf is the instruction at that address, which moves the counter to 2.
TEST(AsmParser, LabelAloneTakesTheAddressOfTheNextInstruction) {
  LineParser parser;
  parser.parse("nop");
  const auto label = parser.parse("loop:");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->command, Assembler::LABEL);
  EXPECT_EQ(label->label, "loop");
  EXPECT_EQ(label->labelAddress, 1);
  EXPECT_EQ(parser.context().programCounter(), 1);
  const auto next = parser.parse("wwvf");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->value, 1);
  EXPECT_EQ(parser.context().programCounter(), 2);
}

// The mark clears doOpt only for the line that carries it; parsing the next line sets it again.
TEST(AsmParser, LabelledInstructionWithOptimisationMark) {
  LineParser parser;
  const auto statement = parser.parse("loop: addi R1, R1, 1 #disableOpt");
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->type, AsmOperationType::cmd);
  EXPECT_EQ(statement->command, Assembler::ADDI);
  EXPECT_EQ(statement->label, "loop");
  EXPECT_EQ(statement->labelAddress, 0);
  ASSERT_EQ(statement->args.size(), 3u);
  expectRegister(*statement->args[0], 1);
  expectRegister(*statement->args[1], 1);
  expectValue(*statement->args[2], 1);
  EXPECT_FALSE(parser.context().doOpt());
  parser.parse("nop");
  EXPECT_TRUE(parser.context().doOpt());
}

// Mnemonics match in either letter case, and a jump target is kept as a name operand.
TEST(AsmParser, JumpTargetIsANameInAnyLetterCase) {
  LineParser parser;
  for (const char* line : {"jmp done", "JMP done"}) {
    const auto statement = parser.parse(line);
    ASSERT_TRUE(statement) << line;
    EXPECT_EQ(statement->command, Assembler::JMP);
    ASSERT_EQ(statement->args.size(), 1u);
    expectName(*statement->args[0], "done");
  }
}

// Both 0xFFFFFFFF and 4294967295 fill all 32 bits and read back as -1, and R007 reads as register
// 7. "R1a" and "r_2" are not registers because more text follows the register form. The quoted
// text keeps its quotes and escapes.
TEST(AsmParser, NumbersRegistersAndNames) {
  LineParser parser;
  const auto statement =
      parser.parse("addi r5, R007, 0xFFFFFFFF, +7, -3, 4294967295, R1a, r_2, \"a, \\\"b\"");
  ASSERT_TRUE(statement);
  ASSERT_EQ(statement->args.size(), 9u);
  expectRegister(*statement->args[0], 5);
  expectRegister(*statement->args[1], 7);
  expectValue(*statement->args[2], -1);
  expectValue(*statement->args[3], 7);
  expectValue(*statement->args[4], -3);
  expectValue(*statement->args[5], -1);
  expectName(*statement->args[6], "R1a");
  expectName(*statement->args[7], "r_2");
  expectName(*statement->args[8], "\"a, \\\"b\"");
  EXPECT_TRUE(parser.diagnostics.empty());
}

// Each of the three numbers lies outside 32 bits; -2147483649 is one below the smallest int32.
// Each raises its own report, yet the statement is still built, and the hex one is stored as 0.
TEST(AsmParser, NumbersWiderThanAWordAreReported) {
  LineParser parser;
  const auto statement = parser.parse("addi R1, 0x100000000, 4294967296, -2147483649");
  ASSERT_TRUE(statement);
  ASSERT_EQ(statement->args.size(), 4u);
  expectValue(*statement->args[1], 0);
  ASSERT_EQ(parser.diagnostics.size(), 3u);
  EXPECT_EQ(parser.diagnostics[0].second, "number out of range: 0x100000000");
}

// Inside a block comment "//" does not open a line comment. The third line closes the block and
// then parses its nop.
TEST(AsmParser, BlockCommentSpanningLines) {
  LineParser parser;
  EXPECT_EQ(parser.parse("/* start"), nullptr);
  EXPECT_EQ(parser.parse("addi R1, R1, 1 // not a line comment end"), nullptr);
  const auto statement = parser.parse("end */ nop");
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->command, Assembler::NOP);
  EXPECT_TRUE(parser.diagnostics.empty());
}

// Text after "placeholder #" becomes the node with surrounding blanks trimmed, and the line is
// built as an EMPTY command.
TEST(AsmParser, PlaceholderLines) {
  LineParser parser;
  const auto plain = parser.parse("placeholder #  {\"type\": 2}  ");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->command, Assembler::EMPTY);
  EXPECT_EQ(plain->node, "{\"type\": 2}");
  // Recognised even inside a line comment.
  const auto commented = parser.parse("// placeholder # {}");
  ASSERT_TRUE(commented);
  EXPECT_EQ(commented->node, "{}");
  // Each placeholder takes one address, so two of them bring the counter to 2.
  EXPECT_EQ(parser.context().programCounter(), 2);
  EXPECT_TRUE(parser.diagnostics.empty());

  // The node's JSON may hold further marks, for example in a waveform name.
  const auto twoMarks = parser.parse("placeholder # {\"w\": \"a#b\"}");
  ASSERT_TRUE(twoMarks);
  EXPECT_EQ(twoMarks->node, "{\"w\": \"a#b\"}");
  EXPECT_TRUE(parser.diagnostics.empty());
}

struct LineDiagnostics {
  const char* line;
  bool yieldsStatement;
  std::vector<const char*> texts;
};

// Each row gives a line, whether a statement comes back, and the diagnostic texts in order. An
// unexpected token or character still yields a statement. A two-byte non-ASCII sequence is
// reported once per byte, but inside a line comment it is not reported at all. With an uppercase
// X, "0X10" is not a hex number and leaves a STRING token after the 0.
const LineDiagnostics kLineDiagnostics[] = {
    {"foo R1", true, {"unknown command: foo"}},
    {"addi R1,, R2",
     false,
     {"syntax error, unexpected ',', expecting REGISTER or STRING or NUMBER"}},
    {"R1:", false, {"syntax error, unexpected REGISTER, expecting end of file"}},
    {"5", false, {"syntax error, unexpected NUMBER, expecting end of file"}},
    {"addi R1 R2", false, {"syntax error, unexpected REGISTER, expecting end of file"}},
    {"nop #disableOpt #disableOpt",
     false,
     {"syntax error, unexpected DISABLE_OPT, expecting end of file"}},
    {"a: b: nop",
     false,
     {"unknown command: b", "syntax error, unexpected ':', expecting end of file"}},
    {"nop */", true, {"unexpected token '*/'"}},
    {"nop .", true, {"Unexpected character"}},
    {"nop \xc3\xa9", true, {"Unexpected character", "Unexpected character"}},
    {"nop // \xc3\xa9 #", true, {}},
    {"placeholder  #", true, {"Unexpected character", "unknown command: placeholder"}},
    {"jmp 0X10", false, {"syntax error, unexpected STRING, expecting end of file"}},
};

class AsmParserDiagnostics : public ::testing::TestWithParam<LineDiagnostics> {};

TEST_P(AsmParserDiagnostics, RaisesTheTextsAtTheLine) {
  const LineDiagnostics& expected = GetParam();
  LineParser parser;
  parser.parse("nop");
  const auto statement = parser.parse(expected.line);
  EXPECT_EQ(statement != nullptr, expected.yieldsStatement);
  ASSERT_EQ(parser.diagnostics.size(), expected.texts.size());
  for (std::size_t i = 0; i < expected.texts.size(); ++i) {
    EXPECT_EQ(parser.diagnostics[i].first, 2);
    EXPECT_EQ(parser.diagnostics[i].second, expected.texts[i]);
  }
  EXPECT_EQ(parser.context().hadSyntaxError(), !expected.texts.empty());
}

INSTANTIATE_TEST_SUITE_P(Lines, AsmParserDiagnostics, ::testing::ValuesIn(kLineDiagnostics));

TEST(AsmParser, RepeatedLabelIsReportedAndStillCarried) {
  LineParser parser;
  parser.parse("loop: nop");
  const auto again = parser.parse("loop: wwvf");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->label, "loop");
  EXPECT_EQ(again->labelAddress, 1);
  ASSERT_EQ(parser.diagnostics.size(), 1u);
  EXPECT_EQ(parser.diagnostics[0],
            std::make_pair(2, std::string("label loop defined multiple times")));
}

// Even a line that fails to parse takes an address and advances the line number.
TEST(AsmParser, FailedLineStillAdvancesTheProgramCounter) {
  LineParser parser;
  EXPECT_EQ(parser.parse("addi R1 R2"), nullptr);
  EXPECT_EQ(parser.context().programCounter(), 1);
  EXPECT_EQ(parser.context().currentLineNumber(), 2);
}

TEST(AsmExpression, DebugText) {
  LineParser parser;
  const auto statement = parser.parse("brz R3, L1");
  ASSERT_TRUE(statement);
  EXPECT_EQ(str(*statement), "brz (cmd)\n  R3 (reg)\n  L1 (name)\n");
  // A type value outside the enum prints as "?".
  EXPECT_EQ(str(static_cast<AsmOperationType>(9)), "?");
  EXPECT_EQ(createName(""), nullptr);
}

}  // namespace
}  // namespace vexil
