/*
 * Places waveforms in a fixed-size cache, modeled as a list of regions kept in ascending start
 * order. allocate chooses a whole or a split region, rounds the size to pages and asks
 * getBestPosition for a start. That start is behind the last region when it fits there, otherwise
 * the best-fitting gap that searchGaps finds. memoryWrite then records the region. play,
 * resetPlay, reuse and free move held regions through their states, finding them by start and
 * size; a single-slot cache records nothing.
 */
#include "codegen/Cache.hpp"

#include <algorithm>
#include <array>
#include <iostream>
#include <limits>

#include "codegen/CacheException.hpp"
#include "foundation/ErrorMessages.hpp"
#include "waves/WaveUtil.hpp"
#include "waves/Waveform.hpp"

namespace vexil {

namespace {

// Diagnostic numbers handed to ErrorMessages::format, whose text becomes the CacheException
// message.
constexpr int kCacheFull = 21;
constexpr int kFreeNull = 19;
constexpr int kFreeUnknown = 20;
constexpr int kPlayNull = 22;

[[noreturn]] void throwCacheError(int diagnostic) {
  throw CacheException(ErrorMessages::format(diagnostic));
}

const std::string& waveName(const Cache::Pointer& region) {
  static const std::string kNoName;
  return region.wave ? region.wave->name : kNoName;
}

bool sameRegion(const Cache::Pointer& a, const Cache::Pointer& b) {
  return a.start == b.start && a.size == b.size;
}

// Computed in 64 bits, so a region reaching the top of the 32-bit address space does not wrap to a
// small end.
uint64_t endOf(const Cache::Pointer& region) { return uint64_t{region.start} + region.size; }

// Regions are half-open: [0, 100) and [100, 200) touch but do not overlap.
bool overlaps(const Cache::Pointer& a, const Cache::Pointer& b) {
  return a.start < endOf(b) && b.start < endOf(a);
}

using util::wave::roundUp;

}  // namespace

std::string Cache::Pointer::stateName(PointerState state) {
  static const std::array<const char*, 4> kNames{"ready", "last played", "playing", "free"};
  const int value = static_cast<int>(state);
  if (value < 0 || value >= static_cast<int>(kNames.size())) return "INVALID STATE";
  return kNames[value];
}

std::string Cache::Pointer::str() const {
  // Example: start 0, size 256, READY gives "0 - 255 -> ready".
  const MemSize32 last = start + size - 1;
  return std::to_string(start) + " - " + std::to_string(last) + " -> " + stateName(state);
}

Cache::Cache(MemSize32 size, int pageSize, bool singleSlot)
    : cacheSize_(size), pageSize_(pageSize), singleSlot_(singleSlot) {}

MemSize32 Cache::getFreeMemory() const {
  MemSize32 freeMemory = cacheSize_;
  for (const auto& region : pointers_) {
    if (region->state == FREE) continue;
    // Non-free sizes adding up past the cache would underflow the unsigned count, so 0 is reported
    // instead.
    if (region->size > freeMemory) return 0;
    freeMemory -= region->size;
  }
  return freeMemory;
}

Cache::Pointer::Ptr Cache::allocate(std::shared_ptr<WaveformIR> wave, MemSize32 size,
                                    const LockTable& lockedWaves, int parts, bool noSplit) {
  // The cache is shared among at least one part.
  const MemSize32 share = getFreeMemory() / static_cast<MemSize32>(std::max(parts, 1));
  // Example: 1000 bytes free and 2 parts give a share of 500; a 400-byte wave gets a whole region,
  // a 600-byte one a split region.
  if (noSplit || share > size) return allocate(std::move(wave), size, lockedWaves, WHOLE);
  return allocateSplit(std::move(wave), size, lockedWaves, share);
}

Cache::Pointer::Ptr Cache::allocateSplit(std::shared_ptr<WaveformIR> wave, MemSize32 size,
                                         const LockTable& lockedWaves, MemSize32 share) {
  // Nothing left to share, or a cache too small to halve: no double buffer can be made.
  const MemSize32 halfCache = cacheSize_ / 2;
  if (share == 0 || halfCache == 0) throwCacheError(kCacheFull);
  // Enough parts that each is below the share, and enough that each fits in half the cache.
  // Example: size 1500, share 300, cache 1024 give max(6, 2) = 6 parts of 250 bytes.
  const MemSize32 parts = std::max(size / share + 1, size / halfCache);
  const MemSize32 partSize = size / parts;
  if (partSize == 0) throwCacheError(kCacheFull);

  auto region = allocate(std::move(wave), partSize, lockedWaves, SPLIT);
  // A split region is rounded to twice the page size, so each half holds at least one byte.
  const MemSize32 halfSize = region->size / 2;
  // Example with page size 16: 250 rounds to 256 and halfSize is 128; at start 0 the mask is the
  // complement of 128, and splitCount is 1500 / 128 + 1 = 12.
  region->splitMask = ~((region->start + halfSize) ^ region->start);
  region->splitCount = static_cast<int>(size / halfSize + 1);
  return region;
}

Cache::Pointer::Ptr Cache::allocate(std::shared_ptr<WaveformIR> wave, MemSize32 size,
                                    const LockTable& lockedWaves, CacheType type) {
  const uint64_t page = static_cast<uint64_t>(std::max(pageSize_, 1));
  const uint64_t rounded = roundUp(size, type == SPLIT ? 2 * page : page);
  // Rounding can push a size near the 32-bit limit past it; that is reported as a full cache
  // instead of being truncated.
  if (rounded > std::numeric_limits<MemSize32>::max()) throwCacheError(kCacheFull);

  // The new region comes back FREE, so it is marked ready here.
  auto region = getBestPosition(static_cast<MemSize32>(rounded), lockedWaves, false);
  region->state = READY;
  region->wave = std::move(wave);
  memoryWrite(region);
  return region;
}

bool Cache::blocksGapSearch(const Pointer& region, const LockTable& lockedWaves) const {
  // Only blocking regions count as occupied; the space of any other free region is reused.
  if (region.state != FREE) return true;
  // A locked waveform stays resident even once its play has released the region.
  const auto lock = lockedWaves.find(waveName(region));
  return lock != lockedWaves.end() && lock->second;
}

Cache::Pointer::Ptr Cache::getBestPosition(MemSize32 size, const LockTable& lockedWaves,
                                           bool gapSearch) {
  auto region = std::make_shared<Pointer>();
  region->size = size;
  if (singleSlot_) return region;
  // Such a region would reach past the end of the cache wherever it started.
  if (size > cacheSize_) throwCacheError(kCacheFull);
  if (pointers_.empty()) {
    pointers_.push_back(region);
    return region;
  }
  if (!gapSearch) {
    // Append behind the last region when there is room; a last region that ends past
    // the cache (recorded from outside) leaves no room there, so the gaps are searched.
    const uint64_t end = endOf(*pointers_.back());
    if (end <= cacheSize_ && cacheSize_ - end >= size) {
      region->start = static_cast<MemSize32>(end);
      return region;
    }
  }
  region->start = searchGaps(size, lockedWaves);
  return region;
}

MemSize32 Cache::searchGaps(MemSize32 size, const LockTable& lockedWaves) const {
  uint64_t runningEnd = 0;
  uint64_t bestStart = cacheSize_;
  uint64_t bestGap = cacheSize_;
  for (const auto& region : pointers_) {
    // Best fit: the smallest gap larger than the request wins, and an exact fit returns at once.
    // Example: regions [0, 100) and [300, 400) in a 1000-byte cache with a request of 150 give a
    // 200-byte gap at 100, so 100 is returned.
    if (!blocksGapSearch(*region, lockedWaves)) continue;
    if (region->start >= runningEnd) {
      const uint64_t gap = region->start - runningEnd;
      if (gap == size) return static_cast<MemSize32>(runningEnd);
      if (gap > size && gap < bestGap) {
        bestStart = runningEnd;
        bestGap = gap;
      }
    }
    // max keeps an overlapping region from moving the running end backwards.
    runningEnd = std::max(runningEnd, endOf(*region));
  }
  if (bestStart != cacheSize_) return static_cast<MemSize32>(bestStart);
  // When no gap fits, the space behind the last blocking region is used if it is large enough.
  if (runningEnd > cacheSize_ || cacheSize_ - runningEnd < size) throwCacheError(kCacheFull);
  return static_cast<MemSize32>(runningEnd);
}

void Cache::memoryWrite(const Pointer::Ptr& region) {
  // A single-slot cache keeps no list: every region is the one slot at address 0.
  if (singleSlot_) return;
  // The region may be in the list already (placed there by getBestPosition).
  std::erase(pointers_, region);
  std::erase_if(pointers_, [&](const Pointer::Ptr& other) { return overlaps(*other, *region); });
  // upper_bound places the region after those with an equal start, which keeps the list in
  // ascending start order.
  const auto place = std::upper_bound(
      pointers_.begin(), pointers_.end(), region->start,
      [](MemSize32 start, const Pointer::Ptr& other) { return start < other->start; });
  pointers_.insert(place, region);
}

Cache::Pointer::Ptr Cache::findRegion(const Pointer& region, bool compareWave) const {
  for (const auto& other : pointers_) {
    // The first region with the same start and size wins; compareWave also requires the same
    // waveform name, where a region without a waveform has an empty name.
    if (!sameRegion(*other, region)) continue;
    if (compareWave && waveName(*other) != waveName(region)) continue;
    return other;
  }
  return nullptr;
}

bool Cache::stillInMemory(const Pointer::Ptr& region) const {
  return region && findRegion(*region, true) != nullptr;
}

void Cache::reuse(const Pointer::Ptr& region) {
  if (!region) return;
  if (auto held = findRegion(*region, true)) held->state = READY;
}

void Cache::resetPlay() {
  // Only the first region in list order that is last played or playing is advanced; the loop stops
  // there.
  for (const auto& region : pointers_) {
    if (region->state == LAST_PLAYED) {
      region->state = FREE;
      return;
    }
    if (region->state == PLAYING) {
      region->state = READY;
      return;
    }
  }
}

void Cache::play(const Pointer::Ptr& region, PointerState state) {
  if (!region) throwCacheError(kPlayNull);
  // The previous play's region advances before the new one is marked; if no region of this start
  // and size is held, nothing is marked.
  resetPlay();
  if (auto held = findRegion(*region, false)) held->state = state == FREE ? LAST_PLAYED : PLAYING;
}

void Cache::free(const Pointer::Ptr& region) {
  if (!region) throwCacheError(kFreeNull);
  const auto held = findRegion(*region, false);
  if (!held) throwCacheError(kFreeUnknown);
  // Erases the list's own region object, which can be a different object from the handle passed
  // in.
  std::erase(pointers_, held);
}

std::shared_ptr<Cache> Cache::getScope() const { return std::make_shared<Cache>(*this); }

void Cache::print() const { print(std::cout); }

void Cache::print(std::ostream& out) const {
  for (const auto& region : pointers_) out << region->str() << "\n";
}

}  // namespace vexil
