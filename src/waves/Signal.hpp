#pragma once
// The samples of one waveform: doubles interleaved by channel, one marker byte
// per sample, the marker bits each channel uses, the channel count and the
// length in samples per channel. A reserve-only signal stands for `length`
// zero samples per channel without holding them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "waves/CowVector.hpp"
#include "waves/RawWave.hpp"
#include "waves/SampleEncoder.hpp"
#include "device/SampleFormat.hpp"

namespace boost::json {
class value;
}

namespace vexil {

// One byte per channel: the marker bits (bit 0, bit 1) the channel uses.
using MarkerBitsPerChannel = std::vector<uint8_t>;
// The samples and marker bytes of a waveform: up to megabytes each, in the
// compilation's own memory, so that a repeated compilation finds them
// resident; elements are left unset when a buffer grows without a value.
using Samples = OwnedBuffer<double>;
using MarkerBytes = OwnedBuffer<uint8_t>;

class Signal {
 public:
  struct ReserveOnly {};

  // The empty signal of a new waveform record: no samples and no channels.
  Signal() = default;
  Signal(Samples samples, MarkerBytes markers, const MarkerBitsPerChannel& markerBits);
  Signal(Samples samples, uint16_t channels);
  // One channel, no samples yet, room reserved for `capacity` elements.
  explicit Signal(std::size_t capacity);
  // `count` elements (all channels together) of one value and marker byte.
  Signal(std::size_t count, double value, uint8_t marker, uint16_t channels);
  Signal(ReserveOnly, std::size_t length, const MarkerBitsPerChannel& markerBits);
  // No samples yet, room reserved for `length` samples of every channel.
  Signal(std::size_t length, const MarkerBitsPerChannel& markerBits);
  // Everything taken as given, nothing checked (the JSON reader).
  Signal(Samples&& samples, MarkerBytes&& markers, MarkerBitsPerChannel&& markerBits,
         uint16_t channels, bool reserveOnly, std::size_t length);

  void append(double value, uint8_t markerByte);
  // `other` is taken by reference because a reserve-only signal is filled in first.
  void append(Signal& other);
  // Sets the length in samples per channel; a reserve-only signal only changes its length.
  void resizeSamples(std::size_t samplesPerChannel);
  // Gives a reserve-only signal its zero samples and marker bytes (the flag stays set).
  void materializeReserved();

  std::unique_ptr<RawWave> getRawData(SampleFormat format) const;
  // The raw sample words of getRawData, written to `out` instead: encodedBytes() bytes,
  // or the `count` words from word `first` on.
  void encodeInto(SampleFormat format, uint8_t* out) const;
  void encodeInto(SampleFormat format, uint8_t* out, std::size_t first, std::size_t count) const;
  std::size_t encodedBytes() const;

  bool operator==(const Signal& other) const;
  bool operator!=(const Signal& other) const { return !(*this == other); }

  boost::json::value toJson() const;
  static Signal fromJson(const boost::json::value& value);

  // Elements of all channels: channels × length.
  std::size_t elementCount() const { return std::size_t{channels} * length; }

  // Sample i of channel c is element i × channels + c. Read freely; write
  // through `data.mutate()`, which gives this signal its own copy first.
  CowVector<double> data;
  CowVector<uint8_t> marker;
  MarkerBitsPerChannel markerBits;
  uint16_t channels = 0;
  bool reserveOnly = false;
  std::size_t length = 0;

 private:
  void recomputeLength();
  // The one word form of the whole signal in the given sample format.
  encoding::WordForm wordForm(SampleFormat format) const;
};

}  // namespace vexil
