#pragma once
// From an instrument model and a sequencer kind to a compiler target, and the properties
// of each target that the compile driver passes on.

#include <cstdint>
#include <optional>
#include <string>

#include "device/AwgDeviceType.hpp"
#include "device/DeviceType.hpp"
#include "device/DeviceTypeCode.hpp"
#include "device/SampleFormat.hpp"

namespace vexil {

// Node-path templates of one sequencer core; "$device$" stands for the instrument's
// identifier and "$index$" for the core index.
struct AwgPathPatterns {
  std::string elfData;      // receives the ELF image
  std::string elfProgress;  // reports the progress of the upload
  std::string enable;       // enables the sequencer
};

namespace detail {
extern const AwgPathPatterns awgPathPatternsDefault;
extern const AwgPathPatterns awgPathPatternsOstrelQa;
extern const AwgPathPatterns awgPathPatternsOstrelSg;
}  // namespace detail

struct AwgDeviceProps {
  AwgDeviceType type = AwgDeviceType::None;
  AwgPathPatterns paths;
  // Largest ELF image the target accepts, bytes.
  std::uint64_t maxElfSize = 0;
  // Base address of the target's waveform memory.
  std::uint32_t memoryOffset = 0;
  SampleFormat sampleFormat = SampleFormat::Tarvik;
  // The waveform cache is modelled with a single slot.
  bool singleSlotCache = false;
  // Node-path template (with "$device$") of the revision value that belongs to the target.
  std::string revisionNode;
};

// The target of a model driven as the given sequencer kind, None when there is none. The
// kind only matters for KELMFO.
AwgDeviceType toAwgDeviceType(DeviceTypeCode code, AwgSequencerType sequencer);

// "Unsupported device or sequencer type (<model>, sequencer: <kind>)."
std::string makeUnsupportedAwgSequencerErrorMessage(DeviceTypeCode code,
                                                    AwgSequencerType sequencer);
// The same naming the device by a text, for a name that is no model.
std::string makeUnsupportedAwgSequencerErrorMessage(const std::string& deviceName,
                                                    AwgSequencerType sequencer);

// The properties of target T for an instrument; only VANTOR looks at the instrument (its
// ME option raises the largest image size). Defined for the six targets only.
template <AwgDeviceType T>
AwgDeviceProps getAwgDeviceProps(const DeviceType& device);

template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::RASKKA>(const DeviceType& device);
template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::VANTOR>(const DeviceType& device);
template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::RASKTE>(const DeviceType& device);
template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::KELMTE>(const DeviceType& device);
template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::KELMDI>(const DeviceType& device);
template <>
AwgDeviceProps getAwgDeviceProps<AwgDeviceType::KELMFO>(const DeviceType& device);

// The instance for a target known only at run time; empty for None and any other value.
std::optional<AwgDeviceProps> getAwgDeviceProps(AwgDeviceType type, const DeviceType& device);

}  // namespace vexil
