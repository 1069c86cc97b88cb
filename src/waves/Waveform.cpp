/*
 * Implements the waveform records: copying and renaming them, and saving them to JSON and reading
 * them back. It also builds their ".waveforms" index entries. Sizing follows one rule:
 * alignedLength pads a length to what waveform memory holds, waveformBytesPerDevice turns that
 * into bytes, and the per-type limit table bounds it. The bounds stack up: playableWaveformBytes
 * picks the image or the cache, waveformBudgetBytes scales that by a budget factor,
 * maxWaveformBytes clips it to the address space, and checkWaveformFitsMemory compares a waveform
 * against the result.
 */
#include "waves/Waveform.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include <boost/json.hpp>

#include "foundation/ErrorMessages.hpp"
#include "waves/WavetableException.hpp"

namespace vexil {

namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max();

// Length in samples per channel as waveform memory holds it: rounded up to the
// granularity and at least the minimum play length; 0 stays 0. Saturates instead of wrapping.
uint64_t alignedLength(uint64_t length, const DeviceConstants& constants) {
  if (length == 0) return 0;
  // A granularity of 0 counts as 1, which keeps the divisions below from dividing by zero.
  const uint64_t granularity = std::max<uint64_t>(constants.playLengthGranularity, 1);
  // A ceiling division that cannot overflow the way length + granularity - 1 could: length 100
  // with granularity 16 gives 6 + 1 = 7 units.
  const uint64_t units = length / granularity + (length % granularity != 0 ? 1 : 0);
  // Multiplying back would pass 2^64 here, so the largest value stands for "too big" instead.
  if (units > kSaturated / granularity) return kSaturated;
  // The example's 7 units give 112 samples; length 5 gives 16, and with a minimum play length of
  // 32 that becomes 32.
  return std::max<uint64_t>(units * granularity, constants.minPlayLength);
}

// Where each target's waveforms live. Every target's waveform memory reaches as far
// as its largest program image; on the targets that play their waves from the wave
// cache alone (the load planner refuses more), the played waves of a program must
// fit the cache together.
struct WaveformMemoryLimit {
  AwgDeviceType type;
  uint64_t imageBytes;
  bool playedFromCache;
};
// Sizes travel as signed 32-bit byte counts, so no target gets more than that (64-aligned).
constexpr uint64_t kLargestSize = 0x7FFFFFC0;
// Device types not listed here get the fallback in memoryLimitOf: the largest size, and not played
// from the cache.
constexpr WaveformMemoryLimit kWaveformMemoryLimits[] = {
    {AwgDeviceType::RASKKA, 0x10000000, false},   {AwgDeviceType::RASKTE, 0x10000000, false},
    {AwgDeviceType::VANTOR, kLargestSize, false}, {AwgDeviceType::KELMTE, kLargestSize, false},
    {AwgDeviceType::KELMDI, kLargestSize, true},  {AwgDeviceType::KELMFO, kLargestSize, true},
};

// Room for the waves a program makes but never plays (the operands of wave arithmetic,
// longer waves that pieces are cut from), as a multiple of what the played waves may
// take: half as much again where that is a whole image, sixteen times where it is the
// small wave cache.
struct BudgetFactor {
  uint64_t numerator;
  uint64_t denominator;
};
// Three halves of the image: 0x10000000 bytes of image give a budget of 0x18000000.
constexpr BudgetFactor kImageBudget{3, 2};
// Sixteen times the cache, because the cache is small next to the image.
constexpr BudgetFactor kCacheBudget{16, 1};

const WaveformMemoryLimit& memoryLimitOf(const DeviceConstants& deviceConstants) {
  static constexpr WaveformMemoryLimit kOther{AwgDeviceType::None, kLargestSize, false};
  for (const auto& limit : kWaveformMemoryLimits) {
    if (limit.type == deviceConstants.type) return limit;
  }
  return kOther;
}

// The file types and their names in saved records, read both ways.
struct TypeName {
  Waveform::Type type;
  std::string name;
};

const std::array<TypeName, 3>& typeNames() {
  static const std::array<TypeName, 3> names{{
      {Waveform::Type::Csv, "csv"},
      {Waveform::Type::Raw, "raw"},
      {Waveform::Type::Gen, "gen"},
  }};
  return names;
}

template <typename Matches>
const TypeName& findTypeName(Matches matches) {
  const auto& names = typeNames();
  const auto found = std::find_if(names.begin(), names.end(), matches);
  // Both lookups raise std::out_of_range for a type or name that is not in the table.
  if (found == names.end()) throw std::out_of_range("unordered_map::at: key not found");
  return *found;
}

// Marker bits in use on any channel, as the count of significant bits (0, 1 or 2).
int32_t markerBitWidth(const Signal& signal) {
  uint8_t used = 0;
  // Only channels that have a marker entry are looked at, so a shorter markerBits vector never
  // gets indexed past its end.
  const std::size_t channels = std::min<std::size_t>(signal.channels, signal.markerBits.size());
  for (std::size_t c = 0; c < channels; ++c) used |= signal.markerBits[c] & 3;
  // Only bit 0 in use gives width 1; bit 1 alone, or both bits, gives width 2, because bit 1 needs
  // two significant bits.
  return used == 0 ? 0 : (used == 1 ? 1 : 2);
}

}  // namespace

