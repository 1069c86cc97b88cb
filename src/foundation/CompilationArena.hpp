#pragma once
// The arena of one compilation's small blocks, used by
// foundation/CompilationMemory.cpp alone (everything else goes through
// takeSmallBlock and giveSmallBlock).
//
// Slabs of huge pages are carved into size classes, four to a doubling; a
// block let go of is kept for the next block of its class, and when much lies
// free and a list asks for room, the free blocks are merged into runs to
// carve it from. Every block carries a 16-byte header that names its arena
// and tells whether it is in use, so letting go of a block needs neither its
// size nor a lookup, and a block let go of twice is caught.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexil {

class CompilationArena {
 public:
  // A new arena, owned by the calling thread until close().
  static CompilationArena* open();
  // The owner's scope ends: the arena goes once its last block is back, at
  // once if none is out.
  void close() noexcept;

  // A block of `bytes`, on the owning thread before close().
  void* take(std::size_t bytes);
  // A block of `bytes` from the C allocator, with the header that tells
  // give() where it came from.
  static void* takeFromHeap(std::size_t bytes);
  // Lets go of a block of take() or takeFromHeap(), on any thread; `current`
  // is the calling thread's open arena, if any: a block of that arena is kept
  // for its next take, any other goes back to where it came from.
  static void give(void* block, CompilationArena* current) noexcept;

  // Arenas whose memory is not back yet.
  static std::size_t live() noexcept;

  CompilationArena(const CompilationArena&) = delete;
  CompilationArena& operator=(const CompilationArena&) = delete;

  // In front of every block.
  struct Header;
  // Size classes: steps of 16 bytes up to 128, then four to each doubling.
  static constexpr std::size_t kClassCount = 64;

 private:
  struct Slab;
  struct Span {
    char* begin;
    char* end;
    std::size_t bytes() const { return static_cast<std::size_t>(end - begin); }
  };
  class Quarantine;

  CompilationArena();
  ~CompilationArena();

  Header* takeBlock(std::size_t bytes);
  void keep(Header* block) noexcept;
  void release() noexcept;

  void pushFree(std::size_t sizeClass, void* block) noexcept;
  Header* popFree(std::size_t sizeClass) noexcept;
  Header* carve(std::size_t bytes);
  void moveOn(std::size_t bytes);
  bool takeRun(std::size_t bytes) noexcept;
  void mergeFreeBlocks();
  void cutIntoFreeBlocks(char* begin, char* end) noexcept;
  void addSlab(std::size_t atLeast);

  // Blocks out: the owner counts what it takes and keeps without atomic
  // operations, which every block would pay for; a block let go of elsewhere
  // counts down the shared count, which cannot reach one before close() adds
  // the owner's count.
  std::ptrdiff_t outHere_ = 0;
  std::atomic<std::ptrdiff_t> letGoElsewhere_{0};
  std::array<Header*, kClassCount> free_{};
  std::size_t freeBytes_ = 0;  // in the free lists, headers included
  std::size_t freeAfterMerge_ = 0;
  std::vector<Span> runs_;  // merged free runs not yet carved from
  Slab* slabs_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  Quarantine* quarantine_ = nullptr;  // sanitizer builds only
};

}  // namespace vexil
