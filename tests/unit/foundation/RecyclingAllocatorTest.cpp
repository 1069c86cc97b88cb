#include "foundation/RecyclingAllocator.hpp"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

struct Item {
  explicit Item(int v) : value(v) {}
  int value;
  char padding[40] = {};
};

TEST(RecyclingAllocator, FreedBlocksServeTheNextAllocationsUpToTheLimit) {
  RecyclingAllocator<Item, 4> allocator;
  std::vector<Item*> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(allocator.allocate(1));
  // The first four freed fill the thread's cache; the other two go back to the heap.
  for (Item* block : blocks) allocator.deallocate(block, 1);
  for (int i = 3; i >= 0; --i) EXPECT_EQ(allocator.allocate(1), blocks[static_cast<std::size_t>(i)]);
  // Arrays are neither taken from the cache nor kept in it.
  allocator.deallocate(blocks[0], 1);
  Item* array = allocator.allocate(3);
  EXPECT_NE(array, blocks[0]);
  allocator.deallocate(array, 3);
  EXPECT_EQ(allocator.allocate(1), blocks[0]);
  for (int i = 0; i < 4; ++i) allocator.deallocate(blocks[static_cast<std::size_t>(i)], 1);
}

TEST(RecyclingAllocator, SharedObjectsAndThreadsEachUseTheirOwnBlocks) {
  const auto make = [](int value) {
    return std::allocate_shared<Item>(RecyclingAllocator<Item>(), value);
  };
  const Item* freed = nullptr;
  {
    auto item = make(1);
    freed = item.get();
  }
  EXPECT_EQ(make(2).get(), freed);
  // Another thread has a cache of its own; what it frees stays there.
  std::thread other([&] {
    auto item = make(3);
    EXPECT_NE(item.get(), freed);
    EXPECT_EQ(item->value, 3);
  });
  other.join();
  // An object made on one thread may die on another.
  auto moved = make(4);
  std::thread dropper([held = std::move(moved)]() mutable { held.reset(); });
  dropper.join();
  EXPECT_EQ(make(5)->value, 5);
}

}  // namespace
}  // namespace vexil
