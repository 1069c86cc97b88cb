#include "foundation/HeapAdvice.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "foundation/LargeBuffer.hpp"

#if defined(__linux__) && defined(__GLIBC__)
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define VEXIL_HEAP_ADVICE 1
#endif

namespace vexil {

#if defined(VEXIL_HEAP_ADVICE) && defined(MADV_HUGEPAGE)

namespace {

constexpr std::uintptr_t kHugePage = kHugePageBytes;
// The reservation of each heap of a thread's own allocator arena (twice the
// largest mapping threshold on 64-bit systems): arenas place their heaps at
// multiples of it, so the heap of any of its blocks is found by rounding down.
constexpr std::uintptr_t kArenaHeapReservation = sizeof(void*) == 8 ? std::uintptr_t{64} << 20
                                                                    : std::uintptr_t{1} << 20;

// The allocator's thresholds, set once for the process. They are the state
// its own adaptive thresholds reach after the first large block has been
// freed, with a larger pad on top:
// - blocks up to 32 MiB come from the heap instead of a fresh mapping that
//   is faulted in anew on every call;
// - up to 64 MiB of free memory at the top of a heap stay with the process,
//   so repeated compilations reuse pages already faulted in (and the growth
//   made ahead of a compilation below is not handed back before it starts);
// - a heap grows 4 MiB ahead, so that the advice below reaches new memory
//   before the allocator first writes to it.
constexpr int kMmapThreshold = static_cast<int>(kOwnMappingBytes);
constexpr int kTrimThreshold = 64 << 20;
constexpr int kTopPad = 4 << 20;

std::uintptr_t alignDown(std::uintptr_t address) { return address & ~(kHugePage - 1); }

// Everything here relies on how the C library's own allocator lays out its
// heaps. A process that put another allocator in its place (preloaded, say)
// gets no advice and no thresholds: its heaps may lie anywhere. The common
// replacements are known by a function of their own.
bool allocatorIsTheLibrarysOwn() {
  static const bool own = [] {
    for (const char* name : {"mallctl", "tc_malloc", "mi_malloc", "rpmalloc"}) {
      if (dlsym(RTLD_DEFAULT, name) != nullptr) return false;
    }
    return true;
  }();
  return own;
}

// Returns false where the allocator is not the C library's own.
bool setAllocatorThresholds() {
  static const bool set = [] {
    if (!allocatorIsTheLibrarysOwn()) return false;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_TOP_PAD, kTopPad);
    return true;
  }();
  return set;
}

// Advice only: a refusal leaves ordinary pages, which work as well. Parts of
// the range that are not mapped are passed over.
void adviseHugePages(std::uintptr_t first, std::uintptr_t last) {
  if (last <= first) return;
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The main heap grows at the program break. Everything between the lowest
// address advised so far and the break is advised; the break going down
// (memory handed back) lowers the mark, since memory mapped there again
// carries no advice.
std::atomic<std::uintptr_t> mainHeapAdvisedUpTo{0};

void adviseMainHeap(std::uintptr_t blockInHeap) {
  const auto brk = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::uintptr_t advised = mainHeapAdvisedUpTo.load(std::memory_order_relaxed);
  if (advised == 0 || advised > brk) advised = std::min(alignDown(blockInHeap), alignDown(brk));
  if (advised >= brk) return;
  adviseHugePages(advised, brk);
  mainHeapAdvisedUpTo.store(brk, std::memory_order_relaxed);
}

struct ThreadHeap {
  std::uintptr_t block = 0;  // a block of the thread's heap
  bool onMainHeap = false;
  bool advising = false;  // a large compilation runs on the thread
  std::uintptr_t advisedArenaHeap = 0;
};

thread_local ThreadHeap threadHeap;

void findThreadHeap() {
  void* probe = std::malloc(1);
  if (probe == nullptr) return;
  threadHeap.block = reinterpret_cast<std::uintptr_t>(probe);
  std::free(probe);
  threadHeap.onMainHeap = threadHeap.block < reinterpret_cast<std::uintptr_t>(sbrk(0));
}

// The block the heap grew by, cut back so that what stays allocated ends
// where a huge page starts: the heap's free top then starts there too, and
// the compilation's first allocations fall on memory never touched before.
// Returns the cut block, to be freed after the compilation, or nullptr.
void* growMainHeap(std::size_t bytes) {
  constexpr std::uintptr_t kChunkHeader = 2 * sizeof(std::size_t);
  constexpr std::uintptr_t kMinChunk = 4 * sizeof(std::size_t);
  void* grown = std::malloc(bytes);
  if (grown == nullptr) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(grown);
  std::uintptr_t end = alignDown(start + kHugePage - 1);
  if (end - start < kMinChunk) end += kHugePage;
  if (end + kHugePage > start + bytes) {
    std::free(grown);
    return nullptr;
  }
  // A block of n bytes spans n + one header word, rounded to the chunk
  // alignment, so asking for (end - start) - one word makes the next block
  // start at `end`, its header just below.
  void* cut = std::realloc(grown, end - start - kChunkHeader / 2);
  return cut != nullptr ? cut : grown;
}

}  // namespace

CompilationHeap::CompilationHeap(std::size_t expectedBytes) : wasAdvising_(threadHeap.advising) {
  if (!setAllocatorThresholds()) return;
  // Huge pages pay where a compilation touches megabytes of fresh memory. A
  // short program's heap keeps small pages, so that many threads compiling
  // short programs do not each come to hold huge pages.
  if (expectedBytes < kHugePage) return;
  findThreadHeap();
  if (threadHeap.block == 0) return;
  threadHeap.advising = true;
  if (threadHeap.onMainHeap) {
    // The break moves in steps that do not fall on huge pages, and the huge
    // page a step starts in has been faulted in small pages before the
    // advice reaches it: grow the heap by what the compilation will use
    // first, so that it finds advised memory from the start. A block below
    // the mapping threshold comes from the heap's top.
    filler_ = growMainHeap(std::min<std::size_t>(expectedBytes, kMmapThreshold - kHugePage));
  }
  adviseHeapGrowth();
}

CompilationHeap::~CompilationHeap() {
  std::free(filler_);
  threadHeap.advising = wasAdvising_;
}

void adviseHeapGrowth() {
  if (!threadHeap.advising) return;
  if (threadHeap.onMainHeap) {
    adviseMainHeap(threadHeap.block);
    return;
  }
  // A thread with an arena of its own: its heap is reserved whole up front,
  // so one advice covers all the heap will ever grow into.
  const std::uintptr_t heap = threadHeap.block & ~(kArenaHeapReservation - 1);
  if (heap == threadHeap.advisedArenaHeap) return;
  adviseHugePages(heap, heap + kArenaHeapReservation);
  threadHeap.advisedArenaHeap = heap;
}

#else

CompilationHeap::CompilationHeap(std::size_t) : wasAdvising_(false) {}
CompilationHeap::~CompilationHeap() = default;
void adviseHeapGrowth() {}

#endif

}  // namespace vexil
