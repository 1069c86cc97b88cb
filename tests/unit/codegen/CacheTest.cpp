/*
 * Exercises Cache, which places waveform regions in a fixed-size memory. allocate rounds sizes up
 * to pages and appends regions until the cache end is reached; after that it looks for gaps left
 * by free regions, splits large waves into parts, and throws CacheException "cache memory full"
 * when nothing fits. Further tests cover the region states driven by play and resetPlay, the lock
 * table that keeps named waves resident, memoryWrite, reuse, free and scopes. Each test builds its
 * own Cache, while the fixture supplies waveforms and an empty lock table.
 */
#include "codegen/Cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "../ExceptionText.hpp"
#include "codegen/CacheException.hpp"
#include "waves/Waveform.hpp"

namespace vexil {
namespace {

using Ptr = Cache::Pointer::Ptr;

class CacheTest : public ::testing::Test {
 protected:
  // Locks are looked up by this name.
  std::shared_ptr<WaveformIR> wave(const std::string& name) {
    return std::make_shared<WaveformIR>(
        std::make_shared<WaveformFront>(name, Waveform::Type::Gen, constants));
  }

  // Whole regions of the given sizes, one behind the other, all ready.
  std::vector<Ptr> fill(Cache& cache, const std::vector<MemSize32>& sizes) {
    std::vector<Ptr> regions;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      // Each region gets its own name, w0, w1 and so on, so a lock table entry for another name
      // never matches them.
      regions.push_back(
          cache.allocate(wave("w" + std::to_string(i)), sizes[i], noLocks, Cache::WHOLE));
    }
    return regions;
  }

  // Tests use this to compare the message of the CacheException a call raises with the expected
  // text.
  static constexpr auto errorOf = &testing_support::exceptionText<CacheException>;

  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::RASKKA);
  const Cache::LockTable noLocks;
};

// With the third argument true, every allocation starts at 0, even one of 0x50000 bytes in a
// 0x20000 cache. Nothing is recorded, so free memory stays at the full size.
TEST_F(CacheTest, SingleSlotPlacesEverythingAtZeroWithoutRecordingIt) {
  Cache cache(0x20000, 32, true);
  for (MemSize32 size : {100u, 0x20000u, 0x50000u}) {
    const Ptr region = cache.allocate(wave("w"), size, noLocks, 1, true);
    EXPECT_EQ(region->start, 0u);
    EXPECT_EQ(region->state, Cache::READY);
  }
  EXPECT_TRUE(cache.regions().empty());
  EXPECT_EQ(cache.getFreeMemory(), 0x20000u);
}

// The 100-byte request rounds up to 128, so the second region starts at 128. The two use 192
// bytes, and str prints the inclusive range, 0 - 127.
TEST_F(CacheTest, RegionsAreRoundedToPagesAndAppended) {
  Cache cache(constants.cacheSize, static_cast<int>(constants.cachePageSize), false);
  const Ptr first = cache.allocate(wave("a"), 100, noLocks, 1, false);
  const Ptr second = cache.allocate(wave("b"), 64, noLocks, 1, false);
  EXPECT_EQ(first->start, 0u);
  EXPECT_EQ(first->size, 128u);
  EXPECT_EQ(second->start, 128u);
  EXPECT_EQ(second->size, 64u);
  EXPECT_EQ(second->state, Cache::READY);
  EXPECT_EQ(second->wave->name, "b");
  EXPECT_EQ(cache.getFreeMemory(), 0x20000u - 192u);
  EXPECT_EQ(first->str(), "0 - 127 -> ready");
  EXPECT_EQ(second->str(), "128 - 191 -> ready");
}

// A full cache of 1024 bytes; the regions marked free leave gaps in front of the others.
struct GapCase {
  const char* name;
  std::vector<MemSize32> regions;
  std::vector<std::size_t> freed;
  MemSize32 request;
  MemSize32 expectedStart;
};

