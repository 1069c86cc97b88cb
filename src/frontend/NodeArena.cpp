#include "frontend/NodeArena.hpp"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/CompilationMemory.hpp"

namespace vexil {

namespace {

// Bytes of source text per node, rounded down a little in favour of fewer blocks.
constexpr std::size_t kSourceBytesPerNode = 4;
constexpr std::size_t kMinBlockSize = std::size_t{4} << 10;

constexpr std::size_t roundUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A slot whose node has died holds a zero where a live node's owner count is.
static_assert(std::is_standard_layout_v<Expression> && offsetof(Expression, owners) == 0);
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
constexpr std::size_t kSlotBytes = roundUp(sizeof(Expression), alignof(Expression));
// A node fills a cache line: blocks and their first slot start on one, so that
// reading a node costs one line, not two.
constexpr std::size_t kCacheLine = 64;
static_assert(kSlotBytes == kCacheLine);

bool slotLive(const void* slot) {
  std::uint32_t owners = 0;
  std::memcpy(&owners, slot, sizeof owners);
  return owners != 0;
}

void markSlotFree(void* slot) {
  constexpr std::uint32_t kNoOwner = 0;
  std::memcpy(slot, &kNoOwner, sizeof kNoOwner);
}

}  // namespace

struct NodeArena::Block {
  NodeArena* arena;
  Block* previous;
  Block* next;
  std::size_t size;
  std::size_t used;  // bytes from the start of the block, this header included
  std::size_t live;  // nodes alive in it
};

const std::size_t NodeArena::kFirstSlot = roundUp(sizeof(Block), kCacheLine);

NodeArena* NodeArena::create(std::size_t sourceBytes) { return new NodeArena(sourceBytes); }

NodeArena::NodeArena(std::size_t sourceBytes) : nextBlockSize_(firstBlockSize(sourceBytes)) {}

NodeArena::~NodeArena() = default;

// Every block is a mapping of the library's own (page aligned, so cache-line
// aligned too): from the C allocator the smaller ones would lie at the top of
// its heap, which goes back to the system between calls and faults in again
// on the next one. The thread keeps what it lets go of for its next parse.
void* NodeArena::acquireBlock(std::size_t size) {
  // The large ones are advised for huge pages: a big program makes a million
  // nodes, and touching their memory page by page costs more than building them.
  void* memory = takeLargeBlock(size);
  if (size == kHugePageBytes) ++largeBlocks_;
  return memory;
}

void NodeArena::releaseBlock(Block* block) {
  const std::size_t size = block->size;
  void* memory = block;
  if (size == kHugePageBytes && largeBlocks_ * kHugePageBytes > kKeptWhileCompilingBytes) {
    // The tree of a long program: its statements are let go one by one while
    // the compilation goes on, and kept blocks would stay in its memory,
    // unused, until it ends.
    giveLargeBlock(memory, kHugePageBytes, Keeping::Never);
  } else {
    // A tree the thread can keep whole serves its next parse.
    giveLargeBlock(memory, size);
  }
}

// A one-line program costs a few kilobytes rather than a large block; later
// blocks double up to the large size.
std::size_t NodeArena::firstBlockSize(std::size_t sourceBytes) {
  const std::size_t estimate = sourceBytes / kSourceBytesPerNode * kSlotBytes;
  std::size_t size = kMinBlockSize;
  while (size < estimate && size < kHugePageBytes) size *= 2;
  return size;
}

Expression* NodeArena::make(EOperationType type) {
  return placed(new (newSlot()) Expression(type));
}

Expression* NodeArena::make(const Expression& copyOf) {
  void* slot = newSlot();
  try {
    return placed(new (slot) Expression(copyOf));
  } catch (...) {
    slotUnused(slot);
    throw;
  }
}

Expression* NodeArena::placed(Expression* node) {
  const auto offset = reinterpret_cast<char*>(node) - reinterpret_cast<char*>(current_);
  node->owners.store(1, std::memory_order_relaxed);
  node->place = static_cast<std::uint32_t>(offset) | kHeldByParser;
  return node;
}

void NodeArena::slotUnused(void* slot) noexcept {
  markSlotFree(slot);
  --current_->live;
}

void* NodeArena::newSlot() {
  if (current_ == nullptr || current_->used + kSlotBytes > current_->size) addBlock();
  char* slot = reinterpret_cast<char*>(current_) + current_->used;
  current_->used += kSlotBytes;
  ++current_->live;
  return slot;
}

void NodeArena::addBlock() {
  const std::size_t size = nextBlockSize_;
  auto* block = new (acquireBlock(size)) Block{this, nullptr, first_, size, kFirstSlot, 0};
  if (first_ != nullptr) first_->previous = block;
  first_ = block;
  Block* const previous = std::exchange(current_, block);
  if (previous != nullptr) releaseIfEmpty(previous);
  if (nextBlockSize_ < kHugePageBytes) nextBlockSize_ *= 2;
}

void NodeArena::destroy(Expression* node) noexcept {
  char* slot = reinterpret_cast<char*>(node);
  Block* block = reinterpret_cast<Block*>(slot - (node->place & ~kHeldByParser));
  node->~Expression();
  markSlotFree(slot);
  block->arena->slotFreed(block);
}

void NodeArena::slotFreed(Block* block) noexcept {
  --block->live;
  releaseIfEmpty(block);
}

void NodeArena::releaseIfEmpty(Block* block) noexcept {
  if (sweeping_ || block->live != 0) return;
  if (block == current_) {
    if (!parserDone_) return;
    current_ = nullptr;
  }
  if (block->previous != nullptr) block->previous->next = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  if (first_ == block) first_ = block->next;
  releaseBlock(block);
  // Last: the arena may die here.
  if (parserDone_ && first_ == nullptr) delete this;
}

void NodeArena::releaseHeldNodes() {
  // Freeing a node may free others through their parents, but never a block:
  // the parser's hold keeps the arena alive, and blocks stay until the sweep
  // is done.
  sweeping_ = true;
  for (Block* block = first_; block != nullptr; block = block->next) {
    char* start = reinterpret_cast<char*>(block);
    for (std::size_t offset = kFirstSlot; offset < block->used; offset += kSlotBytes) {
      if (!slotLive(start + offset)) continue;
      auto* node = std::launder(reinterpret_cast<Expression*>(start + offset));
      if (!parserHolds(*node)) continue;
      endParserHold(*node);
      // The parser's count, dropped with the handle.
      Expression::Ptr::adopt(node).reset();
    }
  }
  sweeping_ = false;
  for (Block* block = first_; block != nullptr;) {
    Block* const next = block->next;
    releaseIfEmpty(block);
    block = next;
  }
}

void NodeArena::releaseParserHold() {
  parserDone_ = true;
  if (current_ != nullptr && current_->live == 0) {
    // The arena dies with this block if it is the last.
    releaseIfEmpty(current_);
    return;
  }
  if (first_ == nullptr) delete this;
}

}  // namespace vexil
