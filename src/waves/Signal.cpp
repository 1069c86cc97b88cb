/*
 * Builds, extends and compares Signal values, turns them into raw sample words, and writes them to
 * and reads them from JSON. The channel count follows the size of markerBits, and most
 * constructors and both appends recompute length from the element count. Encoding picks one word
 * form for the whole signal and hands samples and marker bytes to encoding::encodeWords; a
 * reserve-only signal encodes as zero words without touching its data.
 */
#include "waves/Signal.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <boost/json.hpp>

#include "waves/SampleEncoder.hpp"

namespace vexil {

namespace {

// The channel count is the markerBits size cut to 16 bits: 65,537 entries give 1 channel.
uint16_t channelCountOf(const MarkerBitsPerChannel& markerBits) {
  return static_cast<uint16_t>(markerBits.size() % 65536);
}

// The marker bits used on any channel decide the single word form of a Monder waveform.
uint8_t usedMarkerBits(const MarkerBitsPerChannel& markerBits) {
  // Only bits 0 and 1 count: channels using {1, 2} give 3, hence the two-marker form.
  uint8_t used = 0;
  for (std::size_t c = 0; c < channelCountOf(markerBits); ++c) used |= markerBits[c] & 3;
  return used;
}

// Absolute plus relative tolerance: for b = 1000 a gap up to 1.001e-9 matches, near zero up to
// 1e-12. A NaN never matches.
bool samplesMatch(double a, double b) { return std::abs(a - b) <= std::abs(b) * 1e-12 + 1e-12; }

}  // namespace

Signal::Signal(Samples samples, MarkerBytes markers, const MarkerBitsPerChannel& bits)
    : data(std::move(samples)),
      marker(std::move(markers)),
      markerBits(bits),
      channels(channelCountOf(bits)) {
  recomputeLength();
}

// Marker bytes start zero, one per element, and marker bits zero, one per channel; with no
// channels the length is 0.
Signal::Signal(Samples samples, uint16_t channelCount)
    : marker(samples.size(), 0), markerBits(channelCount, 0), channels(channelCount) {
  data.assign(std::move(samples));
  recomputeLength();
}

// The length starts at the capacity even though no samples are held; the first append recomputes
// it from the samples.
Signal::Signal(std::size_t capacity) : markerBits(1, 0), channels(1), length(capacity) {
  data.mutate().reserve(capacity);
  marker.mutate().reserve(capacity);
}

// Each channel's marker bits are set to the whole marker byte, not masked to bits 0 and 1.
Signal::Signal(std::size_t count, double value, uint8_t markerByte, uint16_t channelCount)
    : data(count, value),
      marker(count, markerByte),
      markerBits(channelCount, markerByte),
      channels(channelCount) {
  recomputeLength();
}

// Holds no data or marker bytes; elementCount() still gives channels × length.
Signal::Signal(ReserveOnly, std::size_t samplesPerChannel, const MarkerBitsPerChannel& bits)
    : markerBits(bits),
      channels(channelCountOf(bits)),
      reserveOnly(true),
      length(samplesPerChannel) {}

Signal::Signal(std::size_t samplesPerChannel, const MarkerBitsPerChannel& bits)
    : markerBits(bits), channels(channelCountOf(bits)), length(samplesPerChannel) {
  data.mutate().reserve(samplesPerChannel * channels);
  marker.mutate().reserve(samplesPerChannel * channels);
}

Signal::Signal(Samples&& samples, MarkerBytes&& markers, MarkerBitsPerChannel&& bits,
               uint16_t channelCount, bool reserve, std::size_t samplesPerChannel)
    : data(std::move(samples)),
      marker(std::move(markers)),
      markerBits(std::move(bits)),
      channels(channelCount),
      reserveOnly(reserve),
      length(samplesPerChannel) {}

// Integer division drops a trailing partial frame: 7 elements on 2 channels give length 3.
void Signal::recomputeLength() { length = channels == 0 ? 0 : data.size() / channels; }

void Signal::append(double value, uint8_t markerByte) {
  const std::size_t position = data.size();
  data.mutate().push_back(value);
  marker.mutate().push_back(markerByte);
  const uint16_t bitBytes = channelCountOf(markerBits);
  // The element position modulo the channel count is its channel: on 2 channels, position 5 is
  // channel 1. Without markerBits entries nothing is recorded.
  if (bitBytes != 0) markerBits[position % bitBytes] |= markerByte;
  recomputeLength();
}

void Signal::append(Signal& other) {
  if (other.length == 0) return;
  if (&other == this) {
    Signal copy = other;  // a vector cannot insert a range of itself
    append(copy);
    return;
  }
  // Gives `other` its zero elements first, so the inserted ranges hold elementCount() elements.
  if (other.reserveOnly) other.materializeReserved();
  auto& samples = data.mutate();
  auto& markers = marker.mutate();
  samples.insert(samples.end(), other.data.begin(), other.data.end());
  markers.insert(markers.end(), other.marker.begin(), other.marker.end());
  // Marker bits merge only for channels present in both signals and below this signal's channel
  // count.
  const std::size_t common = std::min(markerBits.size(), other.markerBits.size());
  for (std::size_t c = 0; c < std::min<std::size_t>(channels, common); ++c) {
    markerBits[c] |= other.markerBits[c];
  }
  recomputeLength();
}

// Grows or cuts both buffers to channels × length, padding with zeros.
void Signal::materializeReserved() {
  const std::size_t count = elementCount();
  data.resize(count, 0.0);
  marker.resize(count, 0);
}

void Signal::resizeSamples(std::size_t samplesPerChannel) {
  if (!reserveOnly) {
    const std::size_t count = samplesPerChannel * channels;
    data.resize(count, 0.0);
    marker.resize(count, 0);
  }
  length = samplesPerChannel;
}

// The Tarvik format always uses two marker bits; Monder16 takes the form its used bits need.
encoding::WordForm Signal::wordForm(SampleFormat format) const {
  if (format != SampleFormat::Monder16) return encoding::WordForm::TwoMarkers;
  switch (usedMarkerBits(markerBits)) {
    case 0: return encoding::WordForm::NoMarkers;
    case 1: return encoding::WordForm::OneMarker;
    default: return encoding::WordForm::TwoMarkers;
  }
}

// Two bytes per element; a reserve-only signal counts the elements it stands for.
std::size_t Signal::encodedBytes() const {
  return (reserveOnly ? elementCount() : data.size()) * sizeof(uint16_t);
}

void Signal::encodeInto(SampleFormat format, uint8_t* out) const {
  encodeInto(format, out, 0, encodedBytes() / sizeof(uint16_t));
}

void Signal::encodeInto(SampleFormat format, uint8_t* out, std::size_t first,
                        std::size_t count) const {
  // Writes `count` zero words at `out` whatever `first` is.
  if (reserveOnly) {
    std::memset(out, 0, count * sizeof(uint16_t));
    return;
  }
  // Marker bytes available from `first` on: with 100 bytes and first 60, 40; with first 120, none,
  // so null is passed.
  const std::size_t markers = marker.size() > first ? marker.size() - first : 0;
  encoding::encodeWords(wordForm(format), data.data() + first, count,
                        markers != 0 ? marker.data() + first : nullptr, markers, out);
}

// The buffer holds one word per sample, and encodeInto writes all of them.
std::unique_ptr<RawWave> Signal::getRawData(SampleFormat format) const {
  if (reserveOnly) return std::make_unique<RawWavePlaceHolder>(encodedBytes());
  auto raw = format == SampleFormat::Monder16
                 ? std::unique_ptr<RawWaveWords>(std::make_unique<RawWaveMonder16>(data.size()))
                 : std::unique_ptr<RawWaveWords>(std::make_unique<RawWaveTarvik>(data.size()));
  encodeInto(format, reinterpret_cast<uint8_t*>(raw->words()));
  return raw;
}

// Samples are compared within samplesMatch's tolerance, everything else exactly.
bool Signal::operator==(const Signal& other) const {
  if (data.size() != other.data.size()) return false;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (!samplesMatch(data[i], other.data[i])) return false;
  }
  return marker == other.marker && markerBits == other.markerBits && channels == other.channels &&
         reserveOnly == other.reserveOnly && length == other.length;
}

