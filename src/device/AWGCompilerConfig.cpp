/*
 * Converts sequencer targets to and from text for the compilation configuration: a model name for
 * messages, a generation name taken from callers, and the channel-grouping label of a VANTOR
 * setup. Each lookup is a linear scan of a small constant table, so a new target needs a row in
 * the matching table.
 */
#include "device/AWGCompilerConfig.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include <boost/throw_exception.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"

namespace vexil {

namespace {

// The label of KELMFO carries "(SG)" because KELMTE also covers KELMFO when it is driven as a QA
// sequencer.
constexpr std::pair<AwgDeviceType, std::string_view> kModelNames[] = {
    {AwgDeviceType::RASKKA, "RASKKA"}, {AwgDeviceType::VANTOR, "VANTOR"},
    {AwgDeviceType::RASKTE, "RASKTE"}, {AwgDeviceType::KELMTE, "KELMTE"},
    {AwgDeviceType::KELMDI, "KELMDI"}, {AwgDeviceType::KELMFO, "KELMFO (SG)"},
};

// Lower-case keys. The input is lowered before the compare, so these are not the names
// getAwgDeviceTypeString returns: "RASKKA" throws, while "Tarvik" gives RASKKA.
constexpr std::pair<std::string_view, AwgDeviceType> kGenerationNames[] = {
    {"tarvik", AwgDeviceType::RASKKA},    {"monder", AwgDeviceType::VANTOR},
    {"selvane", AwgDeviceType::RASKTE},   {"ostrel_qa", AwgDeviceType::KELMTE},
    {"ostrel_sg", AwgDeviceType::KELMDI}, {"ostrel_qc_sg", AwgDeviceType::KELMFO},
};

// Keyed by deviceCount. For example, 2 devices give "2x4", and a count with no row, such as 3,
// gives an empty label.
constexpr std::pair<std::int32_t, std::string_view> kVantorGroupings[] = {
    {1, "4x2"},
    {2, "2x4"},
    {4, "1x8"},
};

std::string toLower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

// The number is cast without a check. A value with no row, including 0, gives an empty string
// rather than an error.
std::string AWGCompilerConfig::getAwgDeviceTypeString(std::int32_t deviceType) {
  return getAwgDeviceTypeString(static_cast<AwgDeviceType>(deviceType));
}

std::string AWGCompilerConfig::getAwgDeviceTypeString(AwgDeviceType deviceType) {
  for (const auto& [type, name] : kModelNames)
    if (type == deviceType) return std::string(name);
  return {};
}

AwgDeviceType AWGCompilerConfig::getAwgDeviceTypeFromString(const std::string& name) {
  const std::string lowered = toLower(name);
  for (const auto& [generation, type] : kGenerationNames)
    if (generation == lowered) return type;
  // This is reached only when no generation name matched. The message quotes the caller's original
  // spelling, not the lowered one.
  BOOST_THROW_EXCEPTION(QXAWGCompilerException(ErrorMessages::format(216, name)));
}

std::string AWGCompilerConfig::getChannelGroupingModeString() const {
  // Only VANTOR has groupings, so every other target gives empty, whatever deviceCount is.
  if (static_cast<AwgDeviceType>(deviceType) != AwgDeviceType::VANTOR) return {};
  for (const auto& [count, grouping] : kVantorGroupings)
    if (count == deviceCount) return std::string(grouping);
  return {};
}

}  // namespace vexil
