#include "foundation/CompilationArena.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "foundation/LargeBlockCache.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vexil {

namespace {

constexpr std::size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// In front of every block: where it came from and how large it is, so that
// letting go of it needs no size and no lookup.
struct alignas(kAlign) BlockHeader {
  CompilationArena* arena;  // none for a block of the C allocator
  std::uint32_t sizeClass;
};
static_assert(sizeof(BlockHeader) == kAlign);

// Size classes of what a block holds (its header comes on top): steps of 16
// bytes up to 128, then four classes to each doubling, so that no block
// wastes more than a fifth and a power of two (a list's doubled room) fits
// its class exactly.
constexpr std::size_t kFineClasses = 8;
constexpr std::size_t kFineLimit = kFineClasses * kAlign;
constexpr std::size_t kClassesPerDoubling = 4;
constexpr std::size_t kClassCount = 64;

std::size_t classOf(std::size_t bytes) {
  if (bytes <= kFineLimit) return (bytes + kAlign - 1) / kAlign - 1;
  const auto power = static_cast<std::size_t>(std::bit_width(bytes - 1) - 1);  // 2^power < bytes
  const std::size_t step = std::size_t{1} << (power - 2);
  const std::size_t quarter = (bytes - (std::size_t{1} << power) + step - 1) / step;
  return kFineClasses + (power - 7) * kClassesPerDoubling + quarter - 1;
}

std::size_t classBytes(std::size_t sizeClass) {
  if (sizeClass < kFineClasses) return (sizeClass + 1) * kAlign;
  const std::size_t coarse = sizeClass - kFineClasses;
  const std::size_t power = 7 + coarse / kClassesPerDoubling;
  return (std::size_t{1} << power) + (coarse % kClassesPerDoubling + 1) * (std::size_t{1} << (power - 2));
}

// The first slab of an arena is small, so that a short program's call
// touches little fresh memory; the later ones are whole huge pages.
constexpr std::size_t kFirstSlabBytes = std::size_t{256} << 10;
constexpr std::size_t kSlabBytes = std::size_t{2} << 20;
static_assert(kLargestArenaBlockBytes + 2 * sizeof(BlockHeader) <= kSlabBytes,
              "a slab holds at least one block of every size");

std::atomic<std::size_t> liveArenas{0};

// Under AddressSanitizer what a free block holds is marked unreadable, so
// that a block read after it was let go of is reported as it would be from
// the C allocator; the arena's own links lie in the headers, which stay open.
void markUnused([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_POISON_MEMORY_REGION(begin, bytes);
#endif
}

void markUsable([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__SANITIZE_ADDRESS__)
  ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
#endif
}

}  // namespace

class CompilationArena {
 public:
  CompilationArena() { liveArenas.fetch_add(1, std::memory_order_relaxed); }
  CompilationArena(const CompilationArena&) = delete;
  CompilationArena& operator=(const CompilationArena&) = delete;
  ~CompilationArena() {
    while (slabs_ != nullptr) {
      Slab* const slab = slabs_;
      slabs_ = slab->next;
      markUsable(slab, slab->bytes);
      giveLargeBlock(slab, slab->bytes);
    }
    liveArenas.fetch_sub(1, std::memory_order_relaxed);
  }

  // On the owning thread while its scope lives.
  BlockHeader* take(std::size_t bytes) {
    const std::size_t sizeClass = classOf(bytes);
    BlockHeader* block = popFree(sizeClass);
    if (block == nullptr) block = carve(classBytes(sizeClass) + sizeof(BlockHeader));
    ++outHere_;
    markUsable(block, classBytes(sizeClass) + sizeof(BlockHeader));
    return new (block) BlockHeader{this, static_cast<std::uint32_t>(sizeClass)};
  }

  // A block let go of on the owning thread while its scope lives: kept for
  // the compilation's next block of its class.
  void keep(BlockHeader* block) noexcept {
    pushFree(block->sizeClass, block);
    --outHere_;
  }