boost::json::value Signal::toJson() const {
  boost::json::object object;
  object["length"] = length;
  object["channels"] = channels;
  object["reserveOnly"] = reserveOnly;
  boost::json::array samples;
  boost::json::array markers;
  // A reserve-only signal writes empty data and marker arrays.
  if (!reserveOnly) {
    samples.reserve(data.size());
    for (double v : data) samples.emplace_back(v);
    markers.reserve(marker.size());
    for (uint8_t m : marker) markers.emplace_back(static_cast<uint64_t>(m));
  }
  object["data"] = std::move(samples);
  object["marker"] = std::move(markers);
  boost::json::array bits;
  for (uint8_t b : markerBits) bits.emplace_back(static_cast<uint64_t>(b));
  object["markerBits"] = std::move(bits);
  return object;
}

// to_number throws where a value is not exactly representable; casts cut bytes to 8 bits and the
// channel count to 16, and "channels" is taken as given, not derived from markerBits.
Signal Signal::fromJson(const boost::json::value& value) {
  // Counts and bytes accept any number that is exactly a non-negative integer.
  auto unsignedInteger = [](const boost::json::value& v) { return v.to_number<uint64_t>(); };
  const auto& object = value.as_object();
  const auto& samplesJson = object.at("data").as_array();
  Samples samples;
  samples.reserve(samplesJson.size());
  for (const auto& v : samplesJson) samples.push_back(v.to_number<double>());
  auto readBytes = [&](const boost::json::array& array, auto bytes) {
    bytes.reserve(array.size());
    for (const auto& v : array) bytes.push_back(static_cast<uint8_t>(unsignedInteger(v)));
    return bytes;
  };
  auto markers = readBytes(object.at("marker").as_array(), MarkerBytes());
  auto bits = readBytes(object.at("markerBits").as_array(), MarkerBitsPerChannel());
  auto channelCount = static_cast<uint16_t>(unsignedInteger(object.at("channels")));
  std::size_t samplesPerChannel = unsignedInteger(object.at("length"));
  bool reserve = object.at("reserveOnly").as_bool();
  // The unchecked constructor keeps `length` as read, without recomputing it from the samples.
  return Signal(std::move(samples), std::move(markers), std::move(bits), channelCount, reserve,
                samplesPerChannel);
}

}  // namespace vexil
