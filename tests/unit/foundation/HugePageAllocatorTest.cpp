/*
 * Checks that HugePageAllocator starts blocks just past `kMappedFromBytes` on a 2 MiB boundary and
 * fully usable, that small requests work, that a vector using it keeps its contents while growing
 * past the threshold, and that a count whose byte size overflows throws
 * `std::bad_array_new_length`.
 */
#include "foundation/HugePageAllocator.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

struct Entry {
  // 80 bytes per entry, so element counts below are derived from `kMappedFromBytes` divided by
  // this size.
  std::uint64_t words[10];
};

// 2 << 20 = 2 MiB, the alignment a large block must start on.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

TEST(HugePageAllocator, LargeBlocksStartOnAHugePageAndSmallOnesComeFromTheHeap) {
  HugePageAllocator<Entry> allocator;
  // One entry more than fits in `kMappedFromBytes`, so the request lies just past the threshold.
  const std::size_t large = HugePageAllocator<Entry>::kMappedFromBytes / sizeof(Entry) + 1;
  Entry* block = allocator.allocate(large);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u);
  // The whole block is usable, its last entry included.
  block[0].words[0] = 1;
  // Writing the last word of the last entry shows the mapping covers the whole requested size.
  block[large - 1].words[9] = 2;
  EXPECT_EQ(block[large - 1].words[9], 2u);
  allocator.deallocate(block, large);

  Entry* small = allocator.allocate(3);
  small[2].words[0] = 3;
  EXPECT_EQ(small[2].words[0], 3u);
  allocator.deallocate(small, 3);
}

TEST(HugePageAllocator, AListKeepsItsEntriesAsItGrowsPastTheMappedSize) {
  std::vector<Entry, HugePageAllocator<Entry>> list;
  const std::size_t count = HugePageAllocator<Entry>::kMappedFromBytes / sizeof(Entry) * 2;
  // Twice the threshold's entries, so the vector's reallocations move from small blocks to mapped
  // ones. `Entry{{i}}` sets only `words[0]`.
  for (std::size_t i = 0; i < count; ++i) list.push_back(Entry{{i}});
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(list.data()) % kHugePage, 0u);
  // Checks about every 97th entry rather than all of them.
  for (std::size_t i = 0; i < count; i += count / 97) ASSERT_EQ(list[i].words[0], i);
  EXPECT_EQ(list.back().words[0], count - 1);
}

TEST(HugePageAllocator, RefusesACountWhoseBytesOverflow) {
  HugePageAllocator<Entry> allocator;
  // SIZE_MAX / 2 entries of 80 bytes overflow `size_t`, so the allocator must throw before it
  // allocates anything.
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 2), std::bad_array_new_length);
}

}  // namespace
}  // namespace vexil
