#pragma once
// The memory of the syntax tree of one parse. Only the parser context makes
// nodes in it; a node's last handle gives its slot back (NodeArena::destroy).
//
// Nodes sit in slots of equal size in blocks. Each block begins with a header
// that names its arena, and each node records how far it sits from the start
// of its block, so a node finds its block and arena from its address alone.
// The same record marks the nodes the parser still holds: it owns every node
// it makes until it hangs the node into a parent, which then takes the
// parser's count over instead of adding one.
//
// The arena lives while the parser makes nodes in it or any of its nodes is
// alive; the last of them deletes it. A block whose nodes have all died is
// given back at once (but for the one the parser still fills): the compiler
// lets go of each statement of a long program once it is evaluated, and
// their memory then serves what evaluation makes. Blocks are large blocks of
// the compilation's memory (foundation/CompilationMemory.hpp), kept by the
// thread for its next parse; those of a tree larger than a running
// compilation keeps go back to the system instead.
//
// The nodes of one arena are released by one thread at a time (those of one
// compilation), though not always the thread that made them.

#include <cstddef>
#include <cstdint>

#include "frontend/Expression.hpp"

namespace vexil {

class NodeArena {
 public:
  // A new arena, held by the parser until releaseParserHold. The first block
  // is sized from the length of the text to parse.
  static NodeArena* create(std::size_t sourceBytes);

  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // A new node, held by the parser: its one owner count is the parser's.
  Expression* make(EOperationType type);
  // A new node with the fields of `copyOf`, sharing its children; held by the parser.
  Expression* make(const Expression& copyOf);

  // Whether `node` lives in an arena rather than on the heap.
  static bool holdsNode(const Expression& node) { return node.place != 0; }
  // Whether the parser still holds `node`, made in an arena.
  static bool parserHolds(const Expression& node) { return (node.place & kHeldByParser) != 0; }
  // The parser's count of `node` passes to whoever takes it.
  static void endParserHold(Expression& node) { node.place &= ~kHeldByParser; }
  // Destroys a node of an arena whose last owner has gone and gives its slot back.
  static void destroy(Expression* node) noexcept;

  // Drops the parser's count of every node it still holds.
  void releaseHeldNodes();
  // The parser makes no more nodes here; the arena may die with its last node
  // from now on, even at once. Call after releaseHeldNodes.
  void releaseParserHold();

 private:
  struct Block;
  static constexpr std::uint32_t kHeldByParser = 1;
  // Where the first slot of a block begins, after its header.
  static const std::size_t kFirstSlot;

  explicit NodeArena(std::size_t sourceBytes);
  ~NodeArena();

  static std::size_t firstBlockSize(std::size_t sourceBytes);
  // Blocks are mappings the thread keeps for its next parse, up to its bound.
  void* acquireBlock(std::size_t size);
  void releaseBlock(Block* block);
  // Room for a node, counted as live in its block.
  void* newSlot();
  // A node is in the slot: mark it held by the parser and where it sits.
  Expression* placed(Expression* node);
  // The slot was handed out, but no node came to be in it.
  void slotUnused(void* slot) noexcept;
  void addBlock();
  void slotFreed(Block* block) noexcept;
  // Gives the block back when no node lives in it and nobody fills it; the
  // arena dies with its last block once the parser has let go.
  void releaseIfEmpty(Block* block) noexcept;

  Block* first_ = nullptr;    // every block, linked
  Block* current_ = nullptr;  // the block new slots go to
  bool parserDone_ = false;
  // Held nodes are being released block by block: blocks stay until done.
  bool sweeping_ = false;
  std::size_t nextBlockSize_;
  // Large blocks this arena has taken.
  std::size_t largeBlocks_ = 0;
};

}  // namespace vexil
