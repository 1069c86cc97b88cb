/*
 * Keeps the wave table of one compilation: records are made here and passed to the manager through
 * registerNew, which also files them in the index of generated waveforms. Records are then found
 * again by name, or by the function and arguments that made them. Each lookup that returns a
 * record, and each copy, write preparation and load, first asks the released-samples store to
 * bring back samples given up between statements. Writes go through prepareForWrite, which copies
 * a record that several uses share; wave indices and DIO table byte usage are tracked alongside.
 */
#include "waves/WavetableFront.hpp"

#include <algorithm>
#include <cstdint>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Logging.hpp"

namespace vexil {

// The device constants are held by reference and must outlive the table; the index tracker is
// sized by maxWaveforms.
WavetableFront::WavetableFront(const DeviceConstants& deviceConstants, uint32_t baseAddress,
                               int32_t cacheSize, const std::string& cacheFolder)
    : deviceConstants_(deviceConstants),
      baseAddress_(baseAddress),
      csvParser_(cacheSize, cacheFolder),
      manager_(std::make_unique<Manager>()),
      indexTracker_(deviceConstants.maxWaveforms) {}

void WavetableFront::dummyWarning(const std::string& message, int /*line*/) {
  logging::detail::LogRecord(logging::Severity::warning) << "Warning not tracked: " << message;
}

// The generated index files the record by its position, taken as size() - 1 just after insertion.
std::shared_ptr<WaveformFront> WavetableFront::registerNew(
    std::shared_ptr<WaveformFront> waveform) {
  manager_->insertWaveform(waveform);
  generatedIndex_.add(manager_->waveforms(), manager_->size() - 1);
  return waveform;
}

std::shared_ptr<WaveformFront> WavetableFront::newEmptyWaveform(const std::string& baseName) {
  return registerNew(std::make_shared<WaveformFront>(manager_->getUniqueName(baseName),
                                                     Waveform::Type::Gen, deviceConstants_));
}

// The name is used as given, not made unique; if a record with that name exists, both are marked
// nameNotUnique.
std::shared_ptr<WaveformFront> WavetableFront::newWaveformFromFile(const std::string& name,
                                                                   const std::string& path,
                                                                   Waveform::Type type) {
  auto waveform = std::make_shared<WaveformFront>(name, type, deviceConstants_);
  waveform->file = std::make_shared<Waveform::File>(path);
  if (auto earlier = manager_->getWaveformByName(name)) {
    earlier->nameNotUnique = true;
    waveform->nameNotUnique = true;
  }
  return registerNew(waveform);
}

// Only this variant places the record at the base address.
std::shared_ptr<WaveformFront> WavetableFront::newWaveformFromFile(const std::string& name,
                                                                   const Signal& signal,
                                                                   const std::string& path,
                                                                   Waveform::Type type) {
  auto waveform = newWaveformFromFile(name, path, type);
  waveform->signal = signal;
  waveform->globalAddress = baseAddress_;
  return waveform;
}

std::shared_ptr<WaveformFront> WavetableFront::newWaveform(const Signal& signal,
                                                           const std::string& functionName,
                                                           const std::vector<Value>& args) {
  return newWaveform(manager_->getUniqueName(functionName), signal, functionName, args);
}

std::shared_ptr<WaveformFront> WavetableFront::newWaveform(const std::string& name,
                                                           const Signal& signal,
                                                           const std::string& functionName,
                                                           const std::vector<Value>& args) {
  auto waveform = std::make_shared<WaveformFront>(name, Waveform::Type::Gen, deviceConstants_);
  waveform->signal = signal;
  waveform->genFunc = functionName;
  waveform->args = args;
  return registerNew(waveform);
}

// The source's samples are restored first, so the copy shares full samples rather than released
// ones.
std::shared_ptr<WaveformFront> WavetableFront::copyWaveform(
    const std::shared_ptr<WaveformFront>& waveform) {
  releasedSamples_.restore(*waveform);
  return registerNew(
      std::make_shared<WaveformFront>(waveform, manager_->getUniqueName(waveform->name)));
}

// With a use count of 3, a copy is returned and the original drops to 2; with a count of 1, the
// same record is written in place.
std::shared_ptr<WaveformFront> WavetableFront::prepareForWrite(
    const std::shared_ptr<WaveformFront>& waveform) {
  releasedSamples_.restore(*waveform);
  auto writable = waveform;
  if (waveform->useCount >= 2) {
    writable = copyWaveform(waveform);
    --waveform->useCount;
  } else {
    // Changed in place: what was made from it must be made from it as it is now.
    releasedSamples_.restoreMadeFrom(*waveform);
  }
  writable->modified = true;
  return writable;
}

bool WavetableFront::waveformExists(const std::string& name) const {
  return manager_->exists(name);
}

std::shared_ptr<WaveformFront> WavetableFront::getWaveformByName(
    const std::optional<std::string>& name) const {
  auto waveform = manager_->getWaveformByName(name);
  if (waveform) releasedSamples_.restore(*waveform);
  return waveform;
}

std::shared_ptr<WaveformFront> WavetableFront::getWaveformByFunDescr(
    const std::string& functionName, const std::vector<Value>& args) const {
  auto waveform = generatedIndex_.find(manager_->waveforms(), functionName, args);
  if (waveform) releasedSamples_.restore(*waveform);
  return waveform;
}

// A record with neither a file nor a generating function, such as one from newEmptyWaveform, has
// no contents and throws 233.
void WavetableFront::checkWaveformInitialized(const std::string& name) const {
  auto waveform = manager_->getWaveformByName(name);
  if (!waveform) throw WavetableException(ErrorMessages::format(232, name));
  if (!waveform->file && waveform->genFunc.empty()) {
    throw WavetableException(ErrorMessages::format(233));
  }
}

std::size_t WavetableFront::getWaveformSampleLength(const std::string& name) const {
  checkWaveformInitialized(name);
  return manager_->getWaveformByName(name)->signal.length;
}

// Records not marked for load add nothing to the total.
uint64_t WavetableFront::getMemorySize() const {
  uint64_t total = 0;
  for (const auto& waveform : *manager_) {
    if (waveform->load) total += waveform->getSizePerDevice64();
  }
  return total;
}

// The samples are restored first so that the load sees the record's full samples.
void WavetableFront::loadWaveform(const std::shared_ptr<WaveformFront>& waveform) {
  releasedSamples_.restore(*waveform);
  loadWaveformOnFirstUse(csvParser_, waveform, deviceConstants_.type);
}

void WavetableFront::setSampleRegenerator(SampleRegenerator* regenerator) {
  releasedSamples_.setRegenerator(regenerator);
}

void WavetableFront::markBound(const std::string& name) {
  if (auto waveform = manager_->getWaveformByName(name)) waveform->bound = true;
}

void WavetableFront::releaseUnreachableSamples() { releasedSamples_.releaseUnreachable(*manager_); }

void WavetableFront::restoreReleasedSamples(bool all) { releasedSamples_.restoreAll(!all); }

// Assigning the index a record already has does nothing: with waveIndex 5, assigning 5 returns,
// while assigning 6 throws 249. Otherwise the tracker's assign gives the value stored.
void WavetableFront::assignWaveIndex(const std::shared_ptr<WaveformFront>& waveform,
                                     int32_t index) {
  // A negative index names no waveform, not even "no index yet" (-1).
  if (index < 0) throw WavetableException(ErrorMessages::format(251));
  if (waveform->waveIndex == index) return;
  if (waveform->waveIndex != -1) {
    throw WavetableException(ErrorMessages::format(249, waveform->name));
  }
  waveform->waveIndex = indexTracker_.assign(index);
}

void WavetableFront::updateWave(const std::shared_ptr<WaveformFront>& waveform,
                                const std::string& newName) {
  // A waveform unknown under its current name is not in this table: nothing to rename.
  manager_->rename(waveform->name, newName);
}

// Recording an index again replaces its bytes rather than adding to them. The total must stay
// strictly below the cache size: 1000 and 2000 bytes against a cache of 3000 return false.
bool WavetableFront::updateDioTableUsage(std::size_t index, uint64_t bytes) {
  dioTableUsage_[index] = bytes;
  uint64_t total = 0;
  for (const auto& [tableIndex, used] : dioTableUsage_) {
    // Saturate: a sum that wrapped around could pass as small.
    total = (used > UINT64_MAX - total) ? UINT64_MAX : total + used;
  }
  return total < deviceConstants_.cacheSize;
}

std::string WavetableFront::toString() const {
  std::string text;
  for (const auto& waveform : *manager_) text += waveform->toString();
  return text;
}

}  // namespace vexil
