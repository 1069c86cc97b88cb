#include "frontend/VeslParserContext.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "foundation/Logging.hpp"
#include "frontend/NodeArena.hpp"
// The scanner's header needs the parser's value type under its generic name.
#include "frontend/VeslParser.hpp"
#define YYSTYPE VESL_STYPE
#include "frontend/VeslScanner.hpp"

namespace vexil {

VeslParserContext::~VeslParserContext() { releaseNodes(); }

NodeArena& VeslParserContext::nodeArena() {
  if (arena_ == nullptr) arena_ = NodeArena::create(sourceBytes_);
  return *arena_;
}

Expression* VeslParserContext::newNode(EOperationType type) {
  return adoptNode(nodeArena().make(type));
}

Expression* VeslParserContext::newNode(const Expression& copyOf) {
  return adoptNode(nodeArena().make(copyOf));
}

Expression* VeslParserContext::adoptNode(Expression* node) {
  ++madeNodes_;
  ++heldNodes_;
  return node;
}

Expression::Ptr VeslParserContext::attachNode(Expression* node) {
  if (node == nullptr) return nullptr;
  if (!NodeArena::parserHolds(*node)) return Expression::Ptr::share(node);
  NodeArena::endParserHold(*node);
  --heldNodes_;
  return Expression::Ptr::adopt(node);
}

void VeslParserContext::discardNode(Expression* node) {
  if (node == nullptr || !NodeArena::parserHolds(*node)) return;
  NodeArena::endParserHold(*node);
  --heldNodes_;
  Expression::Ptr::adopt(node).reset();
}

Expression::Ptr VeslParserContext::handOverRoot(Expression* root) {
  Expression::Ptr owned = attachNode(root);
  releaseNodes();
  return owned;
}

ExpressionText VeslParserContext::internText(std::string_view text) {
  return texts_.intern(text);
}

void VeslParserContext::releaseNodes() {
  madeNodes_ = 0;
  // The texts stay with their nodes; the table goes with the parse.
  texts_.clear();
  if (arena_ == nullptr) return;
  // Clear the context's state first: freeing nodes must not find it half done.
  NodeArena* arena = std::exchange(arena_, nullptr);
  if (std::exchange(heldNodes_, 0) != 0) arena->releaseHeldNodes();
  arena->releaseParserHold();
}

void VeslParserContext::setErrorCallback(ErrorCallback callback) {
  errorCallback_ = std::move(callback);
}

void VeslParserContext::raiseError(const std::string& message) {
  if (errorCallback_) {
    errorCallback_(lineNumber_, message);
    return;
  }
  logging::detail::LogRecord(logging::Severity::warning)
      << "Line " << lineNumber_ << ": Warning not tracked: " << message;
}

// At most one of the two flags is ever set, so ending one comment leaves the
// other as it was.
void VeslParserContext::startLineComment() {
  if (!inBlockComment_) inLineComment_ = true;
}

void VeslParserContext::endLineComment() { inLineComment_ = false; }

void VeslParserContext::startBlockComment() {
  if (!inLineComment_) inBlockComment_ = true;
}

void VeslParserContext::endBlockComment() { inBlockComment_ = false; }

void VeslParserContext::reset() {
  inLineComment_ = false;
  inBlockComment_ = false;
  syntaxError_ = false;
  lineNumber_ = 1;
  releaseNodes();
}

namespace {

// Owns a scanner and its input buffer for one parse.
class ScannerSession {
 public:
  explicit ScannerSession(VeslParserContext* context) {
    if (vesl_lex_init_extra(context, &scanner_) != 0) scanner_ = nullptr;
  }
  ~ScannerSession() {
    if (buffer_ != nullptr) vesl__delete_buffer(buffer_, scanner_);
    if (scanner_ != nullptr) vesl_lex_destroy(scanner_);
  }
  ScannerSession(const ScannerSession&) = delete;
  ScannerSession& operator=(const ScannerSession&) = delete;

  bool created() const { return scanner_ != nullptr; }
  yyscan_t scanner() const { return scanner_; }
  void setInput(std::string_view input) {
    buffer_ = vesl__scan_bytes(input.data(), static_cast<int>(input.size()), scanner_);
  }

 private:
  yyscan_t scanner_ = nullptr;
  YY_BUFFER_STATE buffer_ = nullptr;
};

// The scanner keeps positions in `int`; leave room for its two end bytes.
constexpr std::size_t kMaxInputSize = static_cast<std::size_t>(INT_MAX) - 2;

}  // namespace

VeslParserContext::ParseOutcome VeslParserContext::parse(std::string_view text) {
  reset();
  ParseOutcome outcome;
  // Refused before anything reads the text: an over-long text must never pass
  // for an empty program.
  if (text.size() > kMaxInputSize) {
    raiseError("source text of " + std::to_string(text.size()) +
               " bytes is too large, the most the parser accepts is " +
               std::to_string(kMaxInputSize) + " bytes");
    setSyntaxError();
    return outcome;
  }
  // The scanner would end the text at a NUL byte and drop the rest unseen.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    lineNumber_ += static_cast<std::int32_t>(std::count(text.begin(), text.begin() + nul, '\n'));
    raiseError("Unexpected NUL character");
    setSyntaxError();
    return outcome;
  }
  sourceBytes_ = text.size();
  ScannerSession session(this);
  if (!session.created()) return outcome;
  outcome.scannerCreated = true;
  Expression* root = nullptr;
  try {
    session.setInput(text);
    outcome.status = vesl_parse(this, &root, session.scanner());
  } catch (const std::exception& failure) {
    // Exhausted memory or a scanner failure ends this parse, not the process.
    raiseError(failure.what());
    setSyntaxError();
  }
  if (!syntaxError_) outcome.root = handOverRoot(root);
  // The nodes keep their memory alive; the context need not.
  releaseNodes();
  return outcome;
}

}  // namespace vexil
