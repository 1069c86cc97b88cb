/*
 * Tests WaveIndexTracker, which records the wave indices in use and hands out automatic ones.
 * assignAuto rejects an index that is already used before it checks the range 0 to the table size.
 * getNextAutoIndex gives the lowest free index without recording it, and hasGaps reports free
 * indices below the highest used one.
 */
#include "waves/WaveIndexTracker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "waves/WavetableException.hpp"

namespace vexil {
namespace {

const char* const kIndexUsed = "waveform index already used";
const char* const kIndexRange = "waveform index exceeds wavetable size";

// Returns the message of the rejection, or an empty string when the index is accepted.
std::string failureOf(WaveIndexTracker& tracker, int32_t index) {
  try {
    tracker.assignAuto(index);
  } catch (const WavetableException& e) {
    return e.what();
  }
  return "";
}

TEST(WaveIndexTrackerTest, LimitDuplicatesAndNegativeIndices) {
  WaveIndexTracker tracker(16000);
  // 15999 is the last index below the size of 16000, so it is accepted while 16000 is not.
  EXPECT_EQ(tracker.assignAuto(15999), 15999);
  EXPECT_EQ(failureOf(tracker, 16000), kIndexRange);
  EXPECT_EQ(failureOf(tracker, 15999), kIndexUsed);
  // Negative indices, down to INT32_MIN, are reported as range errors.
  EXPECT_EQ(failureOf(tracker, -1), kIndexRange);
  EXPECT_EQ(failureOf(tracker, INT32_MIN), kIndexRange);
  EXPECT_EQ(tracker.usedWaveIndices(), (std::set<int32_t>{15999}));
}

struct Record {
  int32_t waveIndex;
};

TEST(WaveIndexTrackerTest, DuplicateTestComesBeforeTheRangeTest) {
  std::vector<std::shared_ptr<Record>> records = {std::make_shared<Record>(Record{20000}),
                                                  std::make_shared<Record>(Record{-1}),
                                                  std::make_shared<Record>(Record{20000})};
  // The records seed the used set: 20000 is recorded once even though it is out of range, and -1
  // is left out.
  WaveIndexTracker tracker(16000, records);
  EXPECT_EQ(tracker.usedWaveIndices(), (std::set<int32_t>{20000}));
  // 20000 is out of range, yet the error names it as already used.
  EXPECT_EQ(failureOf(tracker, 20000), kIndexUsed);
}

TEST(WaveIndexTrackerTest, AutomaticIndicesFillAroundExplicitOnes) {
  WaveIndexTracker tracker(16000);
  tracker.assign(0);
  tracker.assign(2);
  // The lowest free index between 0 and 2 is 1; getNextAutoIndex alone reserves nothing.
  EXPECT_EQ(tracker.assignAuto(tracker.getNextAutoIndex()), 1);
  EXPECT_EQ(tracker.getNextAutoIndex(), 3);
  EXPECT_EQ(tracker.getNextAutoIndex(), 3);  // nothing recorded in between
  EXPECT_EQ(tracker.assignAuto(tracker.getNextAutoIndex()), 3);
}

TEST(WaveIndexTrackerTest, Gaps) {
  WaveIndexTracker empty(16000);
  EXPECT_FALSE(empty.hasGaps());

  WaveIndexTracker gap(16000);
  gap.assign(0);
  // Index 5 leaves 1 to 4 free below it, so the tracker has gaps; indices 0 to 2 in a row leave
  // none.
  gap.assign(5);
  EXPECT_EQ(gap.getNextAutoIndex(), 1);
  EXPECT_TRUE(gap.hasGaps());

  WaveIndexTracker full(16000);
  for (int32_t i : {0, 1, 2}) full.assign(i);
  EXPECT_EQ(full.getNextAutoIndex(), 3);
  EXPECT_FALSE(full.hasGaps());
}

TEST(WaveIndexTrackerTest, ExplicitAssignmentRestartsTheSearchFromZero) {
  WaveIndexTracker tracker(16000);
  tracker.assign(1);
  // Index 0 is still free below the explicit 1, and the explicit 7 later does not move the search
  // past 2.
  EXPECT_EQ(tracker.getNextAutoIndex(), 0);
  tracker.assignAuto(0);
  EXPECT_EQ(tracker.getNextAutoIndex(), 2);
  tracker.assign(7);
  EXPECT_EQ(tracker.getNextAutoIndex(), 2);
}

}  // namespace
}  // namespace vexil
