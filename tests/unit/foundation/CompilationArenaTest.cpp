#include "foundation/CompilationMemory.hpp"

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
      const CompilationMemory scope;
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
    const CompilationMemory scope;
    void* first = takeSmallBlock(200);
    giveSmallBlock(first);
    void* second = takeSmallBlock(205);  // the same size class
#if !defined(__SANITIZE_ADDRESS__)       // where a block let go of waits in quarantine first
    EXPECT_EQ(second, first);
#endif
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
    const CompilationMemory scope;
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
    for (int i = 0; i < 1000; ++i)
      live.push_back({static_cast<unsigned char*>(takeSmallBlock(40)), 40});
    fillAndCheck(live);
    for (const Taken& block : live) giveSmallBlock(block.bytes);
  });
}

TEST(CompilationArena, ABlockThatOutlivesItsCompilationKeepsItsMemory) {
  onFreshThread([] {
    const std::size_t before = liveCompilationArenas();
    unsigned char* survivor = nullptr;
    {
      const CompilationMemory scope;
      survivor = static_cast<unsigned char*>(takeSmallBlock(64));
      std::memset(survivor, 0x5a, 64);
    }
    // The next compilation's blocks must not land on it.
    {
      const CompilationMemory scope;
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
      const CompilationMemory scope;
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
      const CompilationMemory scope;
      {
        const CompilationMemory inner;  // changes nothing
        const OutsideCompilationMemory outside;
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

// Every allocator accepts a request of no bytes; its block is one of its own.
TEST(CompilationArena, ARequestOfNoBytesGetsABlockOfItsOwn) {
  onFreshThread([] {
    const CompilationMemory scope;
    void* none = takeSmallBlock(0);
    void* other = takeSmallBlock(0);
    ASSERT_NE(none, nullptr);
    EXPECT_NE(none, other);
    giveSmallBlock(none);
    giveSmallBlock(other);
  });
}

// A block let go of twice would otherwise join its free list twice and be
// handed to two owners; the C allocator ends the process for it, and so does
// the arena, inside a compilation and outside.
TEST(CompilationArenaDeathTest, ABlockLetGoOfTwiceEndsTheProcess) {
  const auto twiceInside = [] {
    const CompilationMemory scope;
    void* block = takeSmallBlock(64);
    giveSmallBlock(block);
    giveSmallBlock(block);
  };
  EXPECT_DEATH(twiceInside(), "let go of twice");
  const auto twiceElsewhere = [] {
    void* block = nullptr;
    {
      const CompilationMemory scope;
      block = takeSmallBlock(64);
      (void)takeSmallBlock(64);  // keeps the arena alive after the first release
    }
    giveSmallBlock(block);
    giveSmallBlock(block);
  };
  EXPECT_DEATH(twiceElsewhere(), "let go of twice");
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build fences the arena's blocks as it does the C allocator's.
TEST(CompilationArenaDeathTest, ASanitizerBuildReportsAccessesOutsideABlock) {
  const auto readAfterLettingGo = [] {
    const CompilationMemory scope;
    auto* block = static_cast<volatile char*>(takeSmallBlock(64));
    giveSmallBlock(const_cast<char*>(block));
    (void)block[20];
  };
  EXPECT_DEATH(readAfterLettingGo(), "use-after-poison");
  // Its class holds 112 bytes: the slack past the 100 asked for is fenced.
  const auto readPastTheEnd = [] {
    const CompilationMemory scope;
    auto* block = static_cast<volatile char*>(takeSmallBlock(100));
    (void)block[104];
  };
  EXPECT_DEATH(readPastTheEnd(), "use-after-poison");
  const auto writeIntoTheNextHeader = [] {
    const CompilationMemory scope;
    auto* block = static_cast<char*>(takeSmallBlock(64));
    (void)takeSmallBlock(64);
    block[64 + 4] = 1;  // the next block's header starts at the end of this one's class
  };
  EXPECT_DEATH(writeIntoTheNextHeader(), "use-after-poison");
  // The room of a block let go of is not handed out again at once.
  const auto readAfterTheNextBlockOfItsClass = [] {
    const CompilationMemory scope;
    auto* block = static_cast<volatile char*>(takeSmallBlock(64));
    giveSmallBlock(const_cast<char*>(block));
    (void)takeSmallBlock(64);
    (void)block[8];
  };
  EXPECT_DEATH(readAfterTheNextBlockOfItsClass(), "use-after-poison");
  const auto readAfterLettingGoElsewhere = [] {
    const CompilationMemory scope;
    auto* block = static_cast<volatile char*>(takeSmallBlock(64));
    (void)takeSmallBlock(64);
    std::thread([block] { giveSmallBlock(const_cast<char*>(block)); }).join();
    (void)block[8];
  };
  EXPECT_DEATH(readAfterLettingGoElsewhere(), "use-after-poison");
  const auto readAKeptLargeBlock = [] {
    auto* block = static_cast<volatile char*>(takeLargeBlock(kHugePageBytes));
    giveLargeBlock(const_cast<char*>(block), kHugePageBytes);
    (void)block[4096];
  };
  EXPECT_DEATH(readAKeptLargeBlock(), "use-after-poison");
}
#endif

}  // namespace
}  // namespace vexil
