/*
 * A fixed table of the five feedback data types, with a linear lookup over it. For each entry in
 * table order, findFeedbackDataType skips it when `target` shares none of its targets, or when it
 * is readout data and the caller does not accept that. It then compares `value` with the entry's
 * predefined constant as read from `scope`.
 */
#include "builtins/FeedbackDataTypes.hpp"

#include "builtins/BuiltinArguments.hpp"

namespace vexil::builtin {

namespace {

constexpr AwgDeviceType kSystemControllerTargets =
    AwgDeviceType::VANTOR | AwgDeviceType::KELMDI | AwgDeviceType::KELMFO;

constexpr std::array<FeedbackDataType, 5> kFeedbackDataTypes{{
    {"TLINK_DATA_RAW", kTarvikTargets | kMonderTargets, false, std::nullopt, 1},
    {"TLINK_DATA_TOVAN_REGISTER", kSystemControllerTargets, false, 108, 9},
    {"TLINK_DATA_TOVAN_DECODER", kSystemControllerTargets, false, 107, 13},
    // The raw QA data selects no table entry.
    {"QA_DATA_RAW", AwgDeviceType::KELMFO, true, 192, std::nullopt},
    {"QA_DATA_PROCESSED", AwgDeviceType::KELMFO, true, 193, 16},
}};

}  // namespace

const FeedbackDataType* findFeedbackDataType(double value, AwgDeviceType target, Resources* scope,
                                             bool acceptsReadoutData) {
  for (const FeedbackDataType& type : kFeedbackDataTypes) {
    if (!hasAnyOf(target, type.targets) || (type.readoutData && !acceptsReadoutData)) continue;
    // The number must equal the constant's value exactly. The first entry that passes both filters
    // and matches is returned, and a pointer into the static table stays valid for the program's
    // life.
    if (constantValue(scope, type.constant) == value) return &type;
  }
  return nullptr;
}

}  // namespace vexil::builtin