// The path stays as it is; only what a parser found out is cleared.
void Waveform::File::resetParseResults() {
  hash.clear();
  layout = 0;
  channelsInColumns = 1;
  rawInteger = 1;
}

const std::string& Waveform::File::typeToStr(Type type) {
  return findTypeName([type](const TypeName& entry) { return entry.type == type; }).name;
}

Waveform::Type Waveform::File::typeFromStr(const std::string& text) {
  return findTypeName([&text](const TypeName& entry) { return entry.name == text; }).type;
}

Waveform::Waveform(std::string name_, Type type_, std::string functionArgs_,
                   std::shared_ptr<File> file_, bool load_, uint32_t globalAddress_,
                   std::string genFunc_, int32_t playConfig_, int32_t waveIndex_,
                   int32_t minLengthSamples_, uint32_t allocationSize_,
                   const DeviceConstants& deviceConstants_, Signal signal_)
    : name(std::move(name_)),
      type(type_),
      functionArgs(std::move(functionArgs_)),
      file(std::move(file_)),
      load(load_),
      globalAddress(globalAddress_),
      genFunc(std::move(genFunc_)),
      playConfig(playConfig_),
      waveIndex(waveIndex_),
      minLengthSamples(minLengthSamples_),
      allocationSize(allocationSize_),
      deviceConstants(deviceConstants_),
      signal(std::move(signal_)) {}

// The shared_ptr member is copied, so the new record and the source point at the same File.
Waveform::Waveform(const std::shared_ptr<const Waveform>& source, std::string newName)
    : Waveform(*source) {
  name = std::move(newName);
}

int32_t Waveform::getSizePerDevice() const {
  // The length is cut to 32 bits before sizing, and the byte count is then cut to int32;
  // getSizePerDevice64 does neither.
  const uint64_t bytes = waveformBytesPerDevice(
      signal.channels, static_cast<uint32_t>(signal.length), deviceConstants);
  return static_cast<int32_t>(bytes);
}

uint64_t Waveform::getSizePerDevice64() const {
  return waveformBytesPerDevice(signal.channels, signal.length, deviceConstants);
}

bool Waveform::operator==(const Waveform& other) const {
  // Files compare by content when both records have one; a record without a file equals only
  // another record without a file.
  const bool filesEqual = (!file && !other.file) || (file && other.file && *file == *other.file);
  return name == other.name && type == other.type && functionArgs == other.functionArgs &&
         filesEqual && load == other.load && globalAddress == other.globalAddress &&
         genFunc == other.genFunc && playConfig == other.playConfig &&
         waveIndex == other.waveIndex && minLengthSamples == other.minLengthSamples &&
         allocationSize == other.allocationSize && signal == other.signal;
}

