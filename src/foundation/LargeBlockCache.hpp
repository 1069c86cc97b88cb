#pragma once
// The large blocks of a compilation (a long program's instruction lists and
// the optimiser's indexes of them, the blocks of its syntax tree, the slabs
// of its arena, the bytes of its image) are mappings the library makes
// itself, those from 2 MiB advised for huge pages. Faulting their memory in costs more
// than much of the work done in it, so each thread keeps a few of the blocks
// its compilations let go of for its next compilation: a bounded amount,
// handed back to the system when the thread ends. Nothing else in the process
// is touched: no allocator option, no advice on memory the library did not map.

#include <cstddef>

namespace vexil {

// What one thread keeps at most. Beyond it a block goes back to the system
// when it is let go of, so a finished call leaves no more than this behind.
extern const std::size_t kKeptLargeBlockBytes;
// What a running compilation keeps of the blocks it lets go of: kept blocks
// it does not take again would only add to its peak. What is let go of once
// it ends (its lists, as it is torn down) is kept up to the full bound.
extern const std::size_t kKeptWhileCompilingBytes;

// While one lives on a thread, a compilation runs there.
class CompilationRunning {
 public:
  CompilationRunning() noexcept;
  ~CompilationRunning();
  CompilationRunning(const CompilationRunning&) = delete;
  CompilationRunning& operator=(const CompilationRunning&) = delete;

 private:
  bool wasRunning_;
};

// A block of `bytes` (a multiple of the page size; from 2 MiB on a multiple
// of it, aligned to a huge page): one the thread kept, of that very size, or
// a fresh mapping. Throws std::bad_alloc.
void* takeLargeBlock(std::size_t bytes);

// Lets go of a block of takeLargeBlock (taken on any thread). Its memory
// stays readable until it is taken again; what it holds is then undefined.
void giveLargeBlock(void* block, std::size_t bytes) noexcept;

// The bytes the calling thread keeps now.
std::size_t keptLargeBlockBytes() noexcept;

}  // namespace vexil
