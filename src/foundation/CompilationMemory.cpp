#include "foundation/CompilationMemory.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "foundation/CompilationArena.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vexil {

namespace {

// A large block the thread keeps, linked through its own first bytes: memory
// that was written already, so keeping it touches nothing new.
struct Kept {
  Kept* next;
  std::size_t bytes;
};

// All a thread's state of the layer: a few words in the static TLS block.
// Trivially destructible, so that it can still be read after the closer below
// has run (a block let go of by a destructor that runs later in the thread's
// end).
struct ThreadMemory {
  CompilationArena* arena = nullptr;  // of the compilation running here
  Kept* kept = nullptr;               // the newest first
  std::size_t keptBytes = 0;
  bool running = false;  // a compilation runs here
  bool closed = false;   // the thread is ending: nothing more is kept
};

thread_local constinit ThreadMemory threadMemory;

// ---- mappings of the system ----------------------------------------------

// Under AddressSanitizer a kept block is unreadable but for its link, so that
// a large block read after it was let go of is reported.
void markKept([[maybe_unused]] Kept* kept) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(kept + 1, kept->bytes - sizeof(Kept));
#endif
}

// Also for memory mapped or unmapped here: the sanitizer keeps its marks of
// an address range that goes back to the system and is mapped again.
void markTaken([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
}

// Only whole huge pages inside the block can be given; smaller blocks gain nothing.
void adviseHugePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Advice only: a refusal leaves ordinary pages, which work as well.
  if (bytes >= kHugePageBytes) (void)madvise(block, bytes, MADV_HUGEPAGE);
#endif
}

void* mapBlock(std::size_t bytes) {
#if defined(__linux__)
  if (bytes < kHugePageBytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  // Map a huge page more than asked and cut off what lies outside the
  // aligned block.
  const std::size_t mapped = bytes + kHugePageBytes;
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (begin + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  if (aligned > begin) munmap(start, aligned - begin);
  const std::uintptr_t end = begin + mapped;
  if (end > aligned + bytes)
    munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  void* block = reinterpret_cast<void*>(aligned);
#else
  void* block = std::aligned_alloc(bytes < kHugePageBytes ? 4096 : kHugePageBytes, bytes);
  if (block == nullptr) throw std::bad_alloc();
#endif
  adviseHugePages(block, bytes);
  markTaken(block, bytes);
  return block;
}

void unmapBlock(void* block, [[maybe_unused]] std::size_t bytes) noexcept {
  markTaken(block, bytes);
#if defined(__linux__)
  munmap(block, bytes);
#else
  std::free(block);
#endif
}

// ---- the blocks a thread keeps --------------------------------------------

void releaseAllKept(ThreadMemory& memory) noexcept {
  while (memory.kept != nullptr) {
    Kept* const kept = memory.kept;
    memory.kept = kept->next;
    unmapBlock(kept, kept->bytes);
  }
  memory.keptBytes = 0;
}

// Hands the thread's blocks back when the thread ends.
struct Closer {
  Closer() = default;
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() {
    threadMemory.closed = true;
    releaseAllKept(threadMemory);
  }
};

// Registers the closer once a thread first keeps a block; threads that never
// compile a long program pay nothing.
void closeAtThreadEnd() noexcept {
  thread_local Closer closer;
  (void)closer;
}

// Hands back the blocks kept longest until `room` more bytes fit under
// `bound`: the thread's latest compilations are the best guess of its next
// one, and blocks of an earlier, larger one would otherwise fill the bound
// for good and send every block of the later ones back to the system.
void makeRoom(ThreadMemory& memory, std::size_t room, std::size_t bound) noexcept {
  while (memory.kept != nullptr && memory.keptBytes + room > bound) {
    Kept** oldest = &memory.kept;
    while ((*oldest)->next != nullptr) oldest = &(*oldest)->next;
    Kept* const kept = *oldest;
    *oldest = nullptr;
    memory.keptBytes -= kept->bytes;
    unmapBlock(kept, kept->bytes);
  }
}

}  // namespace

// ---- scopes ---------------------------------------------------------------

CompilationMemory::CompilationMemory() {
  if (threadMemory.arena != nullptr) return;
  arena_ = CompilationArena::open();
  threadMemory.arena = arena_;
}

CompilationMemory::~CompilationMemory() {
  if (arena_ == nullptr) return;
  threadMemory.arena = nullptr;
  arena_->close();
}

CompilationMemory::Running::Running() noexcept : wasRunning_(threadMemory.running) {
  threadMemory.running = true;
}

CompilationMemory::Running::~Running() { threadMemory.running = wasRunning_; }

OutsideCompilationMemory::OutsideCompilationMemory() : suspended_(threadMemory.arena) {
  threadMemory.arena = nullptr;
}

OutsideCompilationMemory::~OutsideCompilationMemory() { threadMemory.arena = suspended_; }

// ---- blocks ---------------------------------------------------------------

void* takeSmallBlock(std::size_t bytes) {
  CompilationArena* const arena = threadMemory.arena;
  if (arena != nullptr && bytes <= kLargestArenaBlockBytes) return arena->take(bytes);
  return CompilationArena::takeFromHeap(bytes);
}

void giveSmallBlock(void* block) noexcept { CompilationArena::give(block, threadMemory.arena); }

void* takeLargeBlock(std::size_t bytes) {
  ThreadMemory& memory = threadMemory;
  for (Kept** link = &memory.kept; *link != nullptr; link = &(*link)->next) {
    Kept* const kept = *link;
    if (kept->bytes != bytes) continue;
    *link = kept->next;
    memory.keptBytes -= bytes;
    markTaken(kept, bytes);
    return kept;
  }
  return mapBlock(bytes);
}

void giveLargeBlock(void* block, std::size_t bytes, Keeping keeping) noexcept {
  ThreadMemory& memory = threadMemory;
  const std::size_t bound = memory.running ? kKeptWhileCompilingBytes : kKeptBlockBytes;
  if (keeping == Keeping::Never || memory.closed || bytes > bound) {
    unmapBlock(block, bytes);
    return;
  }
  makeRoom(memory, bytes, bound);
  closeAtThreadEnd();
  memory.kept = new (block) Kept{memory.kept, bytes};
  memory.keptBytes += bytes;
  markKept(memory.kept);
}

void releaseUnusedRoom(void* block, std::size_t usedBytes, std::size_t blockBytes) noexcept {
#if defined(__linux__)
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + usedBytes + pageSize - 1) / pageSize * pageSize;
  const std::uintptr_t last = (start + blockBytes) / pageSize * pageSize;
  if (last <= first) return;
  // Nothing past the used part is read.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)block;
  (void)usedBytes;
  (void)blockBytes;
#endif
}

std::size_t keptLargeBlockBytes() noexcept { return threadMemory.keptBytes; }

std::size_t liveCompilationArenas() noexcept { return CompilationArena::live(); }

}  // namespace vexil