boost::json::value Waveform::toJson() const {
  boost::json::object object;
  object["name"] = name;
  object["type"] = File::typeToStr(type);
  object["functionArgs"] = functionArgs;
  // A missing file is saved as an empty name, and fromJson reads an empty name back as no file.
  object["fileName"] = file ? file->path : std::string();
  object["load"] = load;
  object["globalAddress"] = globalAddress;
  object["genFunc"] = genFunc;
  object["waveIndex"] = waveIndex;
  object["minLengthSamples"] = minLengthSamples;
  object["allocationSize"] = allocationSize;
  object["signal"] = signal.toJson();
  object["playConfig"] = playConfig;
  return object;
}

Waveform Waveform::fromJson(const boost::json::value& value,
                            const DeviceConstants& deviceConstants) {
  const auto& object = value.as_object();
  // at() and the as_ accessors throw when a key is missing or holds the wrong kind of JSON value,
  // so an incomplete record never yields a waveform.
  auto text = [&](const char* key) { return std::string(object.at(key).as_string()); };
  // Addresses accept any number that is exactly a non-negative 64-bit integer; 32 bits are kept.
  auto address = [&](const char* key) {
    // The cast keeps only the low 32 bits of the 64-bit number.
    return static_cast<uint32_t>(object.at(key).to_number<uint64_t>());
  };
  // Only a JSON integer is accepted (as_int64), and the cast keeps its low 32 bits.
  auto integer = [&](const char* key) { return static_cast<int32_t>(object.at(key).as_int64()); };

  std::string name = text("name");
  Type type = File::typeFromStr(text("type"));
  std::string functionArgs = text("functionArgs");
  std::string fileName = text("fileName");
  std::string genFunc = text("genFunc");
  bool load = object.at("load").as_bool();
  uint32_t globalAddress = address("globalAddress");
  uint32_t allocationSize = address("allocationSize");
  int32_t playConfig = integer("playConfig");
  int32_t waveIndex = integer("waveIndex");
  int32_t minLengthSamples = integer("minLengthSamples");
  Signal signal = Signal::fromJson(object.at("signal"));
  // The restored file record carries only its path; its parse fields keep their defaults, as if
  // the file had not been read yet.
  auto file = fileName.empty() ? nullptr : std::make_shared<File>(fileName);
  return Waveform(std::move(name), type, std::move(functionArgs), std::move(file), load,
                  globalAddress, std::move(genFunc), playConfig, waveIndex, minLengthSamples,
                  allocationSize, deviceConstants, std::move(signal));
}

// No function text, no file, not loaded, address 0, play word 0, wave index -1, allocation size 0,
// empty signal; the minimum length starts at the device's minimum play length.
WaveformFront::WaveformFront(std::string name_, Type type_, const DeviceConstants& deviceConstants_)
    : Waveform(std::move(name_), type_, {}, nullptr, false, 0, {}, 0, -1,
               static_cast<int32_t>(deviceConstants_.minPlayLength), 0, deviceConstants_,
               Signal()) {}

WaveformFront::WaveformFront(const std::shared_ptr<const WaveformFront>& source,
                             std::string newName)
    : Waveform(source, std::move(newName)),
      nameNotUnique(source->nameNotUnique),
      args(source->args) {}

std::string WaveformFront::toString() const {
  static const char* const kTypeNames[] = {"CSV", "RAW", "GEN"};
  const auto typeValue = static_cast<int32_t>(type);
  // Enum values outside 0..2 print as UNDEF, so the table is never indexed out of range.
  const char* typeName = (typeValue >= 0 && typeValue <= 2) ? kTypeNames[typeValue] : "UNDEF";
  return "Name: " + name + " (" + typeName + ") " + std::to_string(signal.length) + " samples & " +
         std::to_string(signal.channels) + " channels";
}

