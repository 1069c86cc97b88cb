/*
 * Maps each access mode to its stored image name by a linear scan over a three-entry table of
 * value and name pairs.
 */
#include "builtins/AccessMode.hpp"

#include <utility>

namespace vexil {

namespace {

constexpr std::pair<AccessMode, std::string_view> kAccessModeNames[] = {
    {AccessMode::Soft, "soft"},
    {AccessMode::Direct, "direct"},
    {AccessMode::Custom, "custom"},
};

}  // namespace

std::string_view toString(AccessMode mode) {
  for (const auto& [value, name] : kAccessModeNames)
    if (value == mode) return name;
  return {};
}

}  // namespace vexil
