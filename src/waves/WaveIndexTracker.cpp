#include "waves/WaveIndexTracker.hpp"

#include <algorithm>
#include <limits>

#include "foundation/ErrorMessages.hpp"
#include "waves/WavetableException.hpp"

namespace vexil {

WaveIndexTracker::WaveIndexTracker(uint64_t maxIndex)
    : maxIndex_(
          static_cast<int32_t>(std::min<uint64_t>(maxIndex, std::numeric_limits<int32_t>::max()))) {
}

int32_t WaveIndexTracker::assign(int32_t index) {
  autoCursor_ = 0;
  return assignAuto(index);
}

int32_t WaveIndexTracker::assignAuto(int32_t index) {
  if (usedIndices_.count(index) != 0) throw WavetableException(ErrorMessages::format(250));
  // A negative index names no waveform of the table: it is out of range like a too large one.
  if (index < 0 || index >= maxIndex_) throw WavetableException(ErrorMessages::format(251));
  usedIndices_.insert(index);
  return index;
}

int32_t WaveIndexTracker::getNextAutoIndex() {
  // Taken indices at and above the cursor are consecutive in the ordered set.
  for (auto it = usedIndices_.lower_bound(autoCursor_);
       it != usedIndices_.end() && *it == autoCursor_ &&
       autoCursor_ != std::numeric_limits<int32_t>::max();
       ++it) {
    ++autoCursor_;
  }
  return autoCursor_;
}

bool WaveIndexTracker::hasGaps() const {
  return !usedIndices_.empty() && autoCursor_ < *usedIndices_.rbegin();
}

}  // namespace vexil
