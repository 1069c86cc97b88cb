#include <sstream>

#include "compiler/Compiler.hpp"

#include "builtins/CustomFunctions.hpp"

namespace vexil {

namespace {

// The report's names of the message kinds, indexed by CompilerMessageType.
constexpr const char* kMessageTypeNames[] = {"Compiler Error", "Warning", "Info"};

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
  for (const CompilerMessage& message : messages) {
    if (message.line == line && message.text == stored) return;
  }
  messages.push_back({type, line, std::move(stored)});
}

void Compiler::errorMessage(const std::string& text, int line) {
  compilerMessage(CompilerMessage::Error, line < 0 ? currentLine : line, text);
  errorFlag = true;
}

void Compiler::warningMessage(const std::string& text, int line) {
  compilerMessage(CompilerMessage::Warning, line < 0 ? currentLine : line, text);
}

void Compiler::infoMessage(const std::string& text, int line) {
  compilerMessage(CompilerMessage::Info, line < 0 ? currentLine : line, text);
}

void Compiler::parserMessage(int line, const std::string& text) {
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
