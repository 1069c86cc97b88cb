#include "waves/GeneratedWaveIndex.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "waves/Waveform.hpp"

namespace vexil {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Doubles of this magnitude and more are equal only when they are the same
// double (their spacing exceeds 2^-52), so they are keyed exactly; smaller
// ones by their cell of 2^-36 (the cell count fits 38 bits, so the cell is
// found with an error far below the border margin).
constexpr double kExactFrom = 4.0;
constexpr double kCellsPerUnit = 68719476736.0;  // 2^36
// A value this close to a cell border (in cells) may equal one across it: two
// equal doubles lie less than 2^-16 cells apart, and finding the cell adds at
// most 2^-16 more.
constexpr double kBorderMargin = 1.0 / 4096;
// A call with more arguments near a cell border than this is looked up by a scan.
constexpr std::size_t kMostBorderArguments = 6;

std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  // One round of a 64-bit finaliser over the running hash and the next word.
  std::uint64_t x = hash ^ (value + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2));
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// The key of one argument value; `neighbour` is set when a value across a cell
// border may compare equal to it.
struct ArgumentKey {
  std::uint64_t word = 0;
  bool hasNeighbour = false;
  std::uint64_t neighbour = 0;
  // False for a value that equals nothing (a NaN or an infinity).
  bool comparable = true;
};

ArgumentKey doubleKey(double value) {
  if (!std::isfinite(value)) return {0, false, 0, false};
  if (std::fabs(value) >= kExactFrom) return {std::bit_cast<std::uint64_t>(value)};
  const double scaled = value * kCellsPerUnit + 0.5;
  const double cell = std::floor(scaled);
  const double within = scaled - cell;
  const auto word = static_cast<std::uint64_t>(static_cast<std::int64_t>(cell));
  if (within < kBorderMargin) return {word, true, word - 1};
  if (within > 1.0 - kBorderMargin) return {word, true, word + 1};
  return {word};
}

ArgumentKey keyOf(const Value& value) {
  switch (value.valueType) {
    case Value::Int: return {static_cast<std::uint32_t>(std::get<std::int32_t>(value.content))};
    case Value::Bool: return {std::get<bool>(value.content) ? 1u : 0u};
    case Value::Double: return doubleKey(std::get<double>(value.content));
    case Value::String: return {std::hash<std::string>{}(std::get<std::string>(value.content))};
    default: return {};
  }
}

// The hashes under which a waveform made by `functionName` from values equal to
// `args` may be filed: one per choice of cell for the arguments near a border.
// Empty when no waveform can match; nullopt-like `tooMany` when there are more
// choices than are worth looking up.
struct Probes {
  std::vector<std::uint64_t> hashes;
  bool tooMany = false;
};

Probes probesFor(const std::string& functionName, const std::vector<Value>& args,
                 bool withNeighbours) {
  Probes probes;
  probes.hashes.push_back(mix(std::hash<std::string>{}(functionName), args.size()));
  std::size_t borderArguments = 0;
  for (const Value& arg : args) {
    const ArgumentKey key = keyOf(arg);
    if (!key.comparable) return {};
    const auto type = static_cast<std::uint64_t>(arg.valueType);
    const bool both = withNeighbours && key.hasNeighbour;
    if (both && ++borderArguments > kMostBorderArguments) return {{}, true};
    const std::size_t count = probes.hashes.size();
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint64_t typed = mix(probes.hashes[k], type);
      probes.hashes[k] = mix(typed, key.word);
      if (both) probes.hashes.push_back(mix(typed, key.neighbour));
    }
  }
  return probes;
}

bool matches(const WaveformFront& waveform, const std::string& functionName,
             const std::vector<Value>& args) {
  return waveform.type == Waveform::Type::Gen && waveform.genFunc == functionName &&
         waveform.args.size() == args.size() &&
         std::equal(args.begin(), args.end(), waveform.args.begin());
}

}  // namespace

void GeneratedWaveIndex::add(const Waveforms& waveforms, std::size_t position) {
  const WaveformFront& waveform = *waveforms[position];
  if (waveform.type != Waveform::Type::Gen) return;
  const Probes own = probesFor(waveform.genFunc, waveform.args, false);
  // A waveform made from a NaN or an infinity equals no call: nothing to file.
  if (own.hashes.empty()) return;
  buckets_[own.hashes.front()].push_back(position);
}

std::size_t GeneratedWaveIndex::firstMatch(Bucket& bucket, const Waveforms& waveforms,
                                           const std::string& functionName,
                                           const std::vector<Value>& args) const {
  std::size_t kept = 0;
  std::size_t visited = 0;
  std::size_t found = kNone;
  while (visited < bucket.size() && found == kNone) {
    const std::size_t position = bucket[visited++];
    const WaveformFront& waveform = *waveforms[position];
    if (waveform.modified) continue;
    bucket[kept++] = position;
    if (matches(waveform, functionName, args)) found = position;
  }
  bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(kept),
               bucket.begin() + static_cast<std::ptrdiff_t>(visited));
  return found;
}

std::size_t GeneratedWaveIndex::scanAll(const Waveforms& waveforms,
                                        const std::string& functionName,
                                        const std::vector<Value>& args) const {
  for (std::size_t position = 0; position < waveforms.size(); ++position) {
    const WaveformFront& waveform = *waveforms[position];
    if (!waveform.modified && matches(waveform, functionName, args)) return position;
  }
  return kNone;
}

std::shared_ptr<WaveformFront> GeneratedWaveIndex::find(const Waveforms& waveforms,
                                                        const std::string& functionName,
                                                        const std::vector<Value>& args) {
  const Probes probes = probesFor(functionName, args, true);
  std::size_t first = kNone;
  if (probes.tooMany) {
    first = scanAll(waveforms, functionName, args);
  } else {
    for (std::uint64_t hash : probes.hashes) {
      const auto bucket = buckets_.find(hash);
      if (bucket == buckets_.end()) continue;
      first = std::min(first, firstMatch(bucket->second, waveforms, functionName, args));
    }
  }
  return first == kNone ? nullptr : waveforms[first];
}

}  // namespace vexil
