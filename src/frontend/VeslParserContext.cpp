#include "frontend/VeslParserContext.hpp"

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "foundation/Logging.hpp"
// The scanner's header needs the parser's value type under its generic name.
#include "frontend/VeslParser.hpp"
#define YYSTYPE VESL_STYPE
#include "frontend/VeslScanner.hpp"

namespace vexil {

// Bump allocation of the nodes of one parse in large blocks advised for huge
// pages: a big program makes a million nodes, and touching their memory page by
// page costs more than building them. Nothing is returned before the arena dies
// with the last node that lives in it.
class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() {
    for (void* block : blocks_) std::free(block);
  }

  void* allocate(std::size_t bytes, std::size_t alignment) {
    std::size_t offset = (used_ + alignment - 1) / alignment * alignment;
    if (blocks_.empty() || offset + bytes > kBlockSize) {
      addBlock();
      offset = 0;
    }
    used_ = offset + bytes;
    return static_cast<char*>(blocks_.back()) + offset;
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{2} << 20;

  void addBlock() {
    void* block = std::aligned_alloc(kBlockSize, kBlockSize);
    if (block == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    (void)madvise(block, kBlockSize, MADV_HUGEPAGE);
#endif
    blocks_.push_back(block);
    used_ = 0;
  }

  std::vector<void*> blocks_;
  std::size_t used_ = 0;
};

namespace {

// Places a node and its shared-pointer bookkeeping in the arena and keeps the
// arena alive for as long as the node lives.
template <typename T>
struct ArenaAllocator {
  using value_type = T;

  explicit ArenaAllocator(std::shared_ptr<NodeArena> owner) : arena(std::move(owner)) {}
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>& other) : arena(other.arena) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(arena->allocate(count * sizeof(T), alignof(T)));
  }
  void deallocate(T*, std::size_t) {}

  template <typename U>
  bool operator==(const ArenaAllocator<U>& other) const {
    return arena == other.arena;
  }

  std::shared_ptr<NodeArena> arena;
};

}  // namespace

VeslParserContext::~VeslParserContext() = default;

const std::shared_ptr<NodeArena>& VeslParserContext::nodeArena() {
  if (!arena_) arena_ = std::make_shared<NodeArena>();
  return arena_;
}

Expression* VeslParserContext::newNode(EOperationType type) {
  return adoptNode(std::allocate_shared<Expression>(ArenaAllocator<Expression>(nodeArena()), type));
}

Expression* VeslParserContext::newNode(const Expression& copyOf) {
  return adoptNode(
      std::allocate_shared<Expression>(ArenaAllocator<Expression>(nodeArena()), copyOf));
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
  arena_.reset();
}

Expression* VeslParserContext::adoptNode(Expression::Ptr node) {
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

Expression::Ptr VeslParserContext::handOverRoot(Expression* root) {
  Expression::Ptr owned = shareNode(root);
  releaseNodes();
  return owned;
}

void VeslParserContext::releaseNodes() {
  // Swap first: freeing nodes must not touch the store being cleared.
  std::vector<Expression::Ptr> nodes;
  nodes.swap(nodes_);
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
  const std::string_view input = text.substr(0, text.find('\0'));
  if (input.size() > kMaxInputSize) return outcome;
  ScannerSession session(this);
  if (!session.created()) return outcome;
  outcome.scannerCreated = true;
  Expression* root = nullptr;
  try {
    // Programs make about one node per four bytes of text. Reserving address
    // space is cheap; growing by copying would touch every page twice.
    nodes_.reserve(input.size() / 4);
    session.setInput(input);
    outcome.status = vesl_parse(this, &root, session.scanner());
  } catch (const std::exception& failure) {
    // Exhausted memory or a scanner failure ends this parse, not the process.
    raiseError(failure.what());
    setSyntaxError();
  }
  if (!syntaxError_) outcome.root = handOverRoot(root);
  releaseNodes();
  // The nodes keep their memory alive; the context need not.
  arena_.reset();
  return outcome;
}

}  // namespace vexil
