// Node maps of the VANTOR and KELM targets: nodes addressed by register name and instance
// numbers, resolved outside the compiler from the image's node list.

#include "device/NodeMap.hpp"
#include "device/NodeMapRules.hpp"

namespace vexil {
namespace {

using detail::FastAddressRule;
using detail::VirtGroup;

constexpr std::int32_t kInt = NodeValueType::Integer;
constexpr std::int32_t kFloat = NodeValueType::Float;
constexpr std::int32_t kFrequency = NodeValueType::Frequency;
constexpr std::int32_t kPhase = NodeValueType::Phase;

// Each sine has three consecutive fast words (oscselect, phaseshift, harmonic); the even
// sines share one block and the odd sines the block 12 bytes above it.
constexpr FastAddressRule sineWord(std::uint32_t word) { return {0x9C + 4 * word, 0, 12}; }

std::unique_ptr<NodeMap> build(const std::vector<VirtGroup>& groups) {
  auto map = std::make_unique<NodeMap>();
  detail::enterVirtGroups(*map, groups);
  return map;
}

}  // namespace

std::unique_ptr<NodeMap> GetNodeMap<AwgDeviceType::VANTOR>::get() {
  return build({
      {"sines/N/enables/M", {8, 2}, "SINEENABLE", kInt, std::nullopt},
      {"sines/N/amplitudes/M", {8, 2}, "SINEAMPL", kFloat, std::nullopt},
      {"awgs/A/outputs/O/gains/G", {4, 2, 2}, "AWGOUTGAIN", kFloat, std::nullopt},
      {"awgs/A/outputs/O/modulation/carriers/C/harmonic",
       {4, 2, 4},
       "AWGMODHARM",
       kInt,
       std::nullopt},
      {"awgs/A/outputs/O/modulation/carriers/C/oscselect",
       {4, 2, 4},
       "AWGMODOSCSEL",
       kInt,
       std::nullopt},
      {"awgs/A/outputs/O/modulation/carriers/C/phaseshift",
       {4, 2, 4},
       "AWGMODPHASE",
       kFloat,
       std::nullopt},
      {"_/dios/0/output", {}, "DIOOUTPUT", kInt, std::nullopt},
      {"oscs/N/freq", {16}, "OSCFREQ", kFrequency, FastAddressRule{0x00, 8}},
      {"oscs/phasereset", {}, "OSCPHASERST", kInt, FastAddressRule{0x88}},
      {"sines/N/oscselect", {8}, "SINEOSCSEL", kInt, sineWord(0)},
      {"sines/N/phaseshift", {8}, "SINEPHASE", kPhase, sineWord(1)},
      {"sines/N/harmonic", {8}, "SINEHARM", kInt, sineWord(2)},
  });
}

std::unique_ptr<NodeMap> GetNodeMap<AwgDeviceType::KELMTE>::get() {
  return build({
      {"qachannels/N/oscs/0/freq", {4}, "QAOSCFREQ", kFrequency, std::nullopt},
  });
}

std::unique_ptr<NodeMap> GetNodeMap<AwgDeviceType::KELMDI>::get() {
  return build({
      {"sgchannels/N/oscs/M/freq", {8, 8}, "SGOSCFREQ", kFrequency, std::nullopt},
      {"sgchannels/N/sines/0/phaseshift", {8}, "SGSINEPHASE", kPhase, std::nullopt},
  });
}

}  // namespace vexil
