#pragma once
// The waveforms of a program image, one loadable segment each, in the two
// layouts of the targets: mapped (every used waveform at its own address) and
// absolute (loaded waveforms packed upwards, the gaps filled with zero bytes).

#include <cstdint>
#include <memory>
#include <vector>

#include "device/SampleFormat.hpp"

namespace vexil {

class ElfWriter;
class WaveformIR;

using WaveformList = std::vector<std::shared_ptr<WaveformIR>>;

// One segment per waveform, in the given order (ascending wave index), with
// no further condition; reserve-only waveforms take memory but no file bytes.
void addWaveformSegmentsMapped(ElfWriter& writer, const WaveformList& byIndex,
                               SampleFormat format);

// The loaded, non-empty waveforms in the given order (ascending address),
// starting from `firstOffset`: each segment begins with the gap since the
// previous waveform, rounded down to whole units of the waveform's alignment.
void addWaveformSegmentsAbsolute(ElfWriter& writer, const WaveformList& byAddress,
                                 std::uint32_t firstOffset, SampleFormat format);

}  // namespace vexil
