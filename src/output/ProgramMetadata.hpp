#pragma once
// The contents of the not-loaded metadata sections of a program image: what
// the instrument software reads to know what a program is, which versions it
// was built for, which nodes it writes and how it was compiled. Each builder
// takes plain inputs, so the bytes can be checked without a compilation.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/AwgDeviceType.hpp"
#include "device/NodeMap.hpp"

namespace vexil {

// The target names of ".version_json" and the tag of ".version_bin".
struct ImageTargetName {
  const char* json;
  const char* tag;  // four characters
};
ImageTargetName imageTargetName(std::int32_t deviceType);

// ".arguments": {"destination":..,"source":..,"waves":[..]} in the property
// tree writer's compact form, followed by a line feed. "source" is left out
// when empty; an empty wave list is written as "".
std::string makeArgumentsJson(const std::string& destination, const std::string& sourcePath,
                              const std::vector<std::string>& waveformPaths);

// ".version_json": compiler, target, bitstream, then "external_triggering"
// ("dio" for 1, "tlink" for 2) and "required_options" when present; the same
// writer and form as ".arguments", line feed included.
std::string makeVersionJson(std::int32_t deviceType, std::uint32_t bitstreamVersion,
                            std::int32_t externalTriggering,
                            const std::vector<std::string>& requiredOptions);

// ".version_bin": packed product version, target tag, bitstream version, 0.
std::vector<std::uint32_t> makeVersionBin(std::int32_t deviceType, std::uint32_t bitstreamVersion);

// The names of the access modes of a node ("soft", "direct", "custom"), in
// ascending order of the modes.
using NodeModesLookup = std::function<std::vector<std::string>(const NodeMapItem&)>;

// ".nodes_json": {"nodes":[{<address keys>,"size":n,"modes":[..]},..]}, compact.
std::string makeNodesJson(const std::vector<NodeMapItem>& nodes, const NodeModesLookup& modesOf);

// ".nodes": per node its direct register address and its size in words.
std::vector<std::uint32_t> makeNodesBinary(const std::vector<NodeMapItem>& nodes);

// The zlib stream (level 9) of `text`; QXAWGCompilerException (message 30,
// naming `fileName`) when compression fails.
std::string compressSourceString(std::string_view text, const std::string& fileName);

// Little-endian bytes of 32-bit words, as the image stores them.
std::string toLittleEndianBytes(const std::vector<std::uint32_t>& words);
std::string toLittleEndianBytes(const std::vector<std::int32_t>& words);

}  // namespace vexil
