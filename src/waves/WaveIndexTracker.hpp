#pragma once
// Which wave indices are taken. Explicit indices come from the program; after code
// generation every used waveform without one gets the lowest free index.

#include <cstdint>
#include <set>

namespace vexil {

class WaveIndexTracker {
 public:
  // `maxIndex` is the exclusive upper bound (values beyond the 32-bit range are capped).
  explicit WaveIndexTracker(uint64_t maxIndex);
  // Records the index of every waveform that has one, unchecked.
  template <typename Waveforms>
  WaveIndexTracker(uint64_t maxIndex, const Waveforms& waveforms) : WaveIndexTracker(maxIndex) {
    for (const auto& waveform : waveforms) {
      if (waveform->waveIndex != -1) usedIndices_.insert(waveform->waveIndex);
    }
  }

  // An explicit index: restarts the automatic search from 0, then records it.
  int32_t assign(int32_t index);
  // Records one index; a taken index, a negative one or one not below the limit throws
  // WavetableException. The tracker is unchanged on failure.
  int32_t assignAuto(int32_t index);
  // The smallest free index not below the cursor; moves the cursor there, records nothing.
  int32_t getNextAutoIndex();
  // A free index lies below the highest taken one (meaningful right after getNextAutoIndex).
  bool hasGaps() const;
  const std::set<int32_t>& usedWaveIndices() const { return usedIndices_; }
  int32_t maxIndex() const { return maxIndex_; }

 private:
  int32_t maxIndex_;
  std::set<int32_t> usedIndices_;
  // Every index below it is taken.
  int32_t autoCursor_ = 0;
};

}  // namespace vexil
