#pragma once
// The one record that configures a compilation. It is filled once, before the
// driver is built, and every stage reads it by const reference afterwards.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "device/AwgDeviceType.hpp"
#include "device/SampleFormat.hpp"

namespace vexil {

struct AWGCompilerConfig {
  // The sequencer target, an `AwgDeviceType` value (0 means none was resolved).
  std::int32_t deviceType = 0;
  // Raw encoding of the waveform samples in the program image.
  SampleFormat sampleFormat = SampleFormat::Tarvik;
  // The sample rate the program is compiled for; NaN when none was given.
  // Readers test with std::isnan, never against a bit pattern.
  double sampleRate = std::numeric_limits<double>::quiet_NaN();
  // Base address of waveform memory.
  std::uint32_t memoryOffset = 0;
  // Channels one device offers: [0] to the play built-ins, [1] to the auxiliary plays.
  std::array<std::int16_t, 2> channelCounts = {2, 4};
  bool singleSlotCache = false;
  bool fifoPlayMode = false;
  // Devices in the group one sequencer drives, and this device's index in it.
  std::int32_t deviceCount = 1;
  std::int32_t awgIndex = 0;
  std::int32_t deviceIndex = 0;
  // Round-trip the instruction list and wave table through their text forms.
  bool serializationCheck = false;
  std::optional<std::string> assemblerDumpPath;
  std::optional<std::string> wavetableDumpPath;
  // Installed device options, upper-cased.
  std::vector<std::string> deviceOptions;
  // Optimiser passes to run (`OptMode` bits).
  std::uint64_t optMode = 0xFF;
  // Debug listings written to standard output (see DebugPrint).
  std::uint64_t debugPrint = 0;
  std::int32_t maxUnrollIterations = 0x20000;
  bool annotateSource = false;
  // zlib-compress the ".c" and ".asm" sections of the program image.
  bool compressSections = false;
  // Size limit of the waveform parse cache (0 switches it off) and its folder.
  std::int32_t waveformCacheSize = 0;
  std::string waveformCacheDir;

  // The bits of `debugPrint`.
  enum DebugPrint : std::uint64_t {
    PrintOutputFile = 0x01,
    PrintSyntaxTree = 0x02,
    PrintPlayLoadTree = 0x04,
    PrintScopes = 0x08,
    PrintMachineCode = 0x10,
  };

  // Model name of a target for messages; empty for a value that names none.
  static std::string getAwgDeviceTypeString(AwgDeviceType deviceType);
  static std::string getAwgDeviceTypeString(std::int32_t deviceType);
  // Target of a generation name, in any letter case; QXAWGCompilerException
  // (message 216) for any other text.
  static AwgDeviceType getAwgDeviceTypeFromString(const std::string& name);
  // Channel grouping of a VANTOR configuration ("4x2", "2x4", "1x8"); empty otherwise.
  std::string getChannelGroupingModeString() const;
};

}  // namespace vexil
