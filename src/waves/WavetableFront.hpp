#pragma once
// The wave table of one compilation while the program is evaluated: every
// waveform the program declares, loads from a file, generates or copies, found
// again by name or, for generated ones, by the function and arguments that made
// them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/CancelCallback.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/Value.hpp"
#include "waves/CsvParser.hpp"
#include "waves/GeneratedWaveIndex.hpp"
#include "waves/ReleasedSamples.hpp"
#include "waves/Signal.hpp"
#include "waves/WaveIndexTracker.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableManager.hpp"

namespace vexil {

class WavetableFront {
 public:
  using WarningCallback = std::function<void(const std::string& message, int line)>;
  using Manager = detail::WavetableManager<WaveformFront>;

  WavetableFront(const DeviceConstants& deviceConstants, uint32_t baseAddress, int32_t cacheSize,
                 const std::string& cacheFolder);
  WavetableFront(const WavetableFront&) = delete;
  WavetableFront& operator=(const WavetableFront&) = delete;

  // The default warning sink: one log record "Warning not tracked: <message>".
  static void dummyWarning(const std::string& message, int line);

  // --- Registration (every new record: wave index -1, use count 1, no arguments) ---

  // A declared wave variable without contents, named "__<baseName>_<line>_<counter>".
  std::shared_ptr<WaveformFront> newEmptyWaveform(const std::string& baseName);
  // A file waveform whose samples are read on first use. A name registered before
  // marks both records as not unique; lookups keep finding the first.
  std::shared_ptr<WaveformFront> newWaveformFromFile(const std::string& name,
                                                     const std::string& path, Waveform::Type type);
  // A file waveform whose samples the caller has read already; placed at the base address.
  std::shared_ptr<WaveformFront> newWaveformFromFile(const std::string& name, const Signal& signal,
                                                     const std::string& path, Waveform::Type type);
  // A generated waveform under a new unique name built from the function name.
  std::shared_ptr<WaveformFront> newWaveform(const Signal& signal, const std::string& functionName,
                                             const std::vector<Value>& args);
  std::shared_ptr<WaveformFront> newWaveform(const std::string& name, const Signal& signal,
                                             const std::string& functionName,
                                             const std::vector<Value>& args);
  // A copy under a new unique name built from the copied record's name. The samples
  // are shared until either record is written.
  std::shared_ptr<WaveformFront> copyWaveform(const std::shared_ptr<WaveformFront>& waveform);

  // The record to write one element of `waveform` through: a record that others
  // share (use count 2 or more) is copied first and the shared one gives up one use.
  // The returned record is marked modified, so it is never handed out again for
  // an identical waveform-function call.
  std::shared_ptr<WaveformFront> prepareForWrite(const std::shared_ptr<WaveformFront>& waveform);

  // --- Lookup ---

  bool waveformExists(const std::string& name) const;
  std::shared_ptr<WaveformFront> getWaveformByName(const std::optional<std::string>& name) const;
  // The first unmodified generated waveform made by `functionName` with equal arguments.
  std::shared_ptr<WaveformFront> getWaveformByFunDescr(const std::string& functionName,
                                                       const std::vector<Value>& args) const;
  // Throws diagnostic 232 for an unknown name, 233 for a waveform without contents.
  void checkWaveformInitialized(const std::string& name) const;
  std::size_t getWaveformSampleLength(const std::string& name) const;
  Manager::Waveforms::const_iterator begin() const { return manager_->begin(); }
  Manager::Waveforms::const_iterator end() const { return manager_->end(); }
  std::size_t size() const { return manager_->size(); }
  const Manager& manager() const { return *manager_; }
  // Bytes of all waveforms marked for load, one device's waveform memory.
  uint64_t getMemorySize() const;

  // --- Changes ---

  // Reads the samples of a CSV waveform on first use; other waveforms are left alone.
  void loadWaveform(const std::shared_ptr<WaveformFront>& waveform);
  // An explicit wave index (diagnostics 249, 250, 251).
  void assignWaveIndex(const std::shared_ptr<WaveformFront>& waveform, int32_t index);
  // Renames a registered waveform, keeping its position.
  void updateWave(const std::shared_ptr<WaveformFront>& waveform, const std::string& newName);
  // Records the bytes given to a DIO table index; true while the total stays below
  // the wave cache size.
  bool updateDioTableUsage(std::size_t index, uint64_t bytes);
  void setLineNr(int32_t line) { manager_->lineNr = line; }

  // --- Samples nothing reaches (waves/ReleasedSamples.hpp) ---

  // Set by the waveform generator, which makes given-up samples again.
  void setSampleRegenerator(SampleRegenerator* regenerator);
  // A variable now names the waveform `name`: its samples are kept.
  void markBound(const std::string& name);
  // Between statements: gives up the samples of the generated waveforms registered
  // since the last call that no variable names and nothing plays or indexes. Every
  // lookup, identical call and change gets them back, made anew.
  void releaseUnreachableSamples();
  // The given-up samples back: of every waveform (`all`), or of those marked for load
  // or indexed (what the IR wave table needs).
  void restoreReleasedSamples(bool all);
  void setWarningCallback(WarningCallback callback) { warningCallback_ = std::move(callback); }
  const WarningCallback& warningCallback() const { return warningCallback_; }

  // Empty at construction; the compile driver stores the caller's callback here.
  void setCancelCallback(std::weak_ptr<CancelCallback> callback) {
    cancelCallback_ = std::move(callback);
  }
  const std::weak_ptr<CancelCallback>& cancelCallback() const { return cancelCallback_; }

  const DeviceConstants& deviceConstants() const { return deviceConstants_; }
  uint32_t baseAddress() const { return baseAddress_; }
  const WaveIndexTracker& indexTracker() const { return indexTracker_; }

  // The records' text forms, concatenated in registration order.
  std::string toString() const;

 private:
  std::shared_ptr<WaveformFront> registerNew(std::shared_ptr<WaveformFront> waveform);

  const DeviceConstants& deviceConstants_;
  uint32_t baseAddress_;
  CsvParser csvParser_;
  std::map<std::size_t, uint64_t> dioTableUsage_;
  WarningCallback warningCallback_ = &WavetableFront::dummyWarning;
  std::unique_ptr<Manager> manager_;
  // Lookups drop the waveforms changed since they were filed.
  mutable GeneratedWaveIndex generatedIndex_;
  // Lookups give back the samples they find given up.
  mutable ReleasedSamples releasedSamples_;
  WaveIndexTracker indexTracker_;
  std::weak_ptr<CancelCallback> cancelCallback_;
};

}  // namespace vexil
