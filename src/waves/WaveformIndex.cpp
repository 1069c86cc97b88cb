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

  boost::property_tree::ptree entries;
  for (const WaveformIR* waveform : indexed) {
    boost::property_tree::ptree entry;
    for (const auto& [key, value] : waveform->toJsonElement(format)) {
      entry.put_child(boost::property_tree::ptree::path_type(key, '\0'),
                      boost::property_tree::ptree(value));
    }
    entries.push_back({"", entry});
  }
  boost::property_tree::ptree root;
  root.add_child("waveforms", entries);
  std::ostringstream text;
  boost::property_tree::write_json(text, root, false);
  return text.str();
}

}  // namespace vexil
