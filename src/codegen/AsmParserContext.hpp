#pragma once
// State shared by the assembler-text scanner and parser across the lines of
// one text: comment and optimisation flags, line number and program counter,
// the labels defined so far, the texts the scanner copied for the parser, and
// the receiver of diagnostics.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace vexil {

class AsmParserContext {
 public:
  using ErrorCallback = std::function<void(std::int32_t line, const std::string& text)>;

  // A label's address and name; two labels are equal when their names are.
  struct Label {
    std::int32_t address = 0;
    std::string name;
    bool operator==(const Label& other) const { return name == other.name; }
  };

  void setErrorCallback(ErrorCallback callback) { errorCallback_ = std::move(callback); }
  // Hands the text with the current line number to the callback (logged as a
  // warning when there is none).
  void raiseError(const std::string& text);

  // Inside a line comment or a block comment; one never opens inside the other.
  bool isComment() const { return lineComment_ || blockComment_; }
  bool isLineComment() const { return lineComment_; }
  void startLineComment();
  void endLineComment();
  void startBlockComment();
  void endBlockComment();

  void disableOpt() { optimize_ = false; }
  void enableOpt() { optimize_ = true; }
  bool doOpt() const { return optimize_; }

  bool hadSyntaxError() const { return syntaxError_; }
  void setSyntaxError() { syntaxError_ = true; }
  // Line number back to 1, comment and error flags cleared; the optimisation
  // flag, the program counter and the defined labels stay.
  void clearSyntaxError();

  std::int32_t currentLineNumber() const { return lineNumber_; }
  void incrementLineNumber() { ++lineNumber_; }
  std::int32_t programCounter() const { return programCounter_; }
  void incrementProgramCounter() { ++programCounter_; }

  // A copy of the text that lives until `cleanStringCopies`.
  const char* trackedStringCopy(const char* text);
  void cleanStringCopies() { stringCopies_.clear(); }

  void addLabel(const std::string& name) { definedLabels_.insert(name); }
  bool hasLabel(const std::string& name) const { return definedLabels_.count(name) != 0; }

 private:
  bool lineComment_ = false;
  bool blockComment_ = false;
  bool syntaxError_ = false;
  bool optimize_ = true;
  std::int32_t lineNumber_ = 0;
  std::int32_t programCounter_ = 0;
  ErrorCallback errorCallback_;
  std::vector<std::unique_ptr<char[]>> stringCopies_;
  std::unordered_set<std::string> definedLabels_;
};

}  // namespace vexil
