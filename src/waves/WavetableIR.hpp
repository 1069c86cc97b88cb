#pragma once
// The wave table after code generation: a WaveformIR copy of every waveform of
// the front table. The load planner names the waveforms the selected core uses;
// the table then gives them wave indices (filling the holes in the index range),
// aligns their lengths, sizes them and places them in waveform memory. The ELF
// writer reads the used waveforms, the memory layout and the waveform index.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceConstants.hpp"
#include "device/SampleFormat.hpp"
#include "foundation/CancelCallback.hpp"
#include "waves/CsvParser.hpp"
#include "waves/WaveIndexTracker.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableManager.hpp"

namespace boost::json {
class value;
}

namespace vexil {

class WavetableFront;

// The order in which forEachUsedWaveform visits the used waveforms. Both sorted
// orders are stable; any other value means AsUsed.
enum class WaveOrder : int32_t {
  AsUsed = 0,
  // Ascending wave index (signed).
  ByIndex = 1,
  // Ascending global address (unsigned).
  ByAddress = 2,
};

class WavetableIR {
 public:
  using Manager = detail::WavetableManager<WaveformIR>;
  using WaveformPtr = std::shared_ptr<WaveformIR>;
  using Visitor = std::function<void(const WaveformPtr&)>;

  // Copies of every front waveform, in registration order, under the same names and
  // with the front table's counters; the wave indices they carry are taken.
  WavetableIR(const WavetableFront& front, const DeviceConstants& deviceConstants,
              uint32_t baseAddress, uint64_t cacheSize, const std::string& cacheFolder,
              std::weak_ptr<CancelCallback> cancel);
  // The same over a copy of `manager`, which shares its waveform records.
  WavetableIR(const Manager& manager, const DeviceConstants& deviceConstants, uint32_t baseAddress,
              uint64_t cacheSize, const std::string& cacheFolder,
              std::weak_ptr<CancelCallback> cancel);
  WavetableIR(const WavetableIR&) = delete;
  WavetableIR& operator=(const WavetableIR&) = delete;

  // {"wavetableManager": {"lineNr", "waveIndex", "waveforms": [...]}}. The planner's and
  // the allocation's flags are not written.
  boost::json::value toJson() const;
  // A table rebuilt from toJson's form; a missing key or a value of the wrong kind throws
  // the JSON library's error.
  static std::shared_ptr<WavetableIR> fromJson(const boost::json::value& json,
                                               const DeviceConstants& deviceConstants,
                                               uint32_t baseAddress, uint64_t cacheSize,
                                               const std::string& cacheFolder,
                                               std::weak_ptr<CancelCallback> cancel);
  // Leads every name to the position it leads to in `original`, whose records this
  // table holds in the same order. The JSON form keeps no name index: read back,
  // a name finds its first waveform, not the one a rename gave the name to.
  void adoptNameIndex(const WavetableIR& original);
  // Same waveforms (record equality, in order), counters, name index and addresses.
  bool operator==(const WavetableIR& other) const;

  // --- Access ---

  Manager::Waveforms::const_iterator begin() const { return manager_->begin(); }
  Manager::Waveforms::const_iterator end() const { return manager_->end(); }
  std::size_t size() const { return manager_->size(); }
  const Manager& manager() const { return *manager_; }
  WaveformPtr getWaveformByName(const std::optional<std::string>& name) const {
    return manager_->getWaveformByName(name);
  }
  uint32_t getNextSegmentAddress() const { return nextSegmentAddress_; }
  uint32_t getFirstWaveformOffset() const { return firstWaveformOffset_; }
  const std::vector<WaveformPtr>& usedWaveforms() const { return usedWaveforms_; }
  const WaveIndexTracker& indexTracker() const { return indexTracker_; }
  const DeviceConstants& deviceConstants() const { return deviceConstants_; }
  // Calls `visitor` once per used waveform in `order`; the used list keeps its order.
  void forEachUsedWaveform(const Visitor& visitor, WaveOrder order) const;
  // The ".waveforms" index text: one string object per used waveform that is marked for
  // load and not empty, by ascending wave index; ends with a newline.
  std::string getJsonIndex(SampleFormat format) const;

  // --- Passes, in the order the compiler runs them ---

  void setUsedWaveforms(const std::vector<WaveformPtr>& waveforms) { usedWaveforms_ = waveforms; }
  // Gives every used waveform without an index the lowest free one, then fills the holes
  // below the highest index with reserve-only filler waveforms (diagnostic 251 at the limit).
  void assignWaveIndexImplicit();
  // Pads every non-empty used waveform to its minimum length and the play-length granularity.
  void alignWaveformSizes();
  // The bytes each used waveform takes in waveform memory, rounded up to 64 (FIFO play mode).
  // A used waveform not marked for load throws diagnostic 247.
  void assignWaveformAllocationSizes();
  // Places the used waveforms in waveform memory: with the cache-line block allocator
  // when `fifo`, else one after another (behind a wave-table header unless `mapped`).
  void updateWaveforms(bool fifo, bool mapped);
  void allocateWaveforms(bool mapped);
  void allocateWaveformsForFifo();

  // Reads the samples of a CSV waveform on first use.
  void loadWaveform(const WaveformPtr& waveform);

 private:
  WavetableIR(std::unique_ptr<Manager> manager, const DeviceConstants& deviceConstants,
              uint32_t baseAddress, uint64_t cacheSize, const std::string& cacheFolder,
              std::weak_ptr<CancelCallback> cancel);

  WaveformPtr makeFiller();
  // Checks a used waveform that is about to be placed or sized: marked for load (diagnostic
  // 247), and its samples read.
  void prepareForPlacement(const WaveformPtr& waveform);
  // Positions into usedWaveforms_ in the given order.
  std::vector<std::size_t> usedOrder(WaveOrder order) const;
  // Throws when waveform memory up to `end` (exclusive) would pass the end of the
  // target's memory or of the address space.
  void checkMemoryEnd(uint64_t end) const;
  // Moves the sequentially placed waveforms behind the header and reserves wave-cache
  // lines for their first lines.
  void reservePreloadLines(uint32_t header);

  const DeviceConstants& deviceConstants_;
  uint32_t baseAddress_;
  uint32_t nextSegmentAddress_;
  uint32_t firstWaveformOffset_;
  CsvParser csvParser_;
  std::unique_ptr<Manager> manager_;
  WaveIndexTracker indexTracker_;
  std::vector<WaveformPtr> usedWaveforms_;
  std::weak_ptr<CancelCallback> cancel_;
};

}  // namespace vexil
