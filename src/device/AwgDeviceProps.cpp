/*
 * Maps an instrument model and a requested sequencer kind to a compiler target, and builds the
 * properties record of each target. The record holds node-path templates, the largest ELF size,
 * the waveform-memory base, the sample format, the single-slot cache flag and the revision node.
 * toAwgDeviceType resolves the target first. The run-time getAwgDeviceProps then switches on it to
 * the matching template specialisation, and each one fills the record through makeProps from the
 * shared path tables and constants. The two RASK targets share one builder helper, and so do
 * KELMDI and KELMFO, so an edit to a helper reaches both targets of its pair.
 */
#include "device/AwgDeviceProps.hpp"

#include <array>
#include <utility>

namespace vexil {
namespace detail {

// Used by RASKKA, RASKTE and VANTOR.
const AwgPathPatterns awgPathPatternsDefault{
    "/$device$/awgs/$index$/elf/data",
    "/$device$/awgs/$index$/elf/progress",
    "/$device$/awgs/$index$/enable",
};

// Used by KELMTE alone.
const AwgPathPatterns awgPathPatternsOstrelQa{
    "/$device$/qachannels/$index$/generator/elf/data",
    "/$device$/qachannels/$index$/generator/elf/progress",
    "/$device$/qachannels/$index$/generator/enable",
};

// Used by KELMDI and KELMFO through kelmSgProps.
const AwgPathPatterns awgPathPatternsOstrelSg{
    "/$device$/sgchannels/$index$/awg/elf/data",
    "/$device$/sgchannels/$index$/awg/elf/progress",
    "/$device$/sgchannels/$index$/awg/enable",
};

namespace {

// The parts of a target's properties that do not depend on numbers of the target.
struct AwgDevicePropsWithDefault {
  AwgPathPatterns paths;
  bool singleSlotCache;
  std::string revisionNode;
};

// The revision node of every target except VANTOR, which reads kSlaveRevision.
constexpr const char* kFpgaRevision = "/$device$/system/fpgarevision";
constexpr const char* kSlaveRevision = "/$device$/system/slaverevision";

// 0x10000000 is 2^28 bytes and 0x80000000 is 2^31 bytes. These are the two largest-image limits in
// use.
constexpr std::uint64_t k256MiB = 0x10000000;
constexpr std::uint64_t k2GiB = 0x80000000;

// The defaults arrive by value, so the strings moved out are the argument's copies, and the shared
// path tables stay intact.
AwgDeviceProps makeProps(AwgDeviceType type, AwgDevicePropsWithDefault defaults,
                         std::uint64_t maxElfSize, std::uint32_t memoryOffset,
                         SampleFormat sampleFormat) {
  return AwgDeviceProps{type,
                        std::move(defaults.paths),
                        maxElfSize,
                        memoryOffset,
                        sampleFormat,
                        defaults.singleSlotCache,
                        std::move(defaults.revisionNode)};
}

// Both Tarvik targets get the default paths, no single-slot cache, the 256 MiB limit, base
// 0xD0000000 and Tarvik samples. Only the type differs.
AwgDeviceProps raskProps(AwgDeviceType type) {
  return makeProps(type, {awgPathPatternsDefault, false, kFpgaRevision}, k256MiB, 0xD0000000,
                   SampleFormat::Tarvik);
}

// The two SG targets get the SG paths, a single-slot cache, the 2 GiB limit, base 0 and Monder16
// samples.
AwgDeviceProps kelmSgProps(AwgDeviceType type) {
  return makeProps(type, {awgPathPatternsOstrelSg, true, kFpgaRevision}, k2GiB, 0,
                   SampleFormat::Monder16);
}

}  // namespace
}  // namespace detail

namespace {

struct ModelTarget {
  DeviceTypeCode code;
  AwgDeviceType target;
};

// Models whose target does not depend on the sequencer kind.
constexpr std::array<ModelTarget, 11> kModelTargets{{
    {DeviceTypeCode::RASK, AwgDeviceType::RASKKA},
    {DeviceTypeCode::RASKKA, AwgDeviceType::RASKKA},
    {DeviceTypeCode::RASKWU, AwgDeviceType::RASKKA},
    {DeviceTypeCode::RASKNE, AwgDeviceType::RASKKA},
    {DeviceTypeCode::RASKTE, AwgDeviceType::RASKTE},
    {DeviceTypeCode::VANTOR4, AwgDeviceType::VANTOR},
    {DeviceTypeCode::VANTOR8, AwgDeviceType::VANTOR},
    {DeviceTypeCode::KELMTE2, AwgDeviceType::KELMTE},
    {DeviceTypeCode::KELMTE4, AwgDeviceType::KELMTE},
    {DeviceTypeCode::KELMDI4, AwgDeviceType::KELMDI},
    {DeviceTypeCode::KELMDI8, AwgDeviceType::KELMDI},
}};

}  // namespace

// KELMFO is tested before the table because it has no row there. For every other model the
// sequencer argument is ignored, so (KELMTE2, SG) still gives KELMTE. A model in neither place
// gives None.
AwgDeviceType toAwgDeviceType(DeviceTypeCode code, AwgSequencerType sequencer) {
  if (code == DeviceTypeCode::KELMFO) {
    // The one model with both kinds of sequencer core: the caller has to choose.
    switch (sequencer) {
      case AwgSequencerType::SG: return AwgDeviceType::KELMFO;
      case AwgSequencerType::QA: return AwgDeviceType::KELMTE;
      // This also covers Auto: for KELMFO the caller must name QA or SG explicitly.
      default: return AwgDeviceType::None;
    }
  }
  for (const ModelTarget& entry : kModelTargets) {
    if (entry.code == code) return entry.target;
  }
  return AwgDeviceType::None;
}

std::string makeUnsupportedAwgSequencerErrorMessage(DeviceTypeCode code,
                                                    AwgSequencerType sequencer) {
  // The model is named by its text form, and the call forwards to the overload below, so both
  // overloads produce the same wording.
  return makeUnsupportedAwgSequencerErrorMessage(toString(code), sequencer);
}

std::string makeUnsupportedAwgSequencerErrorMessage(const std::string& deviceName,
                                                    AwgSequencerType sequencer) {
  // A device text of "XYZ" with Auto gives "Unsupported device or sequencer type (XYZ, sequencer:
  // auto).".
  return "Unsupported device or sequencer type (" + deviceName + ", sequencer: " +
         toString(sequencer) + ").";
}

template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::RASKKA>(const DeviceType&) {
  return detail::raskProps(AwgDeviceType::RASKKA);
}

template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::VANTOR>(const DeviceType& device) {
  // This is the only place where the instrument affects the properties. With option ME the limit
  // is 2 GiB, otherwise 256 MiB.
  const std::uint64_t maxElfSize =
      device.hasOption(DeviceOption::ME) ? detail::k2GiB : detail::k256MiB;
  // VANTOR mixes the default paths with a single-slot cache, the slave revision node and base
  // 0x80000000.
  return detail::makeProps(AwgDeviceType::VANTOR,
                           {detail::awgPathPatternsDefault, true, detail::kSlaveRevision},
                           maxElfSize, 0x80000000, SampleFormat::Monder16);
}

template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::RASKTE>(const DeviceType&) {
  return detail::raskProps(AwgDeviceType::RASKTE);
}

template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::KELMTE>(const DeviceType&) {
  // KELMTE, which also serves KELMFO as a QA sequencer, uses the QA paths, no single-slot cache, 2
  // GiB, base 0 and the TarvikKelm sample format.
  return detail::makeProps(AwgDeviceType::KELMTE,
                           {detail::awgPathPatternsOstrelQa, false, detail::kFpgaRevision},
                           detail::k2GiB, 0, SampleFormat::TarvikKelm);
}

template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::KELMDI>(const DeviceType&) {
  return detail::kelmSgProps(AwgDeviceType::KELMDI);
}

template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::KELMFO>(const DeviceType&) {
  return detail::kelmSgProps(AwgDeviceType::KELMFO);
}

std::optional<AwgDeviceProps> getAwgDeviceProps(AwgDeviceType type, const DeviceType& device) {
  // Each enumerator has a case. A number cast to AwgDeviceType outside the enumerators leaves the
  // switch and gets nullopt, just as None does.
  switch (type) {
    case AwgDeviceType::RASKKA: return getAwgDeviceProps<AwgDeviceType::RASKKA>(device);
    case AwgDeviceType::VANTOR: return getAwgDeviceProps<AwgDeviceType::VANTOR>(device);
    case AwgDeviceType::RASKTE: return getAwgDeviceProps<AwgDeviceType::RASKTE>(device);
    case AwgDeviceType::KELMTE: return getAwgDeviceProps<AwgDeviceType::KELMTE>(device);
    case AwgDeviceType::KELMDI: return getAwgDeviceProps<AwgDeviceType::KELMDI>(device);
    case AwgDeviceType::KELMFO: return getAwgDeviceProps<AwgDeviceType::KELMFO>(device);
    case AwgDeviceType::None: break;
  }
  return std::nullopt;
}

}  // namespace vexil
