/*
 * Records compiler messages without repeats and formats them for the report. The error, warning
 * and info helpers replace a negative line with `currentLine` and pass the message to
 * `compilerMessage`. `compilerMessage` drops one trailing newline and skips any message whose line
 * and text were already recorded. The set of keys is rebuilt from `messages` whenever its size
 * differs from the count last indexed. `errorMessage` raises the error flag and count even for a
 * repeat, and `parserMessage` marks a syntax error in the parser context.
 */
#include <sstream>

#include "compiler/Compiler.hpp"

#include "builtins/CustomFunctions.hpp"

namespace vexil {

namespace {

// The report's names of the message kinds, indexed by CompilerMessageType.
constexpr const char* kMessageTypeNames[] = {"Compiler Error", "Warning", "Info"};

std::string messageKey(int line, const std::string& text) {
  return std::to_string(line) + '\n' + text;
}

}  // namespace

std::string CompilerMessage::str(bool hideLine) const {
  std::ostringstream text;
  if (type >= Error && type <= Info) text << kMessageTypeNames[type];
  if (hideLine || line <= 0) {
    text << ": ";
  } else {
    text << " (line: " << line << "): ";
  }
  text << this->text;
  return text.str();
}

void Compiler::compilerMessage(CompilerMessage::CompilerMessageType type, int line,
                               const std::string& text) {
  std::string stored = text;
  if (!stored.empty() && stored.back() == '\n') stored.pop_back();
  // A program can report many messages; find repeats through a set, not a
  // scan. `messages` is public: when it was changed behind the set's back,
  // rebuild the set from it first.
  if (indexedMessages_ != messages.size()) {
    reportedMessages_.clear();
    for (const CompilerMessage& message : messages) {
      reportedMessages_.insert(messageKey(message.line, message.text));
    }
  }
  // The type is not part of the key, so an error and a warning with the same line and text count
  // as one message.
  if (!reportedMessages_.insert(messageKey(line, stored)).second) {
    // The count is updated even for a repeat, so that a set rebuilt on this call is not rebuilt
    // again.
    indexedMessages_ = messages.size();
    return;
  }
  messages.push_back({type, line, std::move(stored)});
  indexedMessages_ = messages.size();
}

void Compiler::errorMessage(const std::string& text, int line) {
  compilerMessage(CompilerMessage::Error, line < 0 ? currentLine : line, text);
  errorFlag = true;
  ++errorCount;
}

void Compiler::warningMessage(const std::string& text, int line) {
  compilerMessage(CompilerMessage::Warning, line < 0 ? currentLine : line, text);
}

void Compiler::infoMessage(const std::string& text, int line) {
  compilerMessage(CompilerMessage::Info, line < 0 ? currentLine : line, text);
}

void Compiler::parserMessage(int line, const std::string& text) {
  // The line is passed as given, so a negative line is stored and printed without one.
  compilerMessage(CompilerMessage::Error, line, text);
  parserContext.setSyntaxError();
}

const std::vector<NodeMapItem>& Compiler::getNodeAccessList() const {
  return customFunctions->getNodeAccessList();
}

const Compiler::NodeToModeMap& Compiler::getNodeToModeMap() const {
  return customFunctions->getNodeToModeMap();
}

void Compiler::errorAtNode(const std::string& text, const NodePtr& node) {
  errorMessage(text, node && node->line >= 0 ? node->line : currentLine);
}

}  // namespace vexil
