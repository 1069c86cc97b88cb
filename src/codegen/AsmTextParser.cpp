/*
 * Parses assembler text one line at a time, with a fresh reentrant scanner and parser for each
 * line that all share one context. A statement line, or a line inside a line comment, becomes an
 * AsmExpression that carries the text after its "//" and the context's optimisation flag at that
 * line. A guard advances the line number after every line. The scanner's string copies are freed
 * only once the whole text is done.
 */
#include "codegen/AsmTextParser.hpp"

#include <climits>

#include "codegen/AsmParser.hpp"
#include "codegen/Assembler.hpp"
#include "foundation/Logging.hpp"
// The scanner's interface names the parser's value type by its plain name.
#define YYSTYPE ASMSTYPE
#include "codegen/AsmScanner.hpp"
#undef YYSTYPE

namespace vexil {
namespace {

// Owns one reentrant scanner whose extra data is the context. It stays null when initialisation
// fails, and it is destroyed only if initialisation succeeded.
class ScannerHandle {
 public:
  explicit ScannerHandle(AsmParserContext* context) {
    if (asmlex_init_extra(context, &scanner_) != 0) scanner_ = nullptr;
  }
  ~ScannerHandle() {
    if (scanner_ != nullptr) asmlex_destroy(scanner_);
  }
  ScannerHandle(const ScannerHandle&) = delete;
  ScannerHandle& operator=(const ScannerHandle&) = delete;
  yyscan_t get() const { return scanner_; }

 private:
  yyscan_t scanner_ = nullptr;
};

}  // namespace

std::shared_ptr<AsmExpression> parseAsmLine(AsmParserContext& context, const std::string& line) {
  // Every line advances the line number, whatever its outcome.
  struct NextLine {
    AsmParserContext& context;
    ~NextLine() { context.incrementLineNumber(); }
  } nextLine{context};

  // The scanner takes the length as an int, so longer lines are refused before that cast.
  if (line.size() > static_cast<std::size_t>(INT_MAX) / 2) {
    context.raiseError("line too long");
    return nullptr;
  }
  ScannerHandle scanner(&context);
  if (scanner.get() == nullptr) {
    logging::detail::LogRecord(logging::Severity::error) << "Couldn't initialize asmParser\n";
    return nullptr;
  }
  asm_scan_bytes(line.data(), static_cast<int>(line.size()), scanner.get());
  std::shared_ptr<AsmExpression> statement;
  // A nonzero result means the parse failed. On success the statement can still be null, for
  // example for an empty line.
  if (asmparse(&context, &statement, scanner.get()) != 0) {
    logging::detail::LogRecord(logging::Severity::error) << "asmParser error\n";
    return nullptr;
  }
  return statement;
}

std::vector<std::string> splitAsmLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For example, "a\nb\n" gives "a", "b" and a final empty line, and an empty text gives one empty
  // line.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::string asmLineComment(const std::string& line) {
  // Only the first "//" counts, and the space after it is kept: "ld R1 // x // y" gives " x // y".
  const std::size_t start = line.find("//");
  return start == std::string::npos ? std::string() : line.substr(start + 2);
}

std::vector<std::shared_ptr<AsmExpression>> parseAsmStatements(
    AsmParserContext& context, const std::string& text,
    const std::function<void(const std::string& line)>& onLine) {
  std::vector<std::shared_ptr<AsmExpression>> result;
  for (const std::string& lineText : splitAsmLines(text)) {
    std::shared_ptr<AsmExpression> statement = parseAsmLine(context, lineText);
    if (statement) {
      if (onLine) onLine(lineText);
      statement->comment = asmLineComment(lineText);
      statement->disableOpt = !context.doOpt();
      result.push_back(std::move(statement));
    } else if (context.isLineComment()) {
      if (onLine) onLine(lineText);
      auto commentLine = std::make_shared<AsmExpression>();
      commentLine->command = Assembler::COMMENT;
      commentLine->comment = asmLineComment(lineText);
      context.incrementProgramCounter();
      result.push_back(std::move(commentLine));
    }
    // Closing the line comment here keeps it from carrying into the next line. A block comment
    // stays open across lines.
    context.endLineComment();
  }
  context.cleanStringCopies();
  return result;
}

}  // namespace vexil
