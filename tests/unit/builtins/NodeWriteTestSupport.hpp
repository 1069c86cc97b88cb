#pragma once
// Libraries for the node-write and oscillator tests: a target with a channel
// grouping and sequencer, and the listing of a result with the labels of
// its sign-extension branches numbered away.

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "EmittedCode.hpp"

namespace vexil::testing {

struct Sequencer {
  AwgDeviceType target = AwgDeviceType::RASKKA;
  std::int32_t deviceCount = 1;
  std::int32_t awgIndex = 0;
  std::int32_t deviceIndex = 0;
  std::vector<std::string> deviceOptions = {};
  double sampleRate = std::nan("");
};

class SequencerLibrary : public Library {
 public:
  explicit SequencerLibrary(const Sequencer& sequencer)
      : Library({.target = sequencer.target,
                 .sampleRate = sequencer.sampleRate,
                 .deviceOptions = sequencer.deviceOptions}) {
    config.deviceCount = sequencer.deviceCount;
    config.awgIndex = sequencer.awgIndex;
    config.deviceIndex = sequencer.deviceIndex;
  }

  // The recorded nodes as (path, modes), in list order; the paths are
  // found back through the target's node map.
  std::vector<std::pair<std::string, std::set<AccessMode>>> records() const {
    const auto map = getNodeMap(static_cast<AwgDeviceType>(config.deviceType));
    std::vector<std::pair<std::string, std::set<AccessMode>>> found;
    for (const NodeMapItem& item : library->getNodeAccessList()) {
      std::string path = "?";
      for (const auto& [key, row] : map->rows()) {
        if (row == item) path = key;
      }
      found.emplace_back(path, library->getNodeToModeMap().at(item));
    }
    return found;
  }
};

using Records = std::vector<std::pair<std::string, std::set<AccessMode>>>;
const std::set<AccessMode> kSoft{AccessMode::Soft};
const std::set<AccessMode> kDirect{AccessMode::Direct};
const std::set<AccessMode> kCustom{AccessMode::Custom};

inline std::string code(const EvalResults::Ptr& result) {
  return std::regex_replace(listing(result), std::regex(R"(nodesign\d+)"), "nodesign#");
}

}  // namespace vexil::testing
