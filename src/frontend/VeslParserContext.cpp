#include "frontend/VeslParserContext.hpp"

#include <sys/mman.h>

#include <climits>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "foundation/Logging.hpp"
// The scanner's header needs the parser's value type under its generic name.
#include "frontend/VeslParser.hpp"
#define YYSTYPE VESL_STYPE
#include "frontend/VeslScanner.hpp"

namespace vexil {

// Bump allocation of the nodes of one parse. The first block is sized from the
// input, so that a one-line program costs a few kilobytes rather than a large
// block; later blocks double up to 2 MiB. Only those large blocks are advised
// for huge pages: a big program makes a million nodes, and touching their
// memory page by page costs more than building them. Nothing is returned before
// the arena dies with the last node that lives in it.
class NodeArena {
 public:
  // Bytes a node takes with its shared-pointer bookkeeping, and nodes per byte
  // of source text, both rounded up a little.
  static constexpr std::size_t kBytesPerNode = 256;
  static constexpr std::size_t kSourceBytesPerNode = 4;
  static constexpr std::size_t kMinBlockSize = std::size_t{4} << 10;
  static constexpr std::size_t kHugeBlockSize = std::size_t{2} << 20;

  explicit NodeArena(std::size_t sourceBytes)
      : nextBlockSize_(firstBlockSize(sourceBytes)) {}
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena() {
    for (void* block : blocks_) std::free(block);
  }

  static std::size_t firstBlockSize(std::size_t sourceBytes) {
    const std::size_t estimate = sourceBytes / kSourceBytesPerNode * kBytesPerNode;
    std::size_t size = kMinBlockSize;
    while (size < estimate && size < kHugeBlockSize) size *= 2;
    return size;
  }

  void* allocate(std::size_t bytes, std::size_t alignment) {
    std::size_t offset = (used_ + alignment - 1) / alignment * alignment;
    if (blocks_.empty() || offset + bytes > blockSize_) {
      addBlock(bytes + alignment);
      offset = 0;
    }
    used_ = offset + bytes;
    return static_cast<char*>(blocks_.back()) + offset;
  }

  std::size_t reservedBytes() const { return reserved_; }

 private:
  void addBlock(std::size_t atLeast) {
    std::size_t size = nextBlockSize_;
    while (size < atLeast) size *= 2;
    void* block = size >= kHugeBlockSize ? std::aligned_alloc(kHugeBlockSize, size)
                                         : std::aligned_alloc(alignof(std::max_align_t), size);
    if (block == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size >= kHugeBlockSize) (void)madvise(block, size, MADV_HUGEPAGE);
#endif
    blocks_.push_back(block);
    blockSize_ = size;
    reserved_ += size;
    used_ = 0;
    if (nextBlockSize_ < kHugeBlockSize) nextBlockSize_ *= 2;
  }

  std::vector<void*> blocks_;
  std::size_t blockSize_ = 0;
  std::size_t nextBlockSize_;
  std::size_t used_ = 0;
  std::size_t reserved_ = 0;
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
  if (!arena_) arena_ = std::make_shared<NodeArena>(sourceBytes_);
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
  // Refused before anything reads the text: an over-long text must never pass
  // for an empty program.
  if (text.size() > kMaxInputSize) {
    raiseError("source text of " + std::to_string(text.size()) +
               " bytes is too large, the most the parser accepts is " +
               std::to_string(kMaxInputSize) + " bytes");
    setSyntaxError();
    return outcome;
  }
  const std::string_view input = text.substr(0, text.find('\0'));
  sourceBytes_ = input.size();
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