WaveformIR::WaveformIR(const std::shared_ptr<const Waveform>& source)
    : Waveform(*source), alignment(source->deviceConstants.waveformAlignment) {
  // The reset goes through the shared File, so the source's file record is reset too.
  if (file) file->resetParseResults();
}

std::vector<std::pair<std::string, std::string>> WaveformIR::toJsonElement(
    SampleFormat /*format*/) const {
  std::string markerBits;
  // Every channel gets the same width, joined by ';': two channels with only marker bit 0 in use
  // give "1;1".
  const std::string width = std::to_string(markerBitWidth(signal));
  for (uint16_t c = 0; c < signal.channels; ++c) {
    if (c != 0) markerBits += ';';
    markerBits += width;
  }
  return {
      {"name", name},
      {"filename", file ? file->path : std::string()},
      {"function", functionArgs},
      {"channels", std::to_string(signal.channels)},
      {"marker_bits", markerBits},
      {"length", std::to_string(static_cast<int32_t>(signal.length))},
      {"timestamp", "0000000000000000"},
      {"play_config", std::to_string(playConfig)},
  };
}

std::string getUniqueName(const std::string& base, int32_t line, int32_t counter) {
  return "__" + base + "_" + std::to_string(line) + "_" + std::to_string(counter);
}

uint64_t waveformBytesPerDevice(uint64_t channels, uint64_t length,
                                const DeviceConstants& deviceConstants) {
  const uint64_t samples = alignedLength(length, deviceConstants);
  const uint64_t bitsPerSample = channels * deviceConstants.sampleBits;
  // Zero samples, zero channels or zero sample bits all take no memory.
  if (samples == 0 || bitsPerSample == 0) return 0;
  // Past this point samples × bits would overflow, so the size saturates instead.
  if (samples > kSaturated / bitsPerSample) return kSaturated;
  const uint64_t bits = samples * bitsPerSample;
  // Bits are rounded up to whole bytes: 112 samples × 2 channels × 16 bits = 3584 bits = 448
  // bytes.
  return bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

uint64_t waveformAddressSpaceBytes(const DeviceConstants& deviceConstants) {
  return memoryLimitOf(deviceConstants).imageBytes;
}

uint64_t playableWaveformBytes(const DeviceConstants& deviceConstants) {
  const WaveformMemoryLimit& limit = memoryLimitOf(deviceConstants);
  // Cache-played targets are limited by the smaller of the cache and the image.
  return limit.playedFromCache ? std::min<uint64_t>(deviceConstants.cacheSize, limit.imageBytes)
                               : limit.imageBytes;
}

uint64_t waveformBudgetBytes(const DeviceConstants& deviceConstants) {
  const BudgetFactor factor =
      memoryLimitOf(deviceConstants).playedFromCache ? kCacheBudget : kImageBudget;
  // An image target with 0x10000000 bytes gives 0x18000000; a cache target gives 16 times its
  // cache (or its image, if that is smaller).
  return playableWaveformBytes(deviceConstants) * factor.numerator / factor.denominator;
}

uint64_t maxWaveformBytes(const DeviceConstants& deviceConstants) {
  // The budget can pass the address space: for the 0x10000000 image targets, 0x18000000 is clipped
  // back to 0x10000000.
  return std::min(waveformBudgetBytes(deviceConstants), waveformAddressSpaceBytes(deviceConstants));
}

void checkWaveformFitsMemory(uint64_t channels, uint64_t length,
                             const DeviceConstants& deviceConstants) {
  const uint64_t bytes = waveformBytesPerDevice(channels, length, deviceConstants);
  const uint64_t limit = maxWaveformBytes(deviceConstants);
  // Sizes equal to the limit pass. A saturated size always exceeds the limit and throws.
  if (bytes <= limit) return;
  throw WavetableException(ErrorMessages::format(51) + ": " + std::to_string(length) +
                           " samples on " + std::to_string(channels) +
                           " channel(s) need more than the " + std::to_string(limit) +
                           " bytes one waveform may take");
}

}  // namespace vexil
