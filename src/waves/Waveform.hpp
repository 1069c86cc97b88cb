#pragma once
// Waveform records: one named waveform of a wave table with its source, its
// samples and what later stages attach to it (played or not, wave index, play
// word, size and address in waveform memory).
//
// `WaveformFront` is the record of the front wave table while the program is
// evaluated; `WaveformIR` the record of the wave table after code generation.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceConstants.hpp"
#include "foundation/Value.hpp"
#include "waves/RawWave.hpp"
#include "device/SampleFormat.hpp"
#include "waves/Signal.hpp"

namespace boost::json {
class value;
}

namespace vexil {

class Waveform {
 public:
  // The source file of a waveform; records copied from one another share it.
  struct File {
    enum class Type : int32_t { Csv = 0, Raw = 1, Gen = 2 };

    File() = default;
    explicit File(std::string filePath) : path(std::move(filePath)) {}

    // Back to the values of a file not yet read, so that the next reader parses it afresh.
    void resetParseResults();
    bool operator==(const File& other) const = default;

    // "csv", "raw", "gen"; anything else throws std::out_of_range.
    static const std::string& typeToStr(Type type);
    static Type typeFromStr(const std::string& text);

    std::string path;
    // 0 plain table, 1 time/value pairs, 2 time column followed by one column per channel.
    int32_t layout = 0;
    // 1: each column is a channel; 0: each line is a channel.
    int32_t channelsInColumns = 1;
    // 1 while the values may be raw sample words; 0 once a decimal value was seen.
    int32_t rawInteger = 1;
    // SHA-1 words of the file's bytes, filled only for the parse cache.
    std::vector<uint32_t> hash;
  };
  using Type = File::Type;

  Waveform(std::string name, Type type, std::string functionArgs, std::shared_ptr<File> file,
           bool load, uint32_t globalAddress, std::string genFunc, int32_t playConfig,
           int32_t waveIndex, int32_t minLengthSamples, uint32_t allocationSize,
           const DeviceConstants& deviceConstants, Signal signal);
  Waveform(const Waveform&) = default;
  // A copy of `source` under a new name; the file record is shared, the samples are
  // shared until one of the two is written.
  Waveform(const std::shared_ptr<const Waveform>& source, std::string newName);
  virtual ~Waveform() = default;
  Waveform& operator=(const Waveform&) = delete;

  // Bytes in one device's waveform memory: the length rounded up to the play-length
  // granularity and at least the minimum play length (0 for an empty waveform),
  // times channels × sample bits / 8, rounded up.
  int32_t getSizePerDevice() const;
  // The same without the 32-bit cut: what limits and allocations must compare.
  uint64_t getSizePerDevice64() const;

  // Records compare by their common fields; device constants and the fields the
  // derived records add take no part.
  bool operator==(const Waveform& other) const;
  bool operator!=(const Waveform& other) const { return !(*this == other); }

  boost::json::value toJson() const;
  static Waveform fromJson(const boost::json::value& value, const DeviceConstants& deviceConstants);

  std::string name;
  Type type;
  // The text of the call that made the waveform; written under "function" in the index.
  std::string functionArgs;
  std::shared_ptr<File> file;
  // Played somewhere.
  bool load = false;
  uint32_t globalAddress = 0;
  // The waveform function that made the waveform.
  std::string genFunc;
  // The encoded play word that goes with the waveform.
  int32_t playConfig = 0;
  // -1 while no wave index is assigned.
  int32_t waveIndex = -1;
  int32_t minLengthSamples = 0;
  uint32_t allocationSize = 0;
  const DeviceConstants& deviceConstants;
  Signal signal;
};

class WaveformFront : public Waveform {
 public:
  // A new record: no file, no samples, no channels, wave index -1, use count 1.
  WaveformFront(std::string name, Type type, const DeviceConstants& deviceConstants);
  // A copy under a new name: use count 1, not modified; `nameNotUnique` and `args` kept.
  WaveformFront(const std::shared_ptr<const WaveformFront>& source, std::string newName);

  // "Name: <name> (CSV|RAW|GEN|UNDEF) <length> samples & <channels> channels"
  std::string toString() const;

  // The places that share this record; an element write must copy a shared record first.
  int32_t useCount = 1;
  // Changed after it was made: never handed out again for an identical call.
  bool modified = false;
  // A file waveform whose name was registered more than once.
  bool nameNotUnique = false;
  // The argument values of the waveform-function call that made the record.
  std::vector<Value> args;
  // A variable named the waveform: its samples are kept (see WavetableFront).
  bool bound = false;
  // The samples were given up while nothing reached them; the front table makes
  // them again from the function and arguments when the waveform is asked for.
  bool samplesReleased = false;
};

class WaveformIR : public Waveform {
 public:
  // A copy under the source's own name. A file record is reset to its unread state
  // (the reset is seen through the source too, which shares it).
  explicit WaveformIR(const std::shared_ptr<const Waveform>& source);

  // The ".waveforms" index entry of the waveform: key/value texts in their fixed order.
  // The sample format does not change the entry.
  std::vector<std::pair<std::string, std::string>> toJsonElement(SampleFormat format) const;

  // A load node serves the waveform.
  bool hasLoad = false;
  // Kept fixed in the wave cache.
  bool fixed = false;
  // Wave-cache lines are reserved for the start of the waveform.
  bool preloaded = false;
  // Alignment of the start address in bytes.
  uint32_t alignment = 0;
};

// "__" + base + "_" + line + "_" + counter.
std::string getUniqueName(const std::string& base, int32_t line, int32_t counter);

// Bytes `channels` × `length` samples take in one device's waveform memory (the
// getSizePerDevice rule, in 64 bits so that no size can wrap).
uint64_t waveformBytesPerDevice(uint64_t channels, uint64_t length,
                                const DeviceConstants& deviceConstants);
// How far the target's waveform memory reaches: the largest program image it accepts.
uint64_t waveformAddressSpaceBytes(const DeviceConstants& deviceConstants);
// What the played waves of one program may take together: the waveform memory, or on
// the targets that play from the wave cache alone, the wave cache.
uint64_t playableWaveformBytes(const DeviceConstants& deviceConstants);
// What all waves one compilation makes may take together (16-bit samples), played or
// not: the playable bytes with room for waves that are made but never played.
uint64_t waveformBudgetBytes(const DeviceConstants& deviceConstants);
// The most bytes one waveform may take: the budget, within the waveform memory.
uint64_t maxWaveformBytes(const DeviceConstants& deviceConstants);
// Throws WavetableException before anything is allocated when the samples cannot fit.
void checkWaveformFitsMemory(uint64_t channels, uint64_t length,
                             const DeviceConstants& deviceConstants);

}  // namespace vexil
