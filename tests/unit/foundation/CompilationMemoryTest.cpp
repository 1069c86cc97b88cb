/*
 * Tests the per-thread cache of large mapped blocks. takeLargeBlock hands out huge-page-aligned
 * blocks, and giveLargeBlock keeps released ones for the thread's next take of the same size, up
 * to kKeptBlockBytes. The bound drops to kKeptWhileCompilingBytes while a
 * CompilationMemory::Running is alive, blocks past the bound are unmapped, and whatever the thread
 * kept is unmapped when the thread ends. Each case starts on a fresh thread so its cache is empty,
 * and mapped() probes whether an address is still mapped.
 */
#include "foundation/CompilationMemory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

// One huge page: every size asked for here is a multiple of it, so the counts below come out in
// whole blocks.
constexpr std::size_t kBlock = kHugePageBytes;

// msync refuses addresses that are not mapped.
bool mapped(void* block) { return msync(block, 4096, MS_ASYNC) == 0 || errno != ENOMEM; }

// Each case runs on a thread of its own, so that it starts with nothing kept.
template <typename Work>
void onFreshThread(Work work) {
  std::thread thread(work);
  thread.join();
}

// Writing the last byte shows the mapping covers the full two blocks; the kept count then equals
// that size until the same size is asked for again.
TEST(CompilationMemory, AThreadsNextTakeOfTheSameSizeGetsTheBlockItLetGoOf) {
  onFreshThread([] {
    void* block = takeLargeBlock(2 * kBlock);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePageBytes, 0u);
    static_cast<char*>(block)[2 * kBlock - 1] = 1;
    giveLargeBlock(block, 2 * kBlock);
    EXPECT_EQ(keptLargeBlockBytes(), 2 * kBlock);
    void* other = takeLargeBlock(kBlock);  // another size maps anew
    EXPECT_NE(other, block);
    EXPECT_EQ(takeLargeBlock(2 * kBlock), block);
    EXPECT_EQ(keptLargeBlockBytes(), 0u);
    giveLargeBlock(other, kBlock);
    giveLargeBlock(block, 2 * kBlock);
  });
}

TEST(CompilationMemory, KeepsNoMoreThanItsBoundAndUnmapsTheRest) {
  onFreshThread([] {
    std::vector<void*> blocks;
    // Three blocks more than the bound can hold, so exactly the first three released must be
    // unmapped.
    for (std::size_t i = 0; i < kKeptBlockBytes / kBlock + 3; ++i) {
      blocks.push_back(takeLargeBlock(kBlock));
    }
    for (void* block : blocks) giveLargeBlock(block, kBlock);
    EXPECT_EQ(keptLargeBlockBytes(), kKeptBlockBytes);
    // The blocks let go of last are kept: the next call most likely needs
    // what the last one did.
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(mapped(blocks[i]), i >= 3) << i;
  });
}

TEST(CompilationMemory, ARunningCompilationKeepsLessThanOneThatEnded) {
  onFreshThread([] {
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < kKeptBlockBytes / kBlock; ++i)
      blocks.push_back(takeLargeBlock(kBlock));
    const std::size_t half = blocks.size() / 2;
    {
      // While this is alive the smaller bound applies to each release, so blocks beyond it are
      // unmapped at once.
      const CompilationMemory::Running running;
      for (std::size_t i = 0; i < half; ++i) giveLargeBlock(blocks[i], kBlock);
      EXPECT_EQ(keptLargeBlockBytes(), std::min(kKeptWhileCompilingBytes, half * kBlock));
    }
    for (std::size_t i = half; i < blocks.size(); ++i) giveLargeBlock(blocks[i], kBlock);
    // Blocks unmapped inside the scope stay gone: what is kept afterwards is what survived the
    // smaller bound plus the later releases, capped by the full bound.
    EXPECT_EQ(keptLargeBlockBytes(),
              std::min(kKeptBlockBytes, std::min(kKeptWhileCompilingBytes, half * kBlock) +
                                            (blocks.size() - half) * kBlock));
  });
}

TEST(CompilationMemory, WhatAThreadKeptGoesBackWhenItEnds) {
  // The pointer outlives the thread, so the probe after the join can see that the thread's end
  // unmapped the kept block.
  void* kept = nullptr;
  onFreshThread([&kept] {
    kept = takeLargeBlock(kBlock);
    giveLargeBlock(kept, kBlock);
    ASSERT_TRUE(mapped(kept));
  });
  EXPECT_FALSE(mapped(kept));
}

}  // namespace
}  // namespace vexil
