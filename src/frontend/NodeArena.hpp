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
// alive; the last of them deletes it. A block whose nodes have all died is
// given back at once (but for the one the parser still fills): the compiler
// lets go of each statement of a long program once it is evaluated, and
// their memory then serves what evaluation makes. Large blocks go back to a
// small process-wide pool, so that the next parse finds memory whose pages
// are already mapped instead of fresh pages the kernel must clear first;
// those of a tree larger than the pool go back to the system instead.
//
// The nodes of one arena are released by one thread at a time (those of one
// compilation), though not always the thread that made them.

#include <atomic>
#include <cstddef>
#include <map>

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
  // The control block at `at` is gone; its block goes back once empty, and
  // the arena dies with the last control block once the parser has let go.
  void controlBlockFreed(const void* at);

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
    std::size_t size;
    std::size_t used;
    std::size_t live;  // control blocks alive in it
  };
  using Blocks = std::map<char*, Block>;

  explicit NodeArena(std::size_t sourceBytes);
  ~NodeArena();

  static std::size_t firstBlockSize(std::size_t sourceBytes);
  // Large blocks come from and go back to the pool, smaller ones to the heap.
  void* acquireBlock(std::size_t size);
  void releaseBlock(void* memory, std::size_t size);
  char* newSlot();
  void addBlock();
  Blocks::iterator blockHolding(const void* at);
  // Gives the block back when no node lives in it and nobody fills it.
  void releaseIfEmpty(Blocks::iterator block);
  void dropHolds(std::size_t count);

  // By address, so that a freed control block finds its block.
  Blocks blocks_;
  Blocks::iterator current_ = blocks_.end();  // the block new slots go to
  bool parserDone_ = false;
  // Owner handles are being emptied block by block: blocks stay until done.
  bool sweeping_ = false;
  std::size_t nextBlockSize_;
  // Large blocks this arena has taken.
  std::size_t largeBlocks_ = 0;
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
