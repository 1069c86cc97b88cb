#include "frontend/NodeArena.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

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
    std::free(block);
  }

 private:
  // Advised for huge pages: a big program makes a million nodes, and touching
  // their memory page by page costs more than building them.
  static void* allocateFresh() {
    void* block = std::aligned_alloc(kLargeBlockSize, kLargeBlockSize);
    if (block == nullptr) throw std::bad_alloc();
    adviseLargeBuffer(block, kLargeBlockSize);
    return block;
  }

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
  for (const Block& block : blocks_) releaseBlock(block.memory, block.size);
}

void* NodeArena::acquireBlock(std::size_t size) {
  void* memory = size == kLargeBlockSize ? LargeBlockPool::instance().take()
                                         : std::aligned_alloc(alignof(std::max_align_t), size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void NodeArena::releaseBlock(void* memory, std::size_t size) {
  if (size == kLargeBlockSize) {
    LargeBlockPool::instance().give(memory);
  } else {
    std::free(memory);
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
  if (blocks_.empty() || blocks_.back().used + slotBytes_ > blocks_.back().size) addBlock();
  Block& block = blocks_.back();
  char* slot = block.memory + block.used;
  block.used += slotBytes_;
  return slot;
}

void NodeArena::addBlock() {
  const std::size_t size = nextBlockSize_;
  void* memory = acquireBlock(size);
  try {
    blocks_.push_back({static_cast<char*>(memory), size, 0});
  } catch (...) {
    releaseBlock(memory, size);
    throw;
  }
  if (nextBlockSize_ < kLargeBlockSize) nextBlockSize_ *= 2;
}

void NodeArena::releaseAllOwners() {
  // Freeing a node may free others through their parents, but never a slot:
  // the parser's hold keeps every block in place.
  for (const Block& block : blocks_) {
    for (std::size_t offset = 0; offset < block.used; offset += slotBytes_) {
      reinterpret_cast<Expression::Ptr*>(block.memory + offset)->reset();
    }
  }
}

void NodeArena::releaseParserHold() {
  const std::size_t unused = credits_;
  credits_ = 0;
  dropHolds(unused + 1);
}

void NodeArena::dropHolds(std::size_t count) {
  if (holds_.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
}

}  // namespace vexil
