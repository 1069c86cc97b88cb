#include "waves/SampleEncoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "foundation/ParallelSlices.hpp"
#include "waves/WaveUtil.hpp"

namespace vexil::encoding {

namespace {

// Words are made in blocks on the stack, where the encoder loop has plain
// 16-bit stores the compiler turns into vector code, and copied out as bytes.
constexpr std::size_t kBlockWords = 2048;

template <int Scale, int MarkerBits>
void encodeBlock(const double* samples, const uint8_t* markers, std::size_t count,
                 uint16_t* words) {
  for (std::size_t k = 0; k < count; ++k) {
    words[k] = util::wave::detail::encode<Scale, MarkerBits>(samples[k], markers[k]);
  }
}

template <int Scale>
void encodeBlockWithoutMarkers(const double* samples, std::size_t count, uint16_t* words) {
  for (std::size_t k = 0; k < count; ++k) {
    words[k] = util::wave::detail::encode<Scale, 0>(samples[k], 0);
  }
}

void storeLittleEndian(uint16_t* words, std::size_t count, uint8_t* out) {
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t k = 0; k < count; ++k) {
      words[k] = static_cast<uint16_t>((words[k] >> 8) | (words[k] << 8));
    }
  }
  std::memcpy(out, words, count * sizeof(uint16_t));
}

// Samples [first, last): those with a marker byte, then those past the marker bytes.
template <int Scale, int MarkerBits>
void encodeRange(const double* samples, const uint8_t* markers, std::size_t markerCount,
                 std::size_t first, std::size_t last, uint8_t* out) {
  static constexpr uint8_t kNoMarkers[kBlockWords] = {};
  uint16_t words[kBlockWords];
  for (std::size_t start = first; start < last; start += kBlockWords) {
    const std::size_t count = std::min(kBlockWords, last - start);
    if constexpr (MarkerBits == 0) {
      encodeBlockWithoutMarkers<Scale>(samples + start, count, words);
    } else {
      const std::size_t marked = start < markerCount ? std::min(count, markerCount - start) : 0;
      encodeBlock<Scale, MarkerBits>(samples + start, markers + start, marked, words);
      encodeBlock<Scale, MarkerBits>(samples + start + marked, kNoMarkers, count - marked,
                                     words + marked);
    }
    storeLittleEndian(words, count, out + 2 * start);
  }
}

template <int Scale, int MarkerBits>
void encodeAll(const double* samples, std::size_t count, const uint8_t* markers,
               std::size_t markerCount, uint8_t* out) {
  parallel::forSlices(count, parallel::kCheapSlice, [&](std::size_t first, std::size_t last) {
    encodeRange<Scale, MarkerBits>(samples, markers, markerCount, first, last, out);
  });
}

}  // namespace

void encodeWords(WordForm form, const double* samples, std::size_t count, const uint8_t* markers,
                 std::size_t markerCount, uint8_t* out) {
  markerCount = std::min(markerCount, count);
  switch (form) {
    case WordForm::TwoMarkers: encodeAll<8191, 2>(samples, count, markers, markerCount, out); break;
    case WordForm::OneMarker: encodeAll<16383, 1>(samples, count, markers, markerCount, out); break;
    case WordForm::NoMarkers: encodeAll<32767, 0>(samples, count, markers, markerCount, out); break;
  }
}

}  // namespace vexil::encoding
