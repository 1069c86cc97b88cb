#include "foundation/OwnedBlockAllocator.hpp"

#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

struct Entry {
  std::uint64_t words[10];
};

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kFirstMapped = kLargestArenaBlockBytes / sizeof(Entry) + 1;

// Each case runs on a thread of its own, so that it starts with nothing kept.
template <typename Work>
void onFreshThread(Work work) {
  std::thread thread(work);
  thread.join();
}

TEST(OwnedBlockAllocator, MediumBlocksAreMappingsAndSmallOnesComeFromTheHeap) {
  onFreshThread([] {
    OwnedBlockAllocator<Entry> allocator;
    Entry* block = allocator.allocate(kFirstMapped);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kPage, 0u);
    // The whole block is usable, its last entry included.
    block[0].words[0] = 1;
    block[kFirstMapped - 1].words[9] = 2;
    EXPECT_EQ(block[kFirstMapped - 1].words[9], 2u);
    allocator.deallocate(block, kFirstMapped);
    EXPECT_GE(keptLargeBlockBytes(), kFirstMapped * sizeof(Entry));

    const std::size_t keptBefore = keptLargeBlockBytes();
    Entry* small = allocator.allocate(3);
    small[2].words[0] = 3;
    EXPECT_EQ(small[2].words[0], 3u);
    allocator.deallocate(small, 3);
    EXPECT_EQ(keptLargeBlockBytes(), keptBefore);
  });
}

// Sizes are rounded up to powers of two, so a list of about the same length
// (the next compilation's, or the next step of a doubling one) finds the
// block the last one let go of instead of faulting in a fresh one.
TEST(OwnedBlockAllocator, ABlockLetGoOfServesTheNextOfItsPowerOfTwo) {
  onFreshThread([] {
    OwnedBlockAllocator<Entry> allocator;
    const std::size_t count = kFirstMapped * 3;
    Entry* first = allocator.allocate(count);
    allocator.deallocate(first, count);
    Entry* second = allocator.allocate(count + 7);
    EXPECT_EQ(second, first);
    EXPECT_EQ(keptLargeBlockBytes(), 0u);
    allocator.deallocate(second, count + 7);
  });
}

TEST(OwnedBlockAllocator, BlocksFromAHugePageOnStartOnAHugePage) {
  onFreshThread([] {
    OwnedBlockAllocator<Entry> allocator;
    const std::size_t count = kHugePageBytes / sizeof(Entry) + 1;
    Entry* block = allocator.allocate(count);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes, 0u);
    block[count - 1].words[9] = 4;
    allocator.deallocate(block, count);
  });
}

TEST(OwnedBlockAllocator, AListKeepsItsEntriesAsItGrowsThroughTheMappedSizes) {
  onFreshThread([] {
    OwnedVector<Entry> list;
    const std::size_t count = kHugePageBytes / sizeof(Entry) * 2;
    for (std::size_t i = 0; i < count; ++i) list.push_back(Entry{{i}});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.data()) % kHugePageBytes, 0u);
    for (std::size_t i = 0; i < count; i += count / 97) ASSERT_EQ(list[i].words[0], i);
    EXPECT_EQ(list.back().words[0], count - 1);
  });
}

TEST(OwnedBlockAllocator, RefusesACountWhoseBytesOverflow) {
  OwnedBlockAllocator<Entry> allocator;
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 2), std::bad_array_new_length);
}

}  // namespace
}  // namespace vexil
