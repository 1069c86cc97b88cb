#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <thread>

#include "compiler/EvaluationStack.hpp"

namespace vexil {
namespace {

constexpr std::size_t kStackSize = std::size_t{64} << 20;

struct Observed {
  std::uintptr_t limit = 0;
  std::uintptr_t frame = 0;
};

Observed runOnce(std::size_t size = kStackSize) {
  Observed seen;
  runWithLargeStack(size, [&](std::uintptr_t limit) {
    const char marker = 0;
    seen.limit = limit;
    seen.frame = reinterpret_cast<std::uintptr_t>(&marker);
  });
  return seen;
}

TEST(EvaluationStack, WorkRunsAboveItsLimitWithTheWholeStackBelow) {
  const Observed seen = runOnce();
  ASSERT_NE(seen.limit, 0u);
  EXPECT_GT(seen.frame, seen.limit);
  // Nearly all of the asked-for stack lies between the work's frame and the limit.
  EXPECT_GT(seen.frame - seen.limit, kStackSize - (std::size_t{1} << 20));
  EXPECT_LT(seen.frame - seen.limit, kStackSize);
}

TEST(EvaluationStack, ACallingThreadKeepsItsStackAndEachThreadHasItsOwn) {
  const Observed first = runOnce();
  const Observed second = runOnce();
  EXPECT_EQ(first.limit, second.limit);
  Observed elsewhere;
  std::thread([&] { elsewhere = runOnce(); }).join();
  EXPECT_NE(elsewhere.limit, first.limit);
  // Another size replaces the thread's stack.
  EXPECT_NE(runOnce(kStackSize * 2).limit, 0u);
}

TEST(EvaluationStack, ExceptionsReachTheCaller) {
  EXPECT_THROW(runWithLargeStack(kStackSize, [](std::uintptr_t) { throw std::range_error("x"); }),
               std::range_error);
  // The stack is usable again afterwards.
  EXPECT_NE(runOnce().limit, 0u);
}

TEST(EvaluationStack, ANestedRunStaysOnTheStackItIsOn) {
  Observed outer;
  Observed inner;
  runWithLargeStack(kStackSize, [&](std::uintptr_t limit) {
    outer.limit = limit;
    inner = runOnce();
  });
  EXPECT_EQ(inner.limit, outer.limit);
}

TEST(EvaluationStack, DeepUseOfTheStackWorksAgainAfterItsPagesWentBack) {
  for (int round = 0; round < 2; ++round) {
    runWithLargeStack(kStackSize, [](std::uintptr_t limit) {
      // Touch the stack down to 1 MiB above the limit, far below the part
      // that stays resident between runs.
      volatile char* probe = nullptr;
      const char marker = 0;
      const std::uintptr_t depth = reinterpret_cast<std::uintptr_t>(&marker) - limit -
                                   (std::uintptr_t{1} << 20);
      probe = static_cast<volatile char*>(__builtin_alloca(depth));
      probe[0] = 1;
      probe[depth / 2] = 2;
      EXPECT_EQ(probe[0] + probe[depth / 2], 3);
    });
  }
}

}  // namespace
}  // namespace vexil
