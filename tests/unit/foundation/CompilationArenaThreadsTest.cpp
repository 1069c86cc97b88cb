// The arena's paths across threads. Built a second time with ThreadSanitizer
// (unit_foundation_threads), which reports an arena read after another thread
// freed it.

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/CompilationMemory.hpp"

namespace vexil {
namespace {

// Another thread lets go of a compilation's blocks while its scope ends, the
// owner lets go of the rest afterwards, and both then compile again: the
// arena goes exactly once, after its last block, whichever thread that is,
// and the next arenas are untouched by it.
TEST(CompilationArenaThreads, BlocksLetGoOfElsewhereWhileTheScopeEnds) {
  constexpr int kRounds = 300;
  constexpr int kBlocks = 6;
  const std::size_t before = liveCompilationArenas();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<void*> elsewhere;
    std::vector<void*> afterwards;
    std::atomic<bool> start{false};
    std::thread other;
    {
      const CompilationMemory scope;
      for (int i = 0; i < kBlocks; ++i) elsewhere.push_back(takeSmallBlock(48));
      // Some rounds leave blocks for the owner to let go of after the scope.
      for (int i = 0; i < round % 3; ++i) afterwards.push_back(takeSmallBlock(200));
      other = std::thread([&] {
        while (!start.load(std::memory_order_acquire)) {
        }
        for (void* block : elsewhere) giveSmallBlock(block);
        // The freed arena's memory may serve this thread's next one.
        const CompilationMemory next;
        for (int i = 0; i < kBlocks; ++i) giveSmallBlock(takeSmallBlock(48));
      });
      start.store(true, std::memory_order_release);
    }
    for (void* block : afterwards) giveSmallBlock(block);
    {
      const CompilationMemory next;
      for (int i = 0; i < kBlocks; ++i) giveSmallBlock(takeSmallBlock(48));
    }
    other.join();
    ASSERT_EQ(liveCompilationArenas(), before) << "round " << round;
  }
}

}  // namespace
}  // namespace vexil
