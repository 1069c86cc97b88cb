#include "waves/WaveformIndex.hpp"

#include <algorithm>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace vexil {

std::string makeWaveformIndexText(const std::vector<std::shared_ptr<WaveformIR>>& usedWaveforms,
                                  SampleFormat format) {
  std::vector<const WaveformIR*> indexed;
  for (const auto& waveform : usedWaveforms) {
    if (waveform->load && waveform->signal.length != 0) indexed.push_back(waveform.get());
  }
  std::stable_sort(indexed.begin(), indexed.end(), [](const WaveformIR* a, const WaveformIR* b) {
    return a->waveIndex < b->waveIndex;
  });

  // Each entry is filled where it stands in the tree: a tree copied into its
  // parent is copied whole, and a program has thousands of entries.
  boost::property_tree::ptree root;
  boost::property_tree::ptree& entries = root.put_child("waveforms", boost::property_tree::ptree());
  for (const WaveformIR* waveform : indexed) {
    boost::property_tree::ptree& entry =
        entries.push_back({"", boost::property_tree::ptree()})->second;
    // The keys of an element are distinct, so each is appended as it comes.
    for (const auto& [key, value] : waveform->toJsonElement(format)) {
      entry.push_back({key, boost::property_tree::ptree(value)});
    }
  }
  std::ostringstream text;
  boost::property_tree::write_json(text, root, false);
  return text.str();
}

}  // namespace vexil
