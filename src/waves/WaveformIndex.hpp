#pragma once
// The waveform index of the program image's ".waveforms" section: one-line JSON
// {"waveforms": [...]} with one object of string values per used waveform that is
// marked for load and not empty, in ascending wave index.

#include <memory>
#include <string>
#include <vector>

#include "device/SampleFormat.hpp"
#include "waves/Waveform.hpp"

namespace vexil {

// `usedWaveforms` in their usage order; waveforms of equal index keep that order.
std::string makeWaveformIndexText(const std::vector<std::shared_ptr<WaveformIR>>& usedWaveforms,
                                  SampleFormat format);

}  // namespace vexil
