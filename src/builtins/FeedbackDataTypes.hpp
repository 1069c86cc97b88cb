#pragma once
// The feedback data types of the language: the predefined constant naming
// each, the targets that have it, where a feedback read takes it from and
// which command-table code plays the entry it selects. Private to the library.

#include <array>
#include <cstdint>
#include <optional>

#include "device/AwgDeviceType.hpp"

namespace vexil {

class Resources;

namespace builtin {

struct FeedbackDataType {
  const char* constant;
  AwgDeviceType targets;
  // Readout (QA) data: not a TLink data type.
  bool readoutData;
  // The I/O address a feedback read loads; none: the DIO-trigger register.
  std::optional<std::uint32_t> address;
  // The wvft code of a table play, as a multiple of 2^b; none: no table play.
  std::optional<std::int64_t> tableCodeMultiple;
};

// The data type the number `value` names on `target` (the constants read
// from `scope`), the readout data only when `acceptsReadoutData`; null when
// it names none.
const FeedbackDataType* findFeedbackDataType(double value, AwgDeviceType target, Resources* scope,
                                             bool acceptsReadoutData);

}  // namespace builtin
}  // namespace vexil