  // A block let go of on another thread, or after the scope ended; the last
  // one back frees the arena.
  void release() noexcept {
    if (letGoElsewhere_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // The scope ends: the blocks still out are what the owner counted less
  // what came back elsewhere; with none, the arena goes at once.
  void endScope() noexcept {
    if (letGoElsewhere_.fetch_add(outHere_, std::memory_order_acq_rel) + outHere_ == 0) delete this;
  }

 private:
  struct Free {
    Free* next;
  };
  struct alignas(kAlign) Slab {
    Slab* next;
    std::size_t bytes;
  };
  struct Span {
    char* begin;
    char* end;
    std::size_t bytes() const { return static_cast<std::size_t>(end - begin); }
  };

  void pushFree(std::size_t sizeClass, void* block) noexcept {
    free_[sizeClass] = new (block) Free{free_[sizeClass]};
    markUnused(static_cast<char*>(block) + sizeof(BlockHeader), classBytes(sizeClass));
    freeBytes_ += classBytes(sizeClass) + sizeof(BlockHeader);
  }

  BlockHeader* popFree(std::size_t sizeClass) noexcept {
    Free* const block = free_[sizeClass];
    if (block == nullptr) return nullptr;
    free_[sizeClass] = block->next;
    freeBytes_ -= classBytes(sizeClass) + sizeof(BlockHeader);
    return reinterpret_cast<BlockHeader*>(block);
  }

  BlockHeader* carve(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) moveOn(bytes);
    auto* block = reinterpret_cast<BlockHeader*>(cursor_);
    cursor_ += bytes;
    return block;
  }

  // Finds room of `bytes` for carving: a run of free blocks merged earlier,
  // runs merged now if much lies free (a compilation lets go of a pass's
  // worth of small blocks, the nodes of deleted entries say, and asks for
  // lists afterwards, which those blocks could never serve one by one), or a
  // new slab.
  void moveOn(std::size_t bytes) {
    cutIntoFreeBlocks(cursor_, end_);
    cursor_ = end_;
    if (takeRun(bytes)) return;
    // What a merge left in the free lists is merged again only once as much
    // again has been let go of: each merge then pays for itself, and a
    // program whose free blocks never form runs does not sort them over and over.
    if (freeBytes_ >= kMergeFromFreeBytes + 2 * freeAfterMerge_ && freeBytes_ >= 4 * bytes) {
      mergeFreeBlocks();
      freeAfterMerge_ = freeBytes_;
      if (takeRun(bytes)) return;
    }
    addSlab(bytes);
  }

  bool takeRun(std::size_t bytes) noexcept {
    for (std::size_t i = runs_.size(); i-- > 0;) {
      if (runs_[i].bytes() < bytes) continue;
      cursor_ = runs_[i].begin;
      end_ = runs_[i].end;
      runs_[i] = runs_.back();
      runs_.pop_back();
      return true;
    }
    return false;
  }

  // Every free block, in address order, merged with its free neighbours:
  // runs long enough to carve lists from are kept for carving, the rest go
  // back to the free lists.
  void mergeFreeBlocks() {
    std::vector<Span> spans = std::move(runs_);
    runs_.clear();
    for (std::size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass) {
      for (Free* block = free_[sizeClass]; block != nullptr; block = block->next) {
        char* const begin = reinterpret_cast<char*>(block);
        spans.push_back({begin, begin + classBytes(sizeClass) + sizeof(BlockHeader)});
      }
      free_[sizeClass] = nullptr;
    }
    freeBytes_ = 0;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::size_t merged = 0;
    for (const Span& span : spans) {
      if (merged > 0 && spans[merged - 1].end == span.begin) {
        spans[merged - 1].end = span.end;
      } else {
        spans[merged++] = span;
      }
    }
    spans.resize(merged);
    for (const Span& span : spans) {
      markUsable(span.begin, span.bytes());
      if (span.bytes() >= kRunBytes) {
        runs_.push_back(span);
      } else {
        cutIntoFreeBlocks(span.begin, span.end);
      }
    }
  }

  // Room no block stands in (the end of a slab or run that a block did not
  // fit in, the short pieces of a merge): cut into free blocks of the largest
  // classes that fit, rather than left to lie unused (a huge page is
  // resident as a whole).
  void cutIntoFreeBlocks(char* begin, char* end) noexcept {
    constexpr std::size_t kSmallestBlock = kAlign + sizeof(BlockHeader);
    while (static_cast<std::size_t>(end - begin) >= kSmallestBlock) {
      const std::size_t room = static_cast<std::size_t>(end - begin) - sizeof(BlockHeader);
      std::size_t sizeClass = classOf(room);
      if (classBytes(sizeClass) > room) --sizeClass;
      pushFree(sizeClass, begin);
      begin += classBytes(sizeClass) + sizeof(BlockHeader);
    }
  }

  void addSlab(std::size_t atLeast) {
    std::size_t bytes = slabs_ == nullptr ? kFirstSlabBytes : kSlabBytes;
    bytes = std::max(bytes, std::bit_ceil(atLeast + sizeof(Slab)));
    slabs_ = new (takeLargeBlock(bytes)) Slab{slabs_, bytes};
    cursor_ = reinterpret_cast<char*>(slabs_ + 1);
    end_ = reinterpret_cast<char*>(slabs_) + bytes;
  }

  // Merging is worth its sort only when this much more lies free.
  static constexpr std::size_t kMergeFromFreeBytes = std::size_t{2} << 20;
  // Merged runs from this size on are carved from; shorter ones serve as blocks.
  static constexpr std::size_t kRunBytes = std::size_t{64} << 10;

  // Blocks out: the owner counts what it takes and keeps without atomic
  // operations, which every block would pay for; a block let go of elsewhere
  // counts down the shared count, which cannot reach one before the scope
  // adds the owner's count at its end.
  std::ptrdiff_t outHere_ = 0;
  std::atomic<std::ptrdiff_t> letGoElsewhere_{0};
  std::array<Free*, kClassCount> free_{};
  std::size_t freeBytes_ = 0;  // in the free lists, headers included
  std::size_t freeAfterMerge_ = 0;
  std::vector<Span> runs_;     // merged free runs not yet carved from
  Slab* slabs_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

namespace {

thread_local constinit CompilationArena* currentArena = nullptr;

}  // namespace

CompilationArenaScope::CompilationArenaScope() {
  if (currentArena != nullptr) return;
  arena_ = new CompilationArena;
  currentArena = arena_;
}

CompilationArenaScope::~CompilationArenaScope() {
  if (arena_ == nullptr) return;
  currentArena = nullptr;
  arena_->endScope();
}

OutsideCompilationArena::OutsideCompilationArena() : suspended_(currentArena) {
  currentArena = nullptr;
}

OutsideCompilationArena::~OutsideCompilationArena() { currentArena = suspended_; }

void* takeSmallBlock(std::size_t bytes) {
  const std::size_t withHeader = bytes + sizeof(BlockHeader);
  if (withHeader < bytes) throw std::bad_alloc();
  CompilationArena* const arena = currentArena;
  BlockHeader* block = nullptr;
  if (arena != nullptr && bytes <= kLargestArenaBlockBytes) {
    block = arena->take(bytes);
  } else {
    block = new (::operator new(withHeader)) BlockHeader{nullptr, 0};
  }
  return block + 1;
}

void giveSmallBlock(void* block) noexcept {
  if (block == nullptr) return;
  BlockHeader* const header = static_cast<BlockHeader*>(block) - 1;
  CompilationArena* const arena = header->arena;
  if (arena == nullptr) {
    ::operator delete(header);
  } else if (arena == currentArena) {
    arena->keep(header);
  } else {
    arena->release();
  }
}

std::size_t liveCompilationArenas() noexcept { return liveArenas.load(std::memory_order_relaxed); }

}  // namespace vexil
