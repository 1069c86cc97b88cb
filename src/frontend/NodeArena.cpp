#include "frontend/NodeArena.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

#include "foundation/LargeBuffer.hpp"

namespace vexil {

namespace {

// Bytes a node takes with its control block and owner handle, and bytes of
// source text per node, both rounded a little in favour of fewer blocks.
constexpr std::size_t kBytesPerNode = 192;
constexpr std::size_t kSourceBytesPerNode = 4;
constexpr std::size_t kMinBlockSize = std::size_t{4} << 10;
constexpr std::size_t kLargeBlockSize = std::size_t{2} << 20;
// Holds the parser takes at a time.
constexpr std::size_t kHoldBatch = 4096;

// Large blocks that parses have finished with, for the next parse to reuse.
// Compilations run concurrently, so it is locked; it keeps at most
// kMaxPooledBlocks, so an idle process pins at most 32 MiB for it, enough for
// the whole tree of a program of about 20,000 statements.
class LargeBlockPool {
 public:
  static constexpr std::size_t kMaxPooledBlocks = 16;

  // Never destroyed: an arena may die on any thread, even during exit.
  static LargeBlockPool& instance() {
    static LargeBlockPool* const pool = new LargeBlockPool;
    return *pool;
  }

  void* take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (count_ > 0) return blocks_[--count_];
    }
    return allocateFresh();
  }

  void give(void* block) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (count_ < kMaxPooledBlocks) {
        blocks_[count_++] = block;
        return;
      }
    }
    unmapLargeBlock(block, kLargeBlockSize);
  }

 private:
  // Advised for huge pages: a big program makes a million nodes, and touching
  // their memory page by page costs more than building them. Mapped from the
  // system, so that the blocks a compilation lets go of while it evaluates
  // a long program leave its memory at once.
  static void* allocateFresh() { return mapLargeBlock(kLargeBlockSize); }

  std::mutex mutex_;
  std::array<void*, kMaxPooledBlocks> blocks_{};
  std::size_t count_ = 0;
};

std::size_t roundUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

NodeArena* NodeArena::create(std::size_t sourceBytes) { return new NodeArena(sourceBytes); }

NodeArena::NodeArena(std::size_t sourceBytes) : nextBlockSize_(firstBlockSize(sourceBytes)) {}

NodeArena::~NodeArena() {
  for (const auto& [memory, block] : blocks_) releaseBlock(memory, block.size);
}

void* NodeArena::acquireBlock(std::size_t size) {
  if (size != kLargeBlockSize) {
    void* memory = std::aligned_alloc(alignof(std::max_align_t), size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  void* memory = LargeBlockPool::instance().take();
  ++largeBlocks_;
  return memory;
}

void NodeArena::releaseBlock(void* memory, std::size_t size) {
  if (size != kLargeBlockSize) {
    std::free(memory);
  } else if (largeBlocks_ > LargeBlockPool::kMaxPooledBlocks) {
    // The tree of a long program: its statements are let go one by one while
    // the compilation goes on, and pooled blocks would stay in its memory,
    // unused, until it ends.
    unmapLargeBlock(memory, kLargeBlockSize);
  } else {
    LargeBlockPool::instance().give(memory);
  }
}

// A one-line program costs a few kilobytes rather than a large block; later
// blocks double up to the large size.
std::size_t NodeArena::firstBlockSize(std::size_t sourceBytes) {
  const std::size_t estimate = sourceBytes / kSourceBytesPerNode * kBytesPerNode;
  std::size_t size = kMinBlockSize;
  while (size < estimate && size < kLargeBlockSize) size *= 2;
  return size;
}

void* NodeArena::allocateControlBlock(std::size_t bytes, std::size_t alignment) {
  if (slotBytes_ == 0) {
    alignment = std::max(alignment, alignof(Expression::Ptr));
    controlBlockBytes_ = bytes;
    ownerBytes_ = roundUp(sizeof(Expression::Ptr), alignment);
    slotBytes_ = ownerBytes_ + roundUp(bytes, alignment);
  } else if (bytes != controlBlockBytes_) {
    throw std::logic_error("the node arena holds nodes of one type only");
  }
  if (credits_ == 0) {
    holds_.fetch_add(kHoldBatch, std::memory_order_relaxed);
    credits_ = kHoldBatch;
  }
  char* slot = newSlot();
  --credits_;
  new (slot) Expression::Ptr();
  newestSlot_ = slot;
  return slot + ownerBytes_;
}

Expression::Ptr& NodeArena::ownerOfNewest(const Expression* node) {
  const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(node) - newestSlot_);
  // Written once: concurrent parses then only read the line that holds it.
  if (nodeOffset_.load(std::memory_order_relaxed) != offset) {
    nodeOffset_.store(offset, std::memory_order_relaxed);
  }
  return *reinterpret_cast<Expression::Ptr*>(newestSlot_);
}

char* NodeArena::newSlot() {
  if (current_ == blocks_.end() || current_->second.used + slotBytes_ > current_->second.size) {
    addBlock();
  }
  Block& block = current_->second;
  char* slot = current_->first + block.used;
  block.used += slotBytes_;
  ++block.live;
  return slot;
}

void NodeArena::addBlock() {
  const std::size_t size = nextBlockSize_;
  void* memory = acquireBlock(size);
  Blocks::iterator added;
  try {
    added = blocks_.emplace(static_cast<char*>(memory), Block{size, 0, 0}).first;
  } catch (...) {
    releaseBlock(memory, size);
    throw;
  }
  const Blocks::iterator previous = std::exchange(current_, added);
  if (previous != blocks_.end()) releaseIfEmpty(previous);
  if (nextBlockSize_ < kLargeBlockSize) nextBlockSize_ *= 2;
}

NodeArena::Blocks::iterator NodeArena::blockHolding(const void* at) {
  // The last block that starts at or below the address.
  auto block = blocks_.upper_bound(static_cast<char*>(const_cast<void*>(at)));
  return std::prev(block);
}

void NodeArena::releaseIfEmpty(Blocks::iterator block) {
  if (sweeping_ || block->second.live != 0) return;
  if (block == current_) {
    if (!parserDone_) return;
    current_ = blocks_.end();
  }
  releaseBlock(block->first, block->second.size);
  blocks_.erase(block);
}

void NodeArena::controlBlockFreed(const void* at) {
  const Blocks::iterator block = blockHolding(at);
  --block->second.live;
  releaseIfEmpty(block);
  // Last: the arena may die here.
  dropHolds(1);
}

void NodeArena::releaseAllOwners() {
  // Freeing a node may free others through their parents, but never a slot:
  // the parser's hold keeps the arena alive, and blocks stay until the sweep
  // is done.
  sweeping_ = true;
  for (const auto& [memory, block] : blocks_) {
    for (std::size_t offset = 0; offset < block.used; offset += slotBytes_) {
      reinterpret_cast<Expression::Ptr*>(memory + offset)->reset();
    }
  }
  sweeping_ = false;
  for (auto block = blocks_.begin(); block != blocks_.end();) releaseIfEmpty(block++);
}

void NodeArena::releaseParserHold() {
  parserDone_ = true;
  if (current_ != blocks_.end()) releaseIfEmpty(current_);
  const std::size_t unused = credits_;
  credits_ = 0;
  dropHolds(unused + 1);
}

void NodeArena::dropHolds(std::size_t count) {
  if (holds_.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
}

}  // namespace vexil
