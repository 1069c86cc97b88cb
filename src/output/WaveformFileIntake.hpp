#pragma once
// The waveform files and folders handed to a compilation: which files they
// name, and how each is registered in the front wave table under its file
// name without extension. Text waveforms are left to the wave table to read;
// binary ".wave"/".bin" files (16-bit little-endian words, two marker bits
// each) are read here.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CancelCallback.hpp"
#include "waves/Signal.hpp"

namespace vexil {

class WavetableFront;

// The files the paths name, in order: a folder is walked recursively (links to
// folders not followed) for regular files, skipping those directly inside
// `cacheFolder`; any other existing path is taken as it is. A missing path, or
// a file-system error while walking one, adds one warning text (message 226 or
// 114) to `warnings` and does not stop the others.
std::vector<std::string> collectWaveformFiles(const std::vector<std::string>& paths,
                                              const std::string& cacheFolder,
                                              std::vector<std::string>& warnings);

// Samples of binary waveform files read so far, against the most the
// compilation's waveforms may hold together and the most its work budget
// pays for (the evaluation counts every sample of the table as work).
struct WaveformFileSamples {
  std::uint64_t read = 0;
  std::uint64_t budget = 0;
  std::uint64_t workBudget = UINT64_MAX;
};

// Registers each file by its extension (".csv"/".txt" as text, ".wave"/".bin"
// read as binary; ".bin16"/".wave16" logged and skipped; anything else skipped)
// until `cancel` reports cancellation. An unreadable binary file throws
// QXAWGCompilerException (message 226); wave-table errors pass through. A
// binary file whose samples would take `samples.read` beyond `samples.budget`,
// or beyond `samples.workBudget`, throws WaveformFilesTooLarge before it is
// read: the compilation would be refused for them anyway, after reading them all.
struct WaveformFilesTooLarge {
  std::uint64_t samples;
  std::uint64_t budget;
  // Beyond the work budget, not the wave memory.
  bool work = false;
};
void registerWaveformFiles(const std::vector<std::string>& files, WavetableFront& wavetable,
                           const std::shared_ptr<CancelCallback>& cancel,
                           WaveformFileSamples& samples);

// Number of sample words of a binary waveform file; a trailing odd byte
// belongs to no sample. Sized in 64 bits, so files of 2 GiB and more are
// counted in full. QXAWGCompilerException (message 226) when the file cannot
// be opened.
std::uint64_t binaryWaveformWordCount(const std::string& path);

// The one-channel signal of a binary waveform file. QXAWGCompilerException
// (message 226) when the file cannot be opened.
Signal readBinaryWaveform(const std::string& path);

}  // namespace vexil
