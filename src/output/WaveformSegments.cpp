#include "output/WaveformSegments.hpp"

#include "output/ElfWriter.hpp"
#include "waves/Waveform.hpp"

namespace vexil {

void addWaveformSegmentsMapped(ElfWriter& writer, const WaveformList& byIndex,
                               SampleFormat format) {
  for (const auto& wave : byIndex) writer.addWaveform(wave, format, true, 0);
}

void addWaveformSegmentsAbsolute(ElfWriter& writer, const WaveformList& byAddress,
                                 std::uint32_t firstOffset, SampleFormat format) {
  std::uint32_t offset = firstOffset;
  for (const auto& wave : byAddress) {
    if (!wave->load || wave->signal.length == 0) continue;
    // 32-bit arithmetic: for power-of-two alignments this rounds the gap down
    // to whole units; a remainder belongs to no segment.
    const std::uint32_t padding = (wave->globalAddress - offset) & (0u - wave->alignment);
    offset = wave->globalAddress + writer.addWaveform(wave, format, false, padding);
  }
}

}  // namespace vexil
