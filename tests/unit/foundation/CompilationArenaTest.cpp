#include "foundation/CompilationArena.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

// Each case runs on a thread of its own, so that no other case's arena or
// kept blocks are about.
template <typename Work>
void onFreshThread(Work work) {
  std::thread thread(work);
  thread.join();
}

struct Taken {
  unsigned char* bytes;
  std::size_t size;
};

// Fills each block with its own byte value and checks them all afterwards:
// blocks that overlapped, or ran past their size, would overwrite another.
void fillAndCheck(const std::vector<Taken>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) std::memset(blocks[i].bytes, int(i % 251), blocks[i].size);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t at = 0; at < blocks[i].size; ++at) {
      ASSERT_EQ(blocks[i].bytes[at], i % 251) << "block " << i << " of " << blocks[i].size << " bytes";
    }
  }
}

TEST(CompilationArena, BlocksOfEverySizeAreAlignedAndDisjoint) {
  onFreshThread([] {
    const std::size_t before = liveCompilationArenas();
    {
      const CompilationArenaScope scope;
      std::vector<Taken> blocks;
      const auto take = [&blocks](std::size_t size) {
        auto* block = static_cast<unsigned char*>(takeSmallBlock(size));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
        blocks.push_back({block, size});
      };
      for (std::size_t size : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                               std::size_t{112}, std::size_t{113}, std::size_t{128}, std::size_t{129},
                               std::size_t{160}, std::size_t{161}, std::size_t{1000}, std::size_t{4096},
                               std::size_t{65535}, std::size_t{131071}, std::size_t{300000},
                               kLargestArenaBlockBytes, kLargestArenaBlockBytes + 1, std::size_t{3000000}}) {
        for (int copy = 0; copy < 3; ++copy) take(size);
      }
      // Smaller blocks after large ones: the room the large ones left at the
      // end of a slab serves them.
      for (std::size_t size = 16; size < 200000; size = size * 3 / 2) take(size);
      fillAndCheck(blocks);
      EXPECT_EQ(liveCompilationArenas(), before + 1);
      for (const Taken& block : blocks) giveSmallBlock(block.bytes);
    }
    EXPECT_EQ(liveCompilationArenas(), before);
  });
}

TEST(CompilationArena, ABlockLetGoOfServesTheNextOfItsSizeInTheSameCompilation) {
  onFreshThread([] {
    const CompilationArenaScope scope;
    void* first = takeSmallBlock(200);
    giveSmallBlock(first);
    void* second = takeSmallBlock(205);  // the same size class
    EXPECT_EQ(second, first);
    void* other = takeSmallBlock(2000);
    EXPECT_NE(other, second);
    giveSmallBlock(second);
    giveSmallBlock(other);
  });
}

// A compilation lets go of many small blocks at once (the nodes of deleted
// entries) and asks for lists afterwards: those are carved from the room the
// small ones left, not from fresh memory.
TEST(CompilationArena, ManySmallBlocksLetGoOfServeLargeOnesAfterwards) {
  onFreshThread([] {
    const CompilationArenaScope scope;
    std::vector<void*> small;
    for (int i = 0; i < 100000; ++i) small.push_back(takeSmallBlock(176));
    const auto [lowest, highest] = std::minmax_element(small.begin(), small.end(), [](void* a, void* b) {
      return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    });
    const auto low = reinterpret_cast<std::uintptr_t>(*lowest);
    const auto high = reinterpret_cast<std::uintptr_t>(*highest);
    // Every other one stays, so that what is let go of is not one run.
    std::vector<Taken> live;
    for (std::size_t i = 0; i < small.size(); ++i) {
      if (i % 1000 == 0) {
        live.push_back({static_cast<unsigned char*>(small[i]), 176});
      } else {
        giveSmallBlock(small[i]);
      }
    }
    for (int i = 0; i < 8; ++i) {
      auto* list = static_cast<unsigned char*>(takeSmallBlock(std::size_t{100} << 10));
      const auto at = reinterpret_cast<std::uintptr_t>(list);
      EXPECT_TRUE(at >= low && at < high) << "list " << i << " from fresh memory";
      live.push_back({list, std::size_t{100} << 10});
    }
    for (int i = 0; i < 1000; ++i) live.push_back({static_cast<unsigned char*>(takeSmallBlock(40)), 40});
    fillAndCheck(live);
    for (const Taken& block : live) giveSmallBlock(block.bytes);
  });
}

TEST(CompilationArena, ABlockThatOutlivesItsCompilationKeepsItsMemory) {
  onFreshThread([] {
    const std::size_t before = liveCompilationArenas();
    unsigned char* survivor = nullptr;
    {
      const CompilationArenaScope scope;
      survivor = static_cast<unsigned char*>(takeSmallBlock(64));
      std::memset(survivor, 0x5a, 64);
    }
    // The next compilation's blocks must not land on it.
    {
      const CompilationArenaScope scope;
      std::vector<Taken> blocks;
      for (int i = 0; i < 1000; ++i) blocks.push_back({static_cast<unsigned char*>(takeSmallBlock(64)), 64});
      fillAndCheck(blocks);
      for (const Taken& block : blocks) giveSmallBlock(block.bytes);
    }
    for (int at = 0; at < 64; ++at) ASSERT_EQ(survivor[at], 0x5a);
    EXPECT_EQ(liveCompilationArenas(), before + 1);
    giveSmallBlock(survivor);
    EXPECT_EQ(liveCompilationArenas(), before);
  });
}

TEST(CompilationArena, BlocksMayBeLetGoOfOnAnotherThread) {
  onFreshThread([] {
    const std::size_t before = liveCompilationArenas();
    std::vector<void*> blocks;
    {
      const CompilationArenaScope scope;
      for (int i = 0; i < 100; ++i) blocks.push_back(takeSmallBlock(48));
      std::thread([&] {
        for (std::size_t i = 0; i < 50; ++i) giveSmallBlock(blocks[i]);
      }).join();
    }
    EXPECT_EQ(liveCompilationArenas(), before + 1);
    std::thread([&] {
      for (std::size_t i = 50; i < blocks.size(); ++i) giveSmallBlock(blocks[i]);
    }).join();
    EXPECT_EQ(liveCompilationArenas(), before);
  });
}

TEST(CompilationArena, OutsideAScopeAndInsideASuspensionBlocksComeFromTheHeap) {
  onFreshThread([] {
    const std::size_t before = liveCompilationArenas();
    void* plain = takeSmallBlock(100);
    EXPECT_EQ(liveCompilationArenas(), before);
    void* kept = nullptr;
    {
      const CompilationArenaScope scope;
      {
        const CompilationArenaScope inner;  // changes nothing
        const OutsideCompilationArena outside;
        kept = takeSmallBlock(100);
      }
      giveSmallBlock(plain);  // taken before the scope, let go of inside it
    }
    // The suspended block holds no arena.
    EXPECT_EQ(liveCompilationArenas(), before);
    giveSmallBlock(kept);
    giveSmallBlock(nullptr);
  });
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build reports a block read after it was let go of, as it does
// for the C allocator's blocks.
TEST(CompilationArenaDeathTest, ABlockReadAfterItWasLetGoOfIsReported) {
  const auto readAfterLettingGo = [] {
    const CompilationArenaScope scope;
    auto* block = static_cast<volatile char*>(takeSmallBlock(64));
    giveSmallBlock(const_cast<char*>(block));
    (void)block[20];
  };
  EXPECT_DEATH(readAfterLettingGo(), "use-after-poison");
}
#endif

}  // namespace
}  // namespace vexil
