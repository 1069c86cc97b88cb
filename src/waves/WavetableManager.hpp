#pragma once
// The waveforms of a wave table in registration order, with the name index and
// the counters behind generated names. Used with WaveformFront and WaveformIR.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "waves/Waveform.hpp"

namespace vexil::detail {

template <typename W>
class WavetableManager {
 public:
  using Waveforms = std::vector<std::shared_ptr<W>>;

  WavetableManager() = default;
  // The record list rebuilt from records read back: each becomes a new W of its own.
  WavetableManager(int32_t lineNumber, int32_t nameCounter, const std::vector<Waveform>& records)
      : lineNr(lineNumber), waveIndex(nameCounter) {
    for (const auto& record : records) {
      insertWaveform(std::make_shared<W>(std::make_shared<const Waveform>(record)));
    }
  }

  // A record list made of `convert(record)` for every record of `source`, in order,
  // with the same counters and the same name index: a name leads to the record at the
  // position it led to in `source`, also after a rename took a name over.
  template <typename Source, typename Convert>
  static WavetableManager convertFrom(const WavetableManager<Source>& source, Convert convert) {
    WavetableManager converted;
    converted.lineNr = source.lineNr;
    converted.waveIndex = source.waveIndex;
    converted.waveforms_.reserve(source.size());
    for (const auto& waveform : source) converted.waveforms_.push_back(convert(waveform));
    converted.nameIndex_ = source.nameIndex();
    return converted;
  }

  // Appends the waveform; its name leads to it only if the name was not registered before.
  void insertWaveform(std::shared_ptr<W> waveform) {
    waveforms_.push_back(waveform);
    nameIndex_.try_emplace(waveform->name, waveforms_.size() - 1);
  }

  bool exists(const std::string& name) const { return nameIndex_.count(name) != 0; }

  std::shared_ptr<W> getWaveformByName(const std::optional<std::string>& name) const {
    if (!name) return nullptr;
    auto found = nameIndex_.find(*name);
    return found == nameIndex_.end() ? nullptr : waveforms_[found->second];
  }

  // "__<base>_<line>_<counter>"; advances the counter.
  std::string getUniqueName(const std::string& base) {
    return vexil::getUniqueName(base, lineNr, waveIndex++);
  }

  // Gives the waveform registered under `oldName` the name `newName`, keeping its
  // position; `newName` then leads to it even if it led elsewhere before.
  // Returns false (and changes nothing) when `oldName` is not registered.
  bool rename(const std::string& oldName, const std::string& newName) {
    auto found = nameIndex_.find(oldName);
    if (found == nameIndex_.end()) return false;
    std::size_t position = found->second;
    nameIndex_.erase(found);
    waveforms_[position]->name = newName;
    nameIndex_.insert_or_assign(newName, position);
    return true;
  }

  // Leads `name` to the waveform at `position` when that waveform carries the
  // name; false (and no change) otherwise.
  bool redirectName(const std::string& name, std::size_t position) {
    if (position >= waveforms_.size() || waveforms_[position]->name != name) return false;
    nameIndex_.insert_or_assign(name, position);
    return true;
  }

  const Waveforms& waveforms() const { return waveforms_; }
  const std::unordered_map<std::string, std::size_t>& nameIndex() const { return nameIndex_; }
  typename Waveforms::const_iterator begin() const { return waveforms_.begin(); }
  typename Waveforms::const_iterator end() const { return waveforms_.end(); }
  std::size_t size() const { return waveforms_.size(); }

  // Current source line, used in generated names.
  int32_t lineNr = 0;
  // Running counter of generated names (not a wave index).
  int32_t waveIndex = 0;

 private:
  std::unordered_map<std::string, std::size_t> nameIndex_;
  Waveforms waveforms_;
};

}  // namespace vexil::detail
