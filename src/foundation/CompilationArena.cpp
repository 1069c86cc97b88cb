#include "foundation/CompilationArena.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "foundation/CompilationMemory.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VESL_ARENA_SANITIZED 1
#endif

namespace vexil {

namespace {

constexpr std::size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Marks of a header, chosen unlike small counts and addresses.
enum class BlockState : std::uint32_t { InUse = 0x76e5100a, Free = 0x76e5100f };

}  // namespace

struct alignas(kAlign) CompilationArena::Header {
  union {
    CompilationArena* arena;  // in use: where it came from (none for the C allocator)
    Header* nextFree;         // in a free list: the next block of its class
  };
  std::uint32_t sizeClass;
  BlockState state;
};
static_assert(sizeof(CompilationArena::Header) == kAlign);

struct alignas(kAlign) CompilationArena::Slab {
  Slab* next;
  std::size_t bytes;
};

namespace {

using Header = CompilationArena::Header;

// Size classes of what a block holds (its header comes on top): steps of 16
// bytes up to 128, then four classes to each doubling, so that no block
// wastes more than a fifth and a power of two (a list's doubled room) fits
// its class exactly. A request of no bytes gets the smallest class.
constexpr std::size_t kFineClasses = 8;
constexpr std::size_t kFineLimit = kFineClasses * kAlign;
constexpr std::size_t kClassesPerDoubling = 4;

constexpr std::size_t classOf(std::size_t bytes) {
  if (bytes <= kFineLimit) return bytes == 0 ? 0 : (bytes + kAlign - 1) / kAlign - 1;
  const auto power = static_cast<std::size_t>(std::bit_width(bytes - 1) - 1);  // 2^power < bytes
  const std::size_t step = std::size_t{1} << (power - 2);
  const std::size_t quarter = (bytes - (std::size_t{1} << power) + step - 1) / step;
  return kFineClasses + (power - 7) * kClassesPerDoubling + quarter - 1;
}

constexpr std::size_t classBytes(std::size_t sizeClass) {
  if (sizeClass < kFineClasses) return (sizeClass + 1) * kAlign;
  const std::size_t coarse = sizeClass - kFineClasses;
  const std::size_t power = 7 + coarse / kClassesPerDoubling;
  return (std::size_t{1} << power) + (coarse % kClassesPerDoubling + 1) * (std::size_t{1} << (power - 2));
}

static_assert(classOf(kLargestArenaBlockBytes) < CompilationArena::kClassCount);

// The first slab of an arena is small, so that a short program's call
// touches little fresh memory; the later ones are whole huge pages.
constexpr std::size_t kFirstSlabBytes = std::size_t{256} << 10;
static_assert(kLargestArenaBlockBytes + 2 * sizeof(Header) <= kHugePageBytes,
              "a slab holds at least one block of every size");
// Merging is worth its sort only when this much more lies free.
constexpr std::size_t kMergeFromFreeBytes = std::size_t{2} << 20;
// Merged runs from this size on are carved from; shorter ones serve as blocks.
constexpr std::size_t kRunBytes = std::size_t{64} << 10;

std::atomic<std::size_t> liveArenas{0};

[[noreturn]] void letGoOfTwice() noexcept {
  std::fputs("vesl: a block of a compilation was let go of twice\n", stderr);
  std::abort();
}

// Under AddressSanitizer the arena fences its blocks as the C allocator's
// are: a header is unreadable to all but the arena, what a block holds past
// what was asked for is unreadable, and so is a block let go of, on any
// thread, until its room is handed out again (after a short quarantine).
void markUnused([[maybe_unused]] const void* begin, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(VESL_ARENA_SANITIZED)
  ASAN_POISON_MEMORY_REGION(begin, bytes);
#endif
}

void markUsable([[maybe_unused]] const void* begin, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(VESL_ARENA_SANITIZED)
  ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
#endif
}

// The arena's own reads and writes of a header, which the program may not make.
class OpenHeader {
 public:
  explicit OpenHeader(void* at) noexcept : header_(static_cast<Header*>(at)) {
    markUsable(header_, sizeof(Header));
  }
  ~OpenHeader() { markUnused(header_, sizeof(Header)); }
  OpenHeader(const OpenHeader&) = delete;
  OpenHeader& operator=(const OpenHeader&) = delete;
  Header* operator->() const noexcept { return header_; }

