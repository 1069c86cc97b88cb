// Node map of the RASKTE target: the RASKKA nodes that this instrument shares, plus the
// readout integration length.

#include <array>
#include <string_view>

#include "device/NodeMap.hpp"

namespace vexil {
namespace {

constexpr std::array<std::string_view, 7> kSharedPrefixes{
    "scopes/0/", "sigins/", "sigouts/", "awgs/0/", "auxouts/", "triggers/in/", "triggers/out/"};

constexpr std::string_view kSharedOscillator = "oscs/0/freq";

bool isShared(std::string_view path) {
  if (path == kSharedOscillator) return true;
  for (std::string_view prefix : kSharedPrefixes) {
    if (path.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<NodeMap> GetNodeMap<AwgDeviceType::RASKTE>::get() {
  const std::unique_ptr<NodeMap> raskka = GetNodeMap<AwgDeviceType::RASKKA>::get();
  auto map = std::make_unique<NodeMap>();
  for (const auto& [path, item] : raskka->rows()) {
    if (isShared(path)) map->enter(path, item);
  }
  map->enter(
      "qas/0/integration/length",
      NodeMapItem(std::make_unique<DirectAddrNodeMapData>(0x673C), NodeValueType::Integer, 0x34));
  return map;
}

}  // namespace vexil
