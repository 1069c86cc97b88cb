#pragma once
// The memory of the syntax tree of one parse. Only the parser context uses it.
//
// Every node is made with std::allocate_shared, so its control block and the
// node itself sit in one allocation. The arena places each such allocation in
// a slot of its own, preceded by the handle through which the parser owns the
// node until it hangs the node into the tree: the parser then moves that handle
// into the parent instead of copying a shared pointer, and it can find the
// handle from the node alone because every slot holds the same type.
//
// The arena lives while the parser makes nodes in it or any of its nodes is
// alive; the last of them deletes it. Its large blocks go back to a small
// process-wide pool, so that the next parse finds memory whose pages are
// already mapped instead of fresh pages the kernel must clear first.

#include <atomic>
#include <cstddef>
#include <vector>

#include "frontend/Expression.hpp"

namespace vexil {

class NodeArena {
 public:
  // A new arena, held by the parser until releaseParserHold. The first block
  // is sized from the length of the text to parse.
  static NodeArena* create(std::size_t sourceBytes);

  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Storage for the control block of a new node, in a new slot whose owner
  // handle is empty. Every call must ask for the same size.
  void* allocateControlBlock(std::size_t bytes, std::size_t alignment);
  // The control block of a node is gone; the arena dies with the last one once
  // the parser has let go.
  void controlBlockFreed() { dropHolds(1); }

  // The owner handle of the slot handed out last; `node` is the node made in
  // it, which fixes where nodes sit in their slots.
  Expression::Ptr& ownerOfNewest(const Expression* node);
  // The owner handle of a node made in any arena.
  static Expression::Ptr& ownerOf(const Expression* node) {
    char* place = reinterpret_cast<char*>(const_cast<Expression*>(node));
    return *reinterpret_cast<Expression::Ptr*>(place - nodeOffset_.load(std::memory_order_relaxed));
  }

  // Empties every owner handle that still holds its node.
  void releaseAllOwners();
  // The parser makes no more nodes here; the arena may die with its last node
  // from now on, even at once. Call after releaseAllOwners.
  void releaseParserHold();

 private:
  struct Block {
    char* memory;
    std::size_t size;
    std::size_t used;
  };

  explicit NodeArena(std::size_t sourceBytes);
  ~NodeArena();

  static std::size_t firstBlockSize(std::size_t sourceBytes);
  // Large blocks come from and go back to the pool, smaller ones to the heap.
  static void* acquireBlock(std::size_t size);
  static void releaseBlock(void* memory, std::size_t size);
  char* newSlot();
  void addBlock();
  void dropHolds(std::size_t count);

  std::vector<Block> blocks_;
  std::size_t nextBlockSize_;
  // Slot layout, fixed by the first allocation.
  std::size_t controlBlockBytes_ = 0;
  std::size_t ownerBytes_ = 0;
  std::size_t slotBytes_ = 0;
  // Distance from a slot's owner handle to the node in it: the same in every
  // arena, as every slot holds the same type. Atomic only because concurrent
  // parses all write it.
  static inline std::atomic<std::size_t> nodeOffset_{0};
  char* newestSlot_ = nullptr;

  // Live control blocks, plus one for the parser, plus `credits_`: the parser
  // takes holds in batches so that making a node costs no atomic operation,
  // and returns the unused ones when it lets go.
  std::atomic<std::size_t> holds_{1};
  std::size_t credits_ = 0;
};

}  // namespace vexil
