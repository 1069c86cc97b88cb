#include "foundation/ParallelSlices.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vexil::parallel {
namespace {

// Every index of the range is handed to exactly one slice, whatever the range
// and slice lengths, and slices never overlap or leave the range.
TEST(ParallelSlicesTest, EveryIndexIsHandedOutOnce) {
  const struct {
    std::size_t count;
    std::size_t minSlice;
  } cases[] = {{0, 16}, {1, 16}, {31, 16}, {32, 16}, {33, 16}, {1000, 1}, {100003, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<std::atomic<int>> seen(c.count);
    std::atomic<bool> outside{false};
    forSlices(c.count, c.minSlice, [&](std::size_t first, std::size_t last) {
      if (first >= last || last > c.count) outside = true;
      for (std::size_t i = first; i < last && i < c.count; ++i) ++seen[i];
    });
    EXPECT_FALSE(outside);
    for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(seen[i].load(), 1) << i;
  }
}

// Several threads slicing at once (as several compilations do) each get their
// own range done completely, and slicing inside a slice works too.
TEST(ParallelSlicesTest, CallersAtTheSameTimeAndNestedCallsEachGetTheirWholeRange) {
  constexpr std::size_t kCount = 200000;
  auto fill = [](std::vector<std::uint64_t>& out, std::uint64_t seed) {
    forSlices(out.size(), 512, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i) out[i] = i * seed + 1;
    });
  };
  std::vector<std::vector<std::uint64_t>> results(6, std::vector<std::uint64_t>(kCount));
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < results.size(); ++t) {
    callers.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) fill(results[t], t + 3);
    });
  }
  for (auto& caller : callers) caller.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(results[t][i], i * (t + 3) + 1);
  }

  std::vector<std::vector<std::uint64_t>> nested(8, std::vector<std::uint64_t>(20000));
  forSlices(nested.size(), 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k) fill(nested[k], k + 1);
  });
  for (std::size_t k = 0; k < nested.size(); ++k) {
    for (std::size_t i = 0; i < nested[k].size(); ++i) ASSERT_EQ(nested[k][i], i * (k + 1) + 1);
  }
}

}  // namespace
}  // namespace vexil::parallel
