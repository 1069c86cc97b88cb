#pragma once
// The small and medium blocks a compilation makes by the ten thousand (the
// lists of its instruction entries, the nodes of its play tree, the planner's
// records, lists up to kLargestArenaBlockBytes) come from an arena of the
// library's own while the compilation runs. From
// the C allocator they would lie at the top of its heap, which the host's
// thresholds hand back to the system when the call frees them, so that a
// long program faulted them in again a small page at a time on every call.
// The arena's memory is blocks of the thread's large-block cache: kept for
// the next call up to that cache's bound, and advised for huge pages from
// 2 MiB on.
//
// A block may outlive its compilation or be let go of on another thread: its
// arena then lives on until its last block is back, and only then hands its
// memory to the cache. Nothing is reused while anything in it may be read.

#include <cstddef>

namespace vexil {

class CompilationArena;

// While one lives on a thread, the small blocks that thread takes come from a
// fresh arena of its own. A scope inside another one changes nothing.
class CompilationArenaScope {
 public:
  CompilationArenaScope();
  ~CompilationArenaScope();
  CompilationArenaScope(const CompilationArenaScope&) = delete;
  CompilationArenaScope& operator=(const CompilationArenaScope&) = delete;

 private:
  CompilationArena* arena_ = nullptr;  // none for a scope inside another
};

// While one lives, the thread's blocks come from the C allocator again: for
// what a compilation makes to keep beyond itself (tables shared by later
// compilations), which would otherwise hold its arena's memory for good.
class OutsideCompilationArena {
 public:
  OutsideCompilationArena();
  ~OutsideCompilationArena();
  OutsideCompilationArena(const OutsideCompilationArena&) = delete;
  OutsideCompilationArena& operator=(const OutsideCompilationArena&) = delete;

 private:
  CompilationArena* suspended_;
};

// The arena serves blocks up to this size; larger ones are better mappings of
// their own (whole huge pages), see foundation/OwnedBlockAllocator.hpp.
inline constexpr std::size_t kLargestArenaBlockBytes = std::size_t{3} << 19;

// A block of `bytes`, aligned for any type of plain `new`: from the thread's
// arena while a scope lives and it is no larger than the arena serves, else
// from the C allocator. Throws std::bad_alloc.
void* takeSmallBlock(std::size_t bytes);
// Lets go of a block of takeSmallBlock, on any thread, at any time.
void giveSmallBlock(void* block) noexcept;

// The arenas that still hold memory: those of live scopes and those whose
// blocks are not all back yet.
std::size_t liveCompilationArenas() noexcept;

}  // namespace vexil
