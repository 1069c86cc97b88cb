/*
 * Checks the vector sample encoder against the word-by-word reference functions. A fixed list of
 * edge-case samples is encoded for every word form, several sample counts, several marker counts
 * and every vector-unit choice. The expected bytes are built from the reference word of each
 * sample, low byte first. One guard byte past the end catches writes beyond the output.
 */
#include "waves/SampleEncoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "waves/WaveUtil.hpp"

namespace vexil {
namespace {

using encoding::VectorUnits;
using encoding::WordForm;

// Samples that probe every step of the encoding: NaNs, infinities, signed
// zeros, the limits and just beyond, values that scale to halves and just
// below and above them, and plain values in between.
std::vector<double> trickySamples() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> samples{std::nan(""),
                              -std::nan(""),
                              inf,
                              -inf,
                              0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              std::nextafter(1.0, 2.0),
                              std::nextafter(-1.0, -2.0),
                              1e300,
                              -1e300,
                              std::numeric_limits<double>::denorm_min(),
                              -5e-324};
  // For each scale the loop below walks across the range and builds values that land on a rounding
  // tie once scaled, and the doubles on either side of that tie.
  for (double scale : {8191.0, 16383.0, 32767.0}) {
    // With scale 8191 the first step has half = -8190.5; round gives -8191 and adding 0.5 gives
    // -8190.5, a tie again, which the six values below then probe from both sides and with both
    // signs.
    for (double half = -scale + 0.5; half < scale; half += scale / 37.0) {
      const double at = std::round(half) + 0.5;
      for (double value : {at, std::nextafter(at, 0.0), std::nextafter(at, 1e9), -at,
                           std::nextafter(-at, 0.0), std::nextafter(-at, -1e9)}) {
        samples.push_back(value / scale);
      }
    }
    // The largest double below one half, scaled down, probes a value that must not round up.
    samples.push_back(0.49999999999999994 / scale);
    samples.push_back(-0.49999999999999994 / scale);
  }
  // Fixed seeds keep the samples and markers the same on every run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> plain(-1.1, 1.1);
  for (int i = 0; i < 5000; ++i) samples.push_back(plain(random));
  return samples;
}

uint16_t referenceWord(WordForm form, double sample, uint8_t marker) {
  switch (form) {
    case WordForm::TwoMarkers: return util::wave::double2awg(sample, marker);
    case WordForm::OneMarker: return util::wave::double2awg1m(sample, marker);
    case WordForm::NoMarkers: return util::wave::double2awg16(sample);
  }
  // Only reached for a form value outside the three listed cases.
  return 0;
}

// The vector paths make exactly the words of the word-by-word definition, at
// every length (tails of fewer than eight included) and with marker bytes
// that end before the samples do.
TEST(SampleEncoderTest, EveryVectorPathMakesTheWordsOfTheDefinition) {
  const std::vector<double> samples = trickySamples();
  std::vector<uint8_t> markers(samples.size());
  std::mt19937 random(3);
  for (uint8_t& marker : markers) marker = static_cast<uint8_t>(random());
  for (WordForm form : {WordForm::TwoMarkers, WordForm::OneMarker, WordForm::NoMarkers}) {
    // Zero, one and seven exercise tails shorter than eight, eight exactly one full group, and
    // thirteen a group plus a tail.
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8},
                              std::size_t{13}, samples.size()}) {
      // For counts 0 and 1, count / 2 + 3 is larger than count, so marker bytes beyond the samples
      // must be ignored.
      for (std::size_t markerCount : {count, count / 2 + 3, std::size_t{0}}) {
        std::vector<uint8_t> expected(2 * count);
        for (std::size_t k = 0; k < count; ++k) {
          // Samples at or past markerCount are encoded with a zero marker.
          const uint16_t word = referenceWord(form, samples[k], k < markerCount ? markers[k] : 0);
          expected[2 * k] = static_cast<uint8_t>(word);
          expected[2 * k + 1] = static_cast<uint8_t>(word >> 8);
        }
        for (VectorUnits units : {VectorUnits::Widest, VectorUnits::Narrowest, VectorUnits::None}) {
          // Filled with 0xA5 so that any byte left unwritten, or written past the end, shows up.
          std::vector<uint8_t> out(2 * count + 1, 0xA5);
          encoding::encodeWords(form, samples.data(), count, markers.data(), markerCount,
                                out.data(), units);
          EXPECT_EQ(out.back(), 0xA5) << "wrote past the end";
          out.pop_back();
          ASSERT_EQ(out, expected)
              << "form " << static_cast<int>(form) << ", " << count << " samples, " << markerCount
              << " markers, units " << static_cast<int>(units);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vexil
