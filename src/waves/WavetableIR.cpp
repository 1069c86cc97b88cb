/*
 * Builds the compiler's wave table from a front table, from a copied manager or from its JSON
 * form, and runs the passes that number and pad the waveforms the load planner marks as used. All
 * three public constructors hand a freshly owned manager to the private one, so each table owns
 * its own record list while the records themselves may be shared. The used list set by
 * setUsedWaveforms is the state every pass reads: index assignment may append fillers to it, and
 * size alignment then pads whatever it holds, fillers included. The CSV parser built here is kept
 * for the table's lifetime so waveform samples are read through one cache.
 */
#include "waves/WavetableIR.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include <boost/json.hpp>

#include "foundation/ErrorMessages.hpp"
#include "waves/WaveformIndex.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

// The CSV reader counts its cache in a signed 32-bit size.
int32_t parserCacheSize(uint64_t cacheSize) {
  // Clamps instead of truncating: a cache of 5000000000 bytes becomes 2147483647 rather than a
  // wrapped, possibly negative, value.
  return static_cast<int32_t>(std::min<uint64_t>(cacheSize, std::numeric_limits<int32_t>::max()));
}

// The counters of the manager's JSON form are JSON integers of either sign kind.
int32_t jsonCounter(const boost::json::value& value) {
  // A non-negative number may be stored as unsigned, so both kinds are accepted; any other kind
  // makes as_int64 throw.
  if (value.is_uint64()) return static_cast<int32_t>(value.get_uint64());
  return static_cast<int32_t>(value.as_int64());
}

// Wraps each front record in a new WaveformIR and keeps the counters and the name index as they
// are.
std::unique_ptr<WavetableIR::Manager> irCopyOf(const WavetableFront::Manager& front) {
  return std::make_unique<WavetableIR::Manager>(
      WavetableIR::Manager::convertFrom(front, [](const std::shared_ptr<WaveformFront>& waveform) {
        return std::make_shared<WaveformIR>(waveform);
      }));
}

}  // namespace

WavetableIR::WavetableIR(const WavetableFront& front, const DeviceConstants& deviceConstants,
                         uint32_t baseAddress, uint64_t cacheSize, const std::string& cacheFolder,
                         std::weak_ptr<CancelCallback> cancel)
    : WavetableIR(irCopyOf(front.manager()), deviceConstants, baseAddress, cacheSize, cacheFolder,
                  std::move(cancel)) {}

WavetableIR::WavetableIR(const Manager& manager, const DeviceConstants& deviceConstants,
                         uint32_t baseAddress, uint64_t cacheSize, const std::string& cacheFolder,
                         std::weak_ptr<CancelCallback> cancel)
    : WavetableIR(std::make_unique<Manager>(manager), deviceConstants, baseAddress, cacheSize,
                  cacheFolder, std::move(cancel)) {}

// indexTracker_ is built from *manager_, so manager_ must stay declared before it; both segment
// addresses start at the base address.
WavetableIR::WavetableIR(std::unique_ptr<Manager> manager, const DeviceConstants& deviceConstants,
                         uint32_t baseAddress, uint64_t cacheSize, const std::string& cacheFolder,
                         std::weak_ptr<CancelCallback> cancel)
    : deviceConstants_(deviceConstants),
      baseAddress_(baseAddress),
      nextSegmentAddress_(baseAddress),
      firstWaveformOffset_(baseAddress),
      csvParser_(parserCacheSize(cacheSize), cacheFolder),
      manager_(std::move(manager)),
      indexTracker_(deviceConstants.maxWaveforms, *manager_),
      cancel_(std::move(cancel)) {}

// Only the record list and the two name counters are written; the used list, the addresses and the
// name index are not.
boost::json::value WavetableIR::toJson() const {
  boost::json::array waveforms;
  for (const auto& waveform : *manager_) waveforms.push_back(waveform->toJson());
  boost::json::object manager;
  manager["lineNr"] = manager_->lineNr;
  manager["waveIndex"] = manager_->waveIndex;
  manager["waveforms"] = std::move(waveforms);
  boost::json::object table;
  table["wavetableManager"] = std::move(manager);
  return table;
}

std::shared_ptr<WavetableIR> WavetableIR::fromJson(const boost::json::value& json,
                                                   const DeviceConstants& deviceConstants,
                                                   uint32_t baseAddress, uint64_t cacheSize,
                                                   const std::string& cacheFolder,
                                                   std::weak_ptr<CancelCallback> cancel) {
  const auto& manager = json.as_object().at("wavetableManager").as_object();
  const int32_t lineNr = jsonCounter(manager.at("lineNr"));
  const int32_t nameCounter = jsonCounter(manager.at("waveIndex"));
  std::vector<Waveform> records;
  for (const auto& record : manager.at("waveforms").as_array()) {
    records.push_back(Waveform::fromJson(record, deviceConstants));
  }
  // Each record becomes a new WaveformIR, and a duplicated name leads to its first record until
  // adoptNameIndex is called.
  return std::make_shared<WavetableIR>(Manager(lineNr, nameCounter, records), deviceConstants,
                                       baseAddress, cacheSize, cacheFolder, std::move(cancel));
}

