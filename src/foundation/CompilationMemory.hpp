#pragma once
// The memory of a compilation: one layer of the library's own, so that a
// compilation neither takes its memory from the C allocator nor changes how
// that allocator behaves for the rest of the process.
//
// Why: a compilation makes millions of small blocks and a few large ones
// (long instruction lists, waveform samples) and lets go of all of them at
// its end. From the C allocator, with the thresholds the host left it, the
// large ones and the top of the heap go back to the system between calls and
// are faulted in again, a small page at a time, on the next call; a page
// fault costs about as much as the work done in the page. Setting the
// allocator's options instead would change them for everything in the
// process (the interpreter, numpy) and outlast the call.
//
// How:
// - Blocks up to kLargestArenaBlockBytes come from the running compilation's
//   arena: slabs of huge pages cut into size classes, a freed block kept for
//   the next of its class (foundation/CompilationArena.hpp). Outside a
//   compilation they come from the C allocator.
// - Larger blocks are mappings of their own, huge-page aligned and advised
//   from kHugePageBytes on.
// - Each thread keeps the large blocks and slabs its compilations let go of
//   for its next one: up to kKeptWhileCompilingBytes while a compilation runs
//   (kept blocks it does not take again would only add to its peak), up to
//   kKeptBlockBytes afterwards, those kept longest going back first; all of
//   them when the thread ends.
//
// The one rule for callers: a compilation opens a CompilationMemory before it
// makes anything, starts a CompilationMemory::Running once its objects are
// built, and ends the Running before they are torn down, so that its
// teardown's blocks are kept for the next call and everything it made is let
// go of inside the scope. A block may still outlive the scope or be let go of
// on another thread: its arena then lives on until its last block is back,
// and nothing of it is reused before.
//
// All state is per thread (one small record in the static TLS block); no lock
// is taken but when a block goes back across threads.

#include <cstddef>

namespace vexil {

// The size of a huge page where the system offers them.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// The largest block the arena serves; larger ones are mappings of their own.
inline constexpr std::size_t kLargestArenaBlockBytes = std::size_t{3} << 19;
// What one thread keeps at most between compilations: a finished call leaves
// no more than this behind.
inline constexpr std::size_t kKeptBlockBytes = std::size_t{64} << 20;
// What a running compilation keeps of the large blocks it lets go of.
inline constexpr std::size_t kKeptWhileCompilingBytes = std::size_t{16} << 20;

class CompilationArena;

// Lives as long as one compilation on its thread: the small blocks the
// thread takes meanwhile come from a fresh arena of its own. One inside
// another changes nothing.
class CompilationMemory {
 public:
  CompilationMemory();
  ~CompilationMemory();
  CompilationMemory(const CompilationMemory&) = delete;
  CompilationMemory& operator=(const CompilationMemory&) = delete;

  // While one lives, the compilation's objects are built and it runs: what it
  // lets go of is kept for itself only up to kKeptWhileCompilingBytes.
  class Running {
   public:
    Running() noexcept;
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

   private:
    bool wasRunning_;
  };

 private:
  CompilationArena* arena_ = nullptr;  // none inside another scope
};

// While one lives, the thread's small blocks come from the C allocator again:
// for what a compilation makes to keep beyond itself (tables shared by later
// compilations), which would otherwise hold its arena's memory for good.
class OutsideCompilationMemory {
 public:
  OutsideCompilationMemory();
  ~OutsideCompilationMemory();
  OutsideCompilationMemory(const OutsideCompilationMemory&) = delete;
  OutsideCompilationMemory& operator=(const OutsideCompilationMemory&) = delete;

 private:
  CompilationArena* suspended_;
};

// A block of `bytes` (0 included), aligned for any type of plain `new`: from
// the thread's arena inside a compilation and up to kLargestArenaBlockBytes,
// else from the C allocator. Throws std::bad_alloc.
void* takeSmallBlock(std::size_t bytes);
// Lets go of a block of takeSmallBlock, on any thread, at any time. A block
// let go of twice ends the process, as the C allocator does.
void giveSmallBlock(void* block) noexcept;

// A block of `bytes` (a multiple of the page size; from kHugePageBytes on a
// multiple of it, aligned to one and advised for huge pages): one the thread
// kept, of that very size, or a fresh mapping. Throws std::bad_alloc.
void* takeLargeBlock(std::size_t bytes);
// Whether a large block let go of may be kept for the thread's next take.
enum class Keeping { Allowed, Never };
// Lets go of a block of takeLargeBlock (taken on any thread). Kept, its
// memory stays readable until it is taken again; what it holds is then
// undefined.
void giveLargeBlock(void* block, std::size_t bytes, Keeping keeping = Keeping::Allowed) noexcept;
// Hands back to the system the memory of a large block's room past
// `usedBytes`, which would otherwise stay resident, unused, until the block
// goes back. The pages read as zeros if written again.
void releaseUnusedRoom(void* block, std::size_t usedBytes, std::size_t blockBytes) noexcept;

// The bytes of large blocks the calling thread keeps now.
std::size_t keptLargeBlockBytes() noexcept;
// The arenas that still hold memory: those of live scopes and those whose
// blocks are not all back yet.
std::size_t liveCompilationArenas() noexcept;

}  // namespace vexil