// In the first row the regions fill all 1024 bytes. Freeing entries 0 and 2 leaves a 128-byte gap
// at 0 and a 64-byte gap at 256, and a 64-byte request takes the exact fit at 256. A 32-byte
// request also goes to 256, the smallest gap that is large enough. In the last row the freed
// entries 0 and 1 form one 256-byte gap at 0.
TEST_F(CacheTest, GapSearchOnceTheCacheEndIsReached) {
  const GapCase cases[] = {
      {"exact fit beats an earlier larger gap", {128, 128, 64, 64, 640}, {0, 2}, 64, 256},
      {"smallest larger gap", {128, 128, 64, 64, 640}, {0, 2}, 32, 256},
      {"first of two equal gaps", {64, 64, 64, 64, 768}, {0, 2}, 32, 0},
      {"first exact fit", {64, 64, 64, 64, 768}, {0, 2}, 64, 0},
      {"behind the last kept region", {512, 256, 256}, {2}, 128, 768},
      {"freed regions merge into one gap", {128, 128, 128, 640}, {0, 1}, 256, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cache cache(1024, 32, false);
    auto regions = fill(cache, c.regions);
    for (std::size_t i : c.freed) regions[i]->state = Cache::FREE;
    const Ptr region = cache.allocate(wave("new"), c.request, noLocks, Cache::WHOLE);
    EXPECT_EQ(region->start, c.expectedStart);
    // The new region replaced whatever free region it overlaps, and only that.
    for (const auto& other : cache.regions()) {
      if (other == region) continue;
      EXPECT_TRUE(other->start + other->size <= region->start ||
                  region->start + region->size <= other->start);
    }
  }
}

// Both regions are ready and the end of the cache is reached, so there is no gap to use. The
// failure leaves the region list unchanged.
TEST_F(CacheTest, NoGapAndNoRoomIsCacheFull) {
  Cache cache(1024, 32, false);
  fill(cache, {512, 512});
  EXPECT_EQ(errorOf([&] { cache.allocate(wave("x"), 32, noLocks, Cache::WHOLE); }),
            "cache memory full");
  EXPECT_EQ(cache.regions().size(), 2u);
}

TEST_F(CacheTest, LockedWaveStaysResidentWhateverItsState) {
  // The lock table maps wave names to a flag, and only a true flag locks a wave.
  const Cache::LockTable locks{{"kept", true}, {"released", false}};
  for (auto state : {Cache::FREE, Cache::READY}) {
    SCOPED_TRACE(Cache::Pointer::stateName(state));
    Cache cache(1024, 32, false);
    const Ptr kept = cache.allocate(wave("kept"), 512, locks, Cache::WHOLE);
    const Ptr other = cache.allocate(wave("released"), 512, locks, Cache::WHOLE);
    kept->state = state;
    other->state = Cache::FREE;
    const Ptr region = cache.allocate(wave("new"), 256, locks, Cache::WHOLE);
    EXPECT_EQ(region->start, 512u);
    EXPECT_TRUE(cache.stillInMemory(kept));
    EXPECT_FALSE(cache.stillInMemory(other));
  }
}

TEST_F(CacheTest, LockedWaveIsNotOverwrittenWhenNoOtherPlaceIsLeft) {
  Cache cache(1024, 32, false);
  const Ptr kept = cache.allocate(wave("kept"), 1024, noLocks, Cache::WHOLE);
  kept->state = Cache::FREE;
  // The only free region belongs to a locked wave, so the request fails and the region stays in
  // memory.
  EXPECT_EQ(errorOf([&] {
              cache.allocate(wave("x"), 64, {{"kept", true}}, Cache::WHOLE);
            }),
            "cache memory full");
  EXPECT_TRUE(cache.stillInMemory(kept));
  // Unlocked, the freed region is space again.
  EXPECT_EQ(cache.allocate(wave("x"), 64, {{"kept", false}}, Cache::WHOLE)->start, 0u);
  EXPECT_FALSE(cache.stillInMemory(kept));
}

struct SplitCase {
  const char* name;
  MemSize32 cacheSize;
  int parts;
  MemSize32 size;
  bool noSplit;
  MemSize32 expectedSize;
  int expectedSplitCount;
  uint32_t expectedMask;
};

// The share is the free memory divided by the part count, with 0 parts counted as 1. A wave not
// below its share is stored as a part of half the share. First row: the share is 0x20000, and the
// 0x30000 wave gets a part of 0x10000. Second row: the share is 0x10000, equal to the size, so the
// part is 0x8000. In these rows the mask is the complement of half the part size.
TEST_F(CacheTest, WaveformsNotBelowTheirShareAreSplit) {
  const SplitCase cases[] = {
      {"three parts of a large wave", 0x20000, 1, 0x30000, false, 0x10000, 7, ~0x8000u},
      {"exactly the share is split", 0x20000, 2, 0x10000, false, 0x8000, 5, ~0x4000u},
      {"below the share stays whole", 0x20000, 2, 0xFFE0, false, 0xFFE0, 1, 0},
      {"no split when forbidden", 0x20000, 4, 0x10000, true, 0x10000, 1, 0},
      {"a zero part count shares with one part", 0x20000, 0, 0x1000, false, 0x1000, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cache cache(c.cacheSize, 32, false);
    const Ptr region = cache.allocate(wave("big"), c.size, noLocks, c.parts, c.noSplit);
    EXPECT_EQ(region->start, 0u);
    EXPECT_EQ(region->size, c.expectedSize);
    EXPECT_EQ(region->splitCount, c.expectedSplitCount);
    EXPECT_EQ(region->splitMask, c.expectedMask);
  }
}

// A share of 0, a part size that rounds down to 0, or a whole region larger than the cache all
// fail. The region list must be unchanged afterwards.
TEST_F(CacheTest, SplitsThatCannotBeMadeAreCacheFull) {
  struct Case {
    const char* name;
    MemSize32 cacheSize;
    std::vector<MemSize32> occupied;
    int parts;
    MemSize32 size;
    bool noSplit;
  };
  const Case cases[] = {
      {"no free memory: share 0", 1024, {1024}, 1, 100, false},
      {"fewer free bytes than parts: share 0", 1027, {1024}, 4, 2, false},
      {"part size rounds down to 0", 1025, {1024}, 1, 1, false},
      {"a cache too small to halve", 1, {}, 1, 1, false},
      {"a whole region larger than the cache", 1024, {}, 1, 2048, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cache cache(c.cacheSize, 32, false);
    for (MemSize32 size : c.occupied) cache.allocate(wave("full"), size, noLocks, Cache::WHOLE);
    const auto before = cache.regions();
    EXPECT_EQ(errorOf([&] { cache.allocate(wave("x"), c.size, noLocks, c.parts, c.noSplit); }),
              "cache memory full");
    EXPECT_EQ(cache.regions(), before);
  }
}

TEST_F(CacheTest, RegionRecordedPastTheEndIsNotAppendedTo) {
  Cache cache(1024, 32, false);
  auto outside = std::make_shared<Cache::Pointer>();
  outside->start = 512;
  outside->size = 1024;
  outside->state = Cache::READY;
  // This region runs from 512 to 1535, past the end, and leaves no free memory.
  cache.memoryWrite(outside);
  EXPECT_EQ(cache.getFreeMemory(), 0u);
  // Room is only in front of it; nothing may start at or beyond the cache end.
  EXPECT_EQ(cache.allocate(wave("a"), 256, noLocks, Cache::WHOLE)->start, 0u);
  // After 0 - 255 is taken, only 256 bytes remain in front of the outside region, so 512 does not
  // fit and nothing may be placed beyond it.
  EXPECT_EQ(errorOf([&] { cache.allocate(wave("b"), 512, noLocks, Cache::WHOLE); }),
            "cache memory full");
}

// The written region 100 - 299 overlaps regions 0, 1 and 2, so all three are removed, the PLAYING
// one included. Region 3 is kept, and the new region comes first in the list.
TEST_F(CacheTest, MemoryWriteDropsEveryOverlappedRegionWhateverItsState) {
  Cache cache(1024, 32, false);
  auto regions = fill(cache, {128, 128, 128, 128});
  regions[1]->state = Cache::PLAYING;
  auto wide = std::make_shared<Cache::Pointer>();
  wide->start = 100;
  wide->size = 200;
  wide->wave = wave("wide");
  cache.memoryWrite(wide);
  ASSERT_EQ(cache.regions().size(), 2u);
  EXPECT_EQ(cache.regions()[0], wide);
  EXPECT_EQ(cache.regions()[1], regions[3]);
}

// Traced: play(a, READY) marks a PLAYING. play(b, FREE) returns a to READY and marks b
// LAST_PLAYED. play(a, READY) turns b FREE and a PLAYING again. resetPlay then returns a to READY,
// and only a's 64 bytes stay in use.
TEST_F(CacheTest, PlayAdvancesTheRegionPlayedBefore) {
  Cache cache(1024, 32, false);
  auto regions = fill(cache, {64, 64});
  const Ptr a = regions[0];
  const Ptr b = regions[1];
  cache.play(a, Cache::READY);
  EXPECT_EQ(a->state, Cache::PLAYING);
  cache.play(b, Cache::FREE);
  EXPECT_EQ(a->state, Cache::READY);
  EXPECT_EQ(b->state, Cache::LAST_PLAYED);
  cache.play(a, Cache::READY);
  EXPECT_EQ(b->state, Cache::FREE);
  EXPECT_EQ(a->state, Cache::PLAYING);
  cache.resetPlay();
  EXPECT_EQ(a->state, Cache::READY);
  EXPECT_EQ(cache.getFreeMemory(), 1024u - 64u);
  EXPECT_EQ(errorOf([&] { cache.play(nullptr, Cache::READY); }), "tried to play a NULL pointer");
}

TEST_F(CacheTest, StillInMemoryReuseAndFreeMatchTheRegion) {
  Cache cache(1024, 32, false);
  const Ptr held = fill(cache, {64})[0];
  held->state = Cache::FREE;

  auto sameRegionOtherWave = std::make_shared<Cache::Pointer>(*held);
  sameRegionOtherWave->wave = wave("other");
  // A copy with the same region and the same wave counts as still in memory. The same region
  // holding another wave does not, and neither does null.
  EXPECT_TRUE(cache.stillInMemory(std::make_shared<Cache::Pointer>(*held)));
  EXPECT_FALSE(cache.stillInMemory(sameRegionOtherWave));
  EXPECT_FALSE(cache.stillInMemory(nullptr));
  // reuse leaves the region FREE when the wave differs and makes it READY for a matching copy.
  cache.reuse(sameRegionOtherWave);
  EXPECT_EQ(held->state, Cache::FREE);
  cache.reuse(std::make_shared<Cache::Pointer>(*held));
  EXPECT_EQ(held->state, Cache::READY);

  EXPECT_EQ(errorOf([&] { cache.free(nullptr); }), "tried to free a NULL pointer");
  auto elsewhere = std::make_shared<Cache::Pointer>(*held);
  elsewhere->start = 64;
  // free compares the region's place but not its wave, so a pointer with another start is refused
  // while one with the same place but another wave removes the region.
  EXPECT_EQ(errorOf([&] { cache.free(elsewhere); }), "tried to free a modified memory pointer");
  cache.free(sameRegionOtherWave);
  EXPECT_TRUE(cache.regions().empty());
}

// The scope has the same size and page size as the cache. Regions allocated in the scope are not
// part of the parent, yet playing a parent region through the scope changes that region's state,
// since both share the object.
TEST_F(CacheTest, ScopeSharesRegionStatesButNotMembership) {
  Cache cache(1024, 32, false);
  const Ptr outer = fill(cache, {64})[0];
  auto scope = cache.getScope();
  EXPECT_EQ(scope->getSize(), 1024u);
  EXPECT_EQ(scope->getPageSize(), 32);
  const Ptr inner = scope->allocate(wave("inner"), 64, noLocks, Cache::WHOLE);
  scope->play(outer, Cache::FREE);
  EXPECT_EQ(outer->state, Cache::LAST_PLAYED);
  EXPECT_EQ(cache.regions().size(), 1u);
  EXPECT_FALSE(cache.stillInMemory(inner));
}

TEST_F(CacheTest, ListingTexts) {
  EXPECT_EQ(Cache::Pointer::stateName(Cache::LAST_PLAYED), "last played");
  EXPECT_EQ(Cache::Pointer::stateName(Cache::PLAYING), "playing");
  EXPECT_EQ(Cache::Pointer::stateName(Cache::FREE), "free");
  // A state outside the enum is named "INVALID STATE".
  EXPECT_EQ(Cache::Pointer::stateName(static_cast<Cache::PointerState>(7)), "INVALID STATE");
  Cache cache(1024, 32, false);
  fill(cache, {64, 32});
  std::ostringstream out;
  cache.print(out);
  EXPECT_EQ(out.str(), "0 - 63 -> ready\n64 - 95 -> ready\n");
  // An empty message falls back to the text "Cache Exception".
  EXPECT_EQ(CacheException("").what(), std::string("Cache Exception"));
}

}  // namespace
}  // namespace vexil