// Positions whose waveform no longer carries the name are skipped by redirectName, so mismatched
// tables change nothing.
void WavetableIR::adoptNameIndex(const WavetableIR& original) {
  for (const auto& [name, position] : original.manager().nameIndex()) {
    manager_->redirectName(name, position);
  }
}

bool WavetableIR::operator==(const WavetableIR& other) const {
  const Manager& mine = *manager_;
  const Manager& theirs = *other.manager_;
  const bool sameRecords =
      std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end(),
                 [](const WaveformPtr& a, const WaveformPtr& b) {
                   // Compares only the Waveform part of each record; the four-iterator std::equal
                   // also yields false when the lists differ in length.
                   return static_cast<const Waveform&>(*a) == static_cast<const Waveform&>(*b);
                 });
  return sameRecords && mine.lineNr == theirs.lineNr && mine.waveIndex == theirs.waveIndex &&
         mine.nameIndex() == theirs.nameIndex() &&
         nextSegmentAddress_ == other.nextSegmentAddress_ &&
         firstWaveformOffset_ == other.firstWaveformOffset_;
}

// Sorts positions rather than the list, so usedWaveforms_ is never reordered; with indices [2, 0,
// 2], ByIndex gives [1, 0, 2].
std::vector<std::size_t> WavetableIR::usedOrder(WaveOrder order) const {
  std::vector<std::size_t> positions(usedWaveforms_.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  const auto& used = usedWaveforms_;
  if (order == WaveOrder::ByIndex) {
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
      return used[a]->waveIndex < used[b]->waveIndex;
    });
  } else if (order == WaveOrder::ByAddress) {
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
      return used[a]->globalAddress < used[b]->globalAddress;
    });
  }
  return positions;
}

void WavetableIR::forEachUsedWaveform(const Visitor& visitor, WaveOrder order) const {
  for (std::size_t position : usedOrder(order)) visitor(usedWaveforms_[position]);
}

std::string WavetableIR::getJsonIndex(SampleFormat format) const {
  return makeWaveformIndexText(usedWaveforms_, format);
}

// The unique name comes from the manager's counter, so every filler gets a distinct name and is
// registered in the table.
WavetableIR::WaveformPtr WavetableIR::makeFiller() {
  const auto length = deviceConstants_.minPlayLength;
  auto record = std::make_shared<const Waveform>(
      manager_->getUniqueName("filler"), Waveform::Type::Gen, std::string(), nullptr, false, 0,
      "filler", 0, -1, static_cast<int32_t>(length), 0, deviceConstants_,
      Signal(Signal::ReserveOnly{}, length, MarkerBitsPerChannel{0}));
  auto filler = std::make_shared<WaveformIR>(record);
  manager_->insertWaveform(filler);
  return filler;
}

void WavetableIR::assignWaveIndexImplicit() {
  for (const auto& waveform : usedWaveforms_) {
    // -1 marks a waveform with no index yet; explicit indices are left as they are.
    if (waveform->waveIndex != -1) continue;
    waveform->waveIndex = indexTracker_.assignAuto(indexTracker_.getNextAutoIndex());
  }
  const auto& taken = indexTracker_.usedWaveIndices();
  // With no index taken there is no range to fill.
  if (taken.empty()) return;
  // Every number up to the highest index must name a waveform. The tracker refuses indices
  // at the limit, so at most that many fillers are made.
  for (int32_t next = indexTracker_.getNextAutoIndex(); next < *taken.rbegin();
       next = indexTracker_.getNextAutoIndex()) {
    // With indices {0, 3} taken, the loop makes fillers for 1 and 2, stopping once the next free
    // index reaches the highest.
    auto filler = makeFiller();
    usedWaveforms_.push_back(filler);
    // Marked for load, because prepareForPlacement throws on a used waveform that is not.
    filler->load = true;
    filler->waveIndex = indexTracker_.assignAuto(next);
  }
}

void WavetableIR::alignWaveformSizes() {
  // A granularity of 0 is treated as 1 so the rounding below never divides by zero.
  const uint64_t granularity = std::max<uint64_t>(deviceConstants_.playLengthGranularity, 1);
  for (const auto& waveform : usedWaveforms_) {
    const uint64_t length = waveform->signal.length;
    // Empty waveforms stay empty rather than being padded.
    if (length == 0) continue;
    // Rounds up to a multiple: length 100 with granularity 16 gives 112; a minimum of 128 would
    // then raise it to 128.
    const uint64_t rounded = (length + granularity - 1) / granularity * granularity;
    // A negative minimum length counts as no minimum.
    const uint64_t minimum = static_cast<uint64_t>(std::max(waveform->minLengthSamples, 0));
    const uint64_t aligned = std::max(rounded, minimum);
    if (aligned != length) waveform->signal.resizeSamples(aligned);
  }
}

void WavetableIR::loadWaveform(const WaveformPtr& waveform) {
  loadWaveformOnFirstUse(csvParser_, waveform, deviceConstants_.type);
}

void WavetableIR::prepareForPlacement(const WaveformPtr& waveform) {
  // Checked before loading, so samples of a waveform not marked for load are never read.
  if (!waveform->load) throw WavetableException(ErrorMessages::format(247, waveform->name));
  loadWaveform(waveform);
}

}  // namespace vexil
