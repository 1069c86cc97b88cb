#pragma once
// The state that the scanner, the parser and the tree builders share during
// one parse: comment flags, the current source line, the syntax-error flag,
// the receiver of scanner and parser messages, and the nodes built so far.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frontend/Expression.hpp"
#include "frontend/TextInternTable.hpp"

namespace vexil {

class NodeArena;

class VeslParserContext {
 public:
  using ErrorCallback = std::function<void(std::int32_t line, const std::string& message)>;

  VeslParserContext() = default;
  VeslParserContext(const VeslParserContext&) = delete;
  VeslParserContext& operator=(const VeslParserContext&) = delete;
  ~VeslParserContext();

  void setErrorCallback(ErrorCallback callback);
  // Hands the message to the callback with the current line; without one it is
  // logged as a warning. Leaves the syntax-error flag alone.
  void raiseError(const std::string& message);

  // Comments are flags, not scanner modes: the scanner matches tokens inside
  // comments too and asks here whether to deliver them. A line comment and a
  // block comment never open inside each other.
  bool isComment() const { return inLineComment_ || inBlockComment_; }
  bool inLineComment() const { return inLineComment_; }
  bool inBlockComment() const { return inBlockComment_; }
  void startLineComment();
  void endLineComment();
  void startBlockComment();
  void endBlockComment();

  std::int32_t currentLineNumber() const { return lineNumber_; }
  void incrementLineNumber() { ++lineNumber_; }

  bool hadSyntaxError() const { return syntaxError_; }
  void setSyntaxError() { syntaxError_ = true; }

  // Clears the flags, sets the line to 1 and drops the nodes of an earlier
  // parse; the callback stays.
  void reset();

  // Nodes made by the builders are owned here until they are hung into a
  // parent or the root is handed out, so a parse that stops at a syntax error
  // leaves nothing behind.
  Expression* newNode(EOperationType type);
  Expression* newNode(const Expression& copyOf);
  // The handle a parent keeps of `node` (empty for null): it takes the
  // context's count over if the context still holds the node, else it adds one.
  // `node` must have been made by this context.
  Expression::Ptr attachNode(Expression* node);
  // Lets go of a node made by this context: it is freed now unless a parent
  // holds it.
  void discardNode(Expression* node);
  // The owning handle of the root; the context lets go of every node, and the
  // ones not reachable from the root are freed.
  Expression::Ptr handOverRoot(Expression* root);
  // The text for a node: the one made earlier in this parse when it is the
  // same, so that a name used again and again is kept once.
  ExpressionText internText(std::string_view text);
  // Nodes made since the last reset or hand-over.
  std::size_t ownedNodeCount() const { return madeNodes_; }

  struct ParseOutcome {
    bool scannerCreated = false;  // false: the scanner could not be set up
    int status = 0;               // 0 accepted, 1 syntax error, 2 stack limit reached
    Expression::Ptr root;         // empty for an empty program or after any error
  };
  // Resets the context, scans and parses `text` up to its first NUL byte and
  // returns the tree. A text longer than the scanner can address is refused
  // with an error, whatever it holds. Errors arrive through the callback; after one (from the
  // scanner or the parser) `hadSyntaxError` is true and no tree is returned.
  ParseOutcome parse(std::string_view text);

 private:
  // Counts a node just made, which the context holds.
  Expression* adoptNode(Expression* node);
  void releaseNodes();
  NodeArena& nodeArena();

  bool inLineComment_ = false;
  bool inBlockComment_ = false;
  bool syntaxError_ = false;
  std::int32_t lineNumber_ = 1;
  ErrorCallback errorCallback_;
  // Memory of the nodes of the current parse, made with its first node; it
  // lives as long as the context or any of them needs it.
  NodeArena* arena_ = nullptr;
  std::size_t madeNodes_ = 0;
  // Nodes whose handle the context still keeps.
  std::size_t heldNodes_ = 0;
  // Length of the text being parsed; sizes the first block of the arena.
  std::size_t sourceBytes_ = 0;

  // The texts of the current parse's nodes, each once.
  TextInternTable texts_;
};

}  // namespace vexil
