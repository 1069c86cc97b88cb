#pragma once
// One call of the compile entry, checked and resolved: the keyword settings
// read in their fixed order, the target resolved from the instrument and the
// sequencer kind, and the configuration filled for it. Nothing here compiles;
// every refusal is an `Exception` (code 0x801F) with the text the caller sees.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/AWGCompilerConfig.hpp"

namespace vexil {

struct CompileRequest {
  AWGCompilerConfig config;
  // The waveform files and folders to load before compiling.
  std::vector<std::string> waveforms;
  // Name of the image (".filename", "destination").
  std::string outputName = "output";
  // Largest image the target accepts, reported as "maxelfsize".
  std::uint64_t maxElfSize = 0;
};

// The wave folder a compilation uses when the caller names none. It depends on
// the user's home folder, so it is looked up only when a setting needs it.
std::string defaultWaveFolder();

// `devtype` and `options` are upper-cased here; `kwargsJson` is the keyword
// settings as one JSON object. An index above 2^31 - 1 is refused like a setting.
CompileRequest makeCompileRequest(
    std::string devtype, std::string options, std::uint64_t index, const std::string& kwargsJson,
    const std::function<std::string()>& findDefaultWaveFolder = defaultWaveFolder);

}  // namespace vexil