 private:
  Header* header_;
};

}  // namespace

#if defined(VESL_ARENA_SANITIZED)
// Blocks let go of wait here before their class's free list hands them out
// again, so that a read soon after the release is still reported.
class CompilationArena::Quarantine {
 public:
  // Returns the block that leaves, if one does.
  Header* admit(Header* block, std::size_t bytes) noexcept {
    Header* leaving = nullptr;
    if (count_ == kBlocks || bytes_ + bytes > kBytes) leaving = leave();
    ring_[(first_ + count_) % kBlocks] = {block, bytes};
    ++count_;
    bytes_ += bytes;
    return leaving;
  }

  Header* leave() noexcept {
    if (count_ == 0) return nullptr;
    const Entry entry = ring_[first_];
    first_ = (first_ + 1) % kBlocks;
    --count_;
    bytes_ -= entry.bytes;
    return entry.block;
  }

 private:
  static constexpr std::size_t kBlocks = 1024;
  static constexpr std::size_t kBytes = std::size_t{4} << 20;
  struct Entry {
    Header* block;
    std::size_t bytes;
  };
  std::array<Entry, kBlocks> ring_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
};
#else
class CompilationArena::Quarantine {};
#endif

CompilationArena::CompilationArena() {
#if defined(VESL_ARENA_SANITIZED)
  quarantine_ = new Quarantine;
#endif
  liveArenas.fetch_add(1, std::memory_order_relaxed);
}

CompilationArena::~CompilationArena() {
  while (slabs_ != nullptr) {
    Slab* const slab = slabs_;
    slabs_ = slab->next;
    markUsable(slab, slab->bytes);
    giveLargeBlock(slab, slab->bytes);
  }
  delete quarantine_;
  liveArenas.fetch_sub(1, std::memory_order_relaxed);
}

CompilationArena* CompilationArena::open() { return new CompilationArena; }

void CompilationArena::close() noexcept {
  // Read before the shared count changes: from then on another thread may
  // let go of the last block and free the arena.
  const std::ptrdiff_t outHere = outHere_;
  if (letGoElsewhere_.fetch_add(outHere, std::memory_order_acq_rel) + outHere == 0) delete this;
}

std::size_t CompilationArena::live() noexcept { return liveArenas.load(std::memory_order_relaxed); }

void* CompilationArena::take(std::size_t bytes) {
  Header* const block = takeBlock(bytes);
  ++outHere_;
  void* const user = block + 1;
  markUsable(user, bytes);
  return user;
}

CompilationArena::Header* CompilationArena::takeBlock(std::size_t bytes) {
  const std::size_t sizeClass = classOf(bytes);
  Header* block = popFree(sizeClass);
  if (block == nullptr) block = carve(classBytes(sizeClass) + sizeof(Header));
  const OpenHeader header(block);
  header->arena = this;
  header->sizeClass = static_cast<std::uint32_t>(sizeClass);
  header->state = BlockState::InUse;
  return block;
}

void* CompilationArena::takeFromHeap(std::size_t bytes) {
  const std::size_t withHeader = bytes + sizeof(Header);
  if (withHeader < bytes) throw std::bad_alloc();
  auto* const block = static_cast<Header*>(::operator new(withHeader));
  block->arena = nullptr;
  block->sizeClass = 0;
  block->state = BlockState::InUse;
  return block + 1;
}

void CompilationArena::give(void* user, CompilationArena* current) noexcept {
  if (user == nullptr) return;
  Header* const block = static_cast<Header*>(user) - 1;
  CompilationArena* arena = nullptr;
  {
    const OpenHeader header(block);
    if (header->state != BlockState::InUse) letGoOfTwice();
    header->state = BlockState::Free;
    arena = header->arena;
    // Not kept: nothing more happens to it until the arena goes.
    if (arena != nullptr && arena != current) markUnused(user, classBytes(header->sizeClass));
  }
  if (arena == nullptr) {
    ::operator delete(block);
  } else if (arena == current) {
    arena->keep(block);
  } else {
    arena->release();
  }
}

// A block let go of on the owning thread while its scope lives: kept for the
// compilation's next block of its class.
void CompilationArena::keep(Header* block) noexcept {
  --outHere_;
  std::size_t sizeClass = OpenHeader(block)->sizeClass;
#if defined(VESL_ARENA_SANITIZED)
  markUnused(block + 1, classBytes(sizeClass));
  block = quarantine_->admit(block, classBytes(sizeClass));
  if (block == nullptr) return;
  sizeClass = OpenHeader(block)->sizeClass;
#endif
  pushFree(sizeClass, block);
}

// A block let go of on another thread, or after the scope ended; the last
// one back frees the arena.
void CompilationArena::release() noexcept {
  if (letGoElsewhere_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CompilationArena::pushFree(std::size_t sizeClass, void* at) noexcept {
  const OpenHeader header(at);
  header->nextFree = free_[sizeClass];
  header->sizeClass = static_cast<std::uint32_t>(sizeClass);
  header->state = BlockState::Free;
  free_[sizeClass] = static_cast<Header*>(at);
  markUnused(static_cast<Header*>(at) + 1, classBytes(sizeClass));
  freeBytes_ += classBytes(sizeClass) + sizeof(Header);
}

CompilationArena::Header* CompilationArena::popFree(std::size_t sizeClass) noexcept {
  Header* const block = free_[sizeClass];
  if (block == nullptr) return nullptr;
  free_[sizeClass] = OpenHeader(block)->nextFree;
  freeBytes_ -= classBytes(sizeClass) + sizeof(Header);
  return block;
}

CompilationArena::Header* CompilationArena::carve(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - cursor_) < bytes) moveOn(bytes);
  auto* const block = reinterpret_cast<Header*>(cursor_);
  cursor_ += bytes;
  return block;
}

// Finds room of `bytes` for carving: a run of free blocks merged earlier,
// runs merged now if much lies free (a compilation lets go of a pass's worth
// of small blocks, the nodes of deleted entries say, and asks for lists
// afterwards, which those blocks could never serve one by one), or a new slab.
void CompilationArena::moveOn(std::size_t bytes) {
  cutIntoFreeBlocks(cursor_, end_);
  cursor_ = end_;
  if (takeRun(bytes)) return;
  // What a merge left in the free lists is merged again only once as much
  // again has been let go of: each merge then pays for itself, and a program
  // whose free blocks never form runs does not sort them over and over.
  if (freeBytes_ >= kMergeFromFreeBytes + 2 * freeAfterMerge_ && freeBytes_ >= 4 * bytes) {
    mergeFreeBlocks();
    freeAfterMerge_ = freeBytes_;
    if (takeRun(bytes)) return;
  }
  addSlab(bytes);
}

bool CompilationArena::takeRun(std::size_t bytes) noexcept {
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

// Every free block, in address order, merged with its free neighbours: runs
// long enough to carve lists from are kept for carving, the rest go back to
// the free lists.
void CompilationArena::mergeFreeBlocks() {
  std::vector<Span> spans = std::move(runs_);
  runs_.clear();
  for (std::size_t sizeClass = 0; sizeClass < kClassCount; ++sizeClass) {
    for (Header* block = free_[sizeClass]; block != nullptr; block = OpenHeader(block)->nextFree) {
      char* const begin = reinterpret_cast<char*>(block);
      spans.push_back({begin, begin + classBytes(sizeClass) + sizeof(Header)});
    }
    free_[sizeClass] = nullptr;
  }
  freeBytes_ = 0;
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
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
    if (span.bytes() >= kRunBytes) {
      runs_.push_back(span);
    } else {
      cutIntoFreeBlocks(span.begin, span.end);
    }
  }
}

// Room no block stands in (the end of a slab or run that a block did not fit
// in, the short pieces of a merge): cut into free blocks of the largest
// classes that fit, rather than left to lie unused (a huge page is resident
// as a whole).
void CompilationArena::cutIntoFreeBlocks(char* begin, char* end) noexcept {
  constexpr std::size_t kSmallestBlock = kAlign + sizeof(Header);
  while (static_cast<std::size_t>(end - begin) >= kSmallestBlock) {
    const std::size_t room = static_cast<std::size_t>(end - begin) - sizeof(Header);
    std::size_t sizeClass = classOf(room);
    if (classBytes(sizeClass) > room) --sizeClass;
    pushFree(sizeClass, begin);
    begin += classBytes(sizeClass) + sizeof(Header);
  }
}

void CompilationArena::addSlab(std::size_t atLeast) {
  std::size_t bytes = slabs_ == nullptr ? kFirstSlabBytes : kHugePageBytes;
  bytes = std::max(bytes, std::bit_ceil(atLeast + sizeof(Slab)));
  slabs_ = new (takeLargeBlock(bytes)) Slab{slabs_, bytes};
  cursor_ = reinterpret_cast<char*>(slabs_ + 1);
  end_ = reinterpret_cast<char*>(slabs_) + bytes;
  markUnused(cursor_, static_cast<std::size_t>(end_ - cursor_));
}

}  // namespace vexil
