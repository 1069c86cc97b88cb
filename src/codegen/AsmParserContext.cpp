/*
 * Implements the parser context's diagnostics, its two comment flags and its string copies. The
 * scanner sets and clears the flags as it meets comment markers, and the copied texts stay alive
 * until the caller clears them.
 */
#include "codegen/AsmParserContext.hpp"

#include <cstring>

#include "foundation/Logging.hpp"

namespace vexil {

void AsmParserContext::raiseError(const std::string& text) {
  if (errorCallback_) {
    errorCallback_(lineNumber_, text);
    return;
  }
  logging::detail::LogRecord(logging::Severity::warning)
      << "Line " << lineNumber_ << ": Warning not tracked: " << text;
}

void AsmParserContext::startLineComment() {
  if (!blockComment_) lineComment_ = true;
}

void AsmParserContext::endLineComment() {
  if (!blockComment_) lineComment_ = false;
}

void AsmParserContext::startBlockComment() {
  if (!lineComment_) blockComment_ = true;
}

void AsmParserContext::endBlockComment() {
  if (!lineComment_) blockComment_ = false;
}

void AsmParserContext::clearSyntaxError() {
  lineNumber_ = 1;
  lineComment_ = blockComment_ = syntaxError_ = false;
}

// The terminator is copied too. Each copy is its own heap array, so when the vector grows only the
// owning pointers move, and pointers handed out earlier stay valid.
const char* AsmParserContext::trackedStringCopy(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(size);
  std::memcpy(copy.get(), text, size);
  stringCopies_.push_back(std::move(copy));
  return stringCopies_.back().get();
}

}  // namespace vexil
