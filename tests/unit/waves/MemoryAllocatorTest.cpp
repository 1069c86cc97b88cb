#include "waves/MemoryAllocator.hpp"

#include <gtest/gtest.h>

#include <random>

#include "waves/WavetableException.hpp"

namespace vexil {
namespace {

constexpr uint32_t kLine = 4096;
constexpr uint32_t kUnused = MemoryAllocator::unusedCacheLine;

// Target constants with a cache of `lines` lines of 4096 bytes and two FIFO preload lines.
DeviceConstants withCacheLines(uint32_t lines) {
  DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  constants.cacheSize = lines * kLine;
  return constants;
}

void expectBlock(const MemoryBlock& block, uint32_t start, uint32_t size, bool preloaded) {
  EXPECT_TRUE(block.valid);
  EXPECT_EQ(block.start, start);
  EXPECT_EQ(block.end, start + size);
  EXPECT_EQ(block.preloaded, preloaded);
}

class MemoryAllocatorTest : public ::testing::Test {
 protected:
  MemoryAllocator fresh(uint32_t regionStart = kRegion, uint32_t regionEnd = 0xFFFFFFFF) {
    return MemoryAllocator(constants, regionStart, regionEnd, constants.maxLoadLinesFifo);
  }

  // A multiple of the cache size, so that it falls onto cache line 0.
  static constexpr uint32_t kRegion = 0x80000000;
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
};

TEST_F(MemoryAllocatorTest, LargeWaveformGetsItsFirstTwoLinesReserved) {
  auto allocator = fresh();
  const uint32_t lines = constants.cacheSize / kLine;
  expectBlock(allocator.allocateCLAligned(10000), kRegion, 10000, true);
  EXPECT_EQ(allocator.cacheLines()[0], kRegion);
  EXPECT_EQ(allocator.cacheLines()[1], kRegion + kLine);
  EXPECT_EQ(allocator.cacheLines()[2], kUnused);
  EXPECT_EQ(allocator.freeLines(), lines - 2);

  // The shared-line rule finds line 2 unreserved at R + 10048; a line of its own follows.
  expectBlock(allocator.allocateCLAligned(100), kRegion + 12288, 100, true);
  EXPECT_EQ(allocator.cacheLines()[3], kRegion + 12288);
  EXPECT_EQ(allocator.cacheLines()[2], kUnused);
  EXPECT_EQ(allocator.freeLines(), lines - 3);
  ASSERT_EQ(allocator.blocks().size(), 2u);
  EXPECT_EQ(allocator.blocks()[1].start, kRegion + 12288);
}

TEST_F(MemoryAllocatorTest, SmallWaveformRidesInALineAlreadyHeld) {
  auto allocator = fresh();
  expectBlock(allocator.allocateCLAligned(5000), kRegion, 5000, true);
  const uint32_t freeBefore = allocator.freeLines();
  expectBlock(allocator.allocateCLAligned(100), kRegion + 5056, 100, false);
  EXPECT_EQ(allocator.freeLines(), freeBefore);
  // It would cross into the next memory line: a line of its own instead.
  expectBlock(allocator.allocateCLAligned(3100), kRegion + 8192, 3100, true);
}

TEST_F(MemoryAllocatorTest, WithoutFreeLinesLargeWaveformsGoToTheNextDoubleLine) {
  MemoryAllocator allocator(withCacheLines(4), kRegion, 0xFFFFFFFF, 2);
  expectBlock(allocator.allocateCLAligned(10000), kRegion, 10000, true);
  // R + 16384 and R + 20480 fall onto held lines; R + 24576 gets lines 2 and 3.
  expectBlock(allocator.allocateCLAligned(10000), kRegion + 24576, 10000, true);
  EXPECT_EQ(allocator.freeLines(), 0u);
  // The first gap with room is the one between the two blocks, from its double line on.
  expectBlock(allocator.allocateCLAligned(5000), kRegion + 16384, 5000, false);
  expectBlock(allocator.allocateCLAligned(5000), kRegion + 40960, 5000, false);
}

TEST_F(MemoryAllocatorTest, NoGapInFrontOfTheFirstBlock) {
  auto allocator = fresh(kRegion + 100);
  expectBlock(allocator.allocateCLAligned(5000), kRegion + 8192, 5000, true);
  // The room in front of the first block is not offered again.
  expectBlock(allocator.allocateReloadingCL(64, {}), kRegion + 16384, 64, false);
}

TEST_F(MemoryAllocatorTest, ReloadingBlocksAvoidTheFixedLines) {
  struct Case {
    uint32_t regionStart;
    uint32_t size;
    uint32_t expectedStart;
  };
  // Four cache lines; fixed lines 0 and 1: a candidate is refused when its address modulo
  // the cache size is below two lines or is the last line (its second line wraps to 0).
  const Case cases[] = {
      {kRegion, 5000, kRegion + 8192},
      {kRegion + 4096, 100, kRegion + 8192},
      {kRegion + 12288, 100, kRegion + 24576},
      {kRegion + 8193, 100, kRegion + 24576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.regionStart - kRegion);
    MemoryAllocator allocator(withCacheLines(4), c.regionStart, 0xFFFFFFFF, 2);
    const MemoryBlock block = allocator.allocateReloadingCL(c.size, {0, 1});
    expectBlock(block, c.expectedStart, c.size, false);
    EXPECT_EQ(allocator.freeLines(), 4u);
  }
}

TEST_F(MemoryAllocatorTest, HopelessSearchesEndAfterOneCycleOfCacheLines) {
  MemoryAllocator allocator(withCacheLines(4), kRegion, 0xFFFFFFFF, 2);
  // Lines 1 and 3 stay free, but no two neighbouring lines are.
  ASSERT_TRUE(allocator.reserveCacheLines(kRegion, kLine));
  ASSERT_TRUE(allocator.reserveCacheLines(kRegion + 2 * kLine, kLine));
  EXPECT_EQ(allocator.freeLines(), 2u);
  EXPECT_FALSE(allocator.allocateCLAligned(10000).valid);
  EXPECT_TRUE(allocator.blocks().empty());

  // Every line fixed: only the very last candidate of the address space, which checks a
  // single line start, is judged differently, and it too is refused.
  EXPECT_FALSE(allocator.allocateReloadingCL(100, {0, 1, 2, 3}).valid);
  // Lines 0 to 2 fixed: every full candidate touches them; the last one checks only line 3.
  expectBlock(allocator.allocateReloadingCL(100, {0, 1, 2}), 0xFFFFF000, 100, false);
}

// The reloading rule written out without any bound on its candidates.
MemoryBlock reloadingByHand(const DeviceConstants& constants, uint32_t gapStart, uint32_t gapEnd,
                            uint32_t size, const std::set<uint32_t>& fixed) {
  const uint64_t line = constants.cacheLineSize;
  for (uint64_t u = (gapStart + line - 1) / line * line; u < gapEnd && gapEnd - u >= size;
       u += line) {
    bool touches = false;
    for (uint64_t k = 0; k < constants.maxLoadLinesFifo && u + k * line < gapEnd; ++k) {
      touches |= fixed.count(((u + k * line) % constants.cacheSize) / line) != 0;
    }
    if (!touches) return {static_cast<uint32_t>(u), static_cast<uint32_t>(u + size), true, false};
    if (gapEnd - u < line) break;
  }
  return {};
}

TEST_F(MemoryAllocatorTest, BoundedReloadingSearchGivesTheUnboundedResults) {
  const DeviceConstants small = withCacheLines(4);
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const uint32_t gapStart = kRegion + random() % (64 * kLine);
    const uint32_t gapEnd = gapStart + random() % (64 * kLine);
    const uint32_t size = 1 + random() % (3 * kLine);
    std::set<uint32_t> fixed;
    for (uint32_t line = 0; line < 4; ++line) {
      if (random() % 3 != 0) fixed.insert(line);
    }
    if (gapEnd <= gapStart) continue;
    MemoryAllocator allocator(small, gapStart, gapEnd, 2);
    const MemoryBlock expected = reloadingByHand(small, gapStart, gapEnd, size, fixed);
    const MemoryBlock block = allocator.allocateReloadingCL(size, fixed);
    ASSERT_EQ(block.valid, expected.valid) << round;
    if (expected.valid) {
      ASSERT_EQ(block.start, expected.start) << round;
    }
  }
}

TEST_F(MemoryAllocatorTest, LineReservationNeedsFreeLinesInsideTheCache) {
  MemoryAllocator allocator(withCacheLines(4), kRegion, 0xFFFFFFFF, 2);
  EXPECT_FALSE(allocator.reserveCacheLines(kRegion + 3 * kLine, 2 * kLine));  // past the end
  EXPECT_FALSE(allocator.reserveCacheLines(kRegion, 0));                      // nothing to hold
  EXPECT_TRUE(allocator.reserveCacheLines(kRegion + 3 * kLine + 64, 100));
  EXPECT_EQ(allocator.cacheLines()[3], kRegion + 3 * kLine);
  EXPECT_FALSE(allocator.reserveCacheLines(kRegion + 2 * kLine, 3 * kLine));  // line 3 held
  EXPECT_EQ(allocator.cacheLines()[2], kUnused);
}

TEST_F(MemoryAllocatorTest, CacheWithoutWholeLinesIsRefused) {
  DeviceConstants odd = constants;
  odd.cacheSize = kLine + 1;
  EXPECT_THROW(MemoryAllocator(odd, 0, 0xFFFFFFFF, 2), WavetableException);
  odd.cacheLineSize = 0;
  EXPECT_THROW(MemoryAllocator(odd, 0, 0xFFFFFFFF, 2), WavetableException);
}

}  // namespace
}  // namespace vexil
