/*
 * Checks the generator functions that combine, reshape and filter named waveforms held in the
 * table. Each test puts inputs in with the GeneratorTest helpers wave and reserved and calls a
 * function by name through generate, samples or generator.call. It then compares the result's
 * samples, marker bytes, per-channel marker bits, channel count and frame length. Failures are
 * caught with thrownBy and checked by message and, for value errors, by the one-based argument
 * index. Warnings pile up in the fixture's warnings list across calls within a test, so tests
 * either clear it or count cumulatively.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "WaveformGeneratorTestSupport.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil {
namespace {

using testing::GeneratorTest;
using testing::thrownBy;

// Returns count consecutive values from start, so counting(10, 0) is 0 through 9; where a sample
// sits then shows which input it came from.
Samples counting(std::size_t count, double start) {
  Samples values(count);
  std::iota(values.begin(), values.end(), start);
  return values;
}

using JoinTest = GeneratorTest;

// The lengths add, 10 + 20 = 30, and index 10 is already w2's first sample, so nothing is dropped
// or doubled at the seam.
TEST_F(JoinTest, ConcatenatesInArgumentOrder) {
  wave("w1", counting(10, 0));
  wave("w2", counting(20, 100));
  const Signal& joined = generate("join", {"w1", "w2"});
  EXPECT_EQ(joined.length, 30u);
  EXPECT_EQ(joined.data[9], 9);
  EXPECT_EQ(joined.data[10], 100);
}

// The trailing number is the count of interpolated frames between each pair: going from 9 to 19
// over 5 frames steps by (19 - 9) / 5 = 2, giving 11 up to 19, so the last interpolated frame
// equals the next waveform's first sample.
TEST_F(JoinTest, InterpolationStepsFromLastToFirstSample) {
  wave("w1", counting(10, 0));   // last sample 9
  wave("w2", counting(20, 19));  // first sample 19
  const Signal& joined = generate("join", {"w1", "w2", 5});
  EXPECT_EQ(joined.length, 35u);
  EXPECT_EQ(Samples(joined.data.begin() + 10, joined.data.begin() + 15),
            (Samples{11, 13, 15, 17, 19}));
  EXPECT_EQ(joined.data[15], 19);

  wave("w3", counting(3, 0));
  // Three waveforms get two transitions of 4 frames: 10 + 20 + 3 + 2 × 4 = 41.
  EXPECT_EQ(generate("join", {"w1", "w2", "w3", 4}).length, 33u + 8u);
  // Nothing after the interpolation length is read as a waveform, so the length is 10 + 20 + 4 =
  // 34.
  EXPECT_EQ(generate("join", {"w1", "w2", 4, "not even a waveform"}).length, 34u);
}

// With two channels, the 2 transition frames go from a's last frame (0, 0) to b's first (1, -1),
// giving (0.5, -0.5) and then (1, -1); length counts frames, 1 + 2 + 1 = 4.
TEST_F(JoinTest, TransitionFramesCarryBothMarkers) {
  wave("a", {0.0, 0.0}, 2, {1, 0});
  wave("b", {1.0, -1.0}, 2, {0, 2});
  const Signal& joined = generate("join", {"a", "b", 2});
  EXPECT_EQ(joined.data.get(), (Samples{0, 0, 0.5, -0.5, 1, -1, 1, -1}));
  // Both transition frames carry a's first-channel marker 1 and b's second-channel marker 2
  // together, while the frames of a and b keep their own bytes.
  EXPECT_EQ(joined.marker.get(), (MarkerBytes{1, 0, 1, 2, 1, 2, 0, 2}));
  EXPECT_EQ(joined.markerBits, (MarkerBitsPerChannel{1, 2}));
  EXPECT_EQ(joined.channels, 2);
  EXPECT_EQ(joined.length, 4u);
}

// Two joined placeholders stay a placeholder: only the lengths add, 16 + 8 + 3 = 27, and the
// marker bits combine, 1 and 2 into 3.
TEST_F(JoinTest, ReserveOnlyParts) {
  reserved("r1", 16, 1);
  reserved("r2", 8, 2);
  const Signal& reserve = generate("join", {"r1", "r2", 3});
  EXPECT_TRUE(reserve.reserveOnly);
  EXPECT_EQ(reserve.length, 27u);
  EXPECT_EQ(reserve.markerBits, MarkerBitsPerChannel{3});

  wave("w", {0.5, 0.5});
  // Joining real samples with a placeholder gives real data: the placeholder's 8 frames read as
  // zeros after w's 2, 10 samples in all.
  const Signal& mixed = generate("join", {"w", "r2"});
  EXPECT_FALSE(mixed.reserveOnly);
  EXPECT_EQ(mixed.data.size(), 10u);
  EXPECT_EQ(mixed.data[9], 0.0);
  // The placeholder read as zeros is not filled in the table.
  EXPECT_TRUE(table->getWaveformByName("r2")->signal.data.empty());
}

// An empty side acts as a zero sample to step from or to: 0 to 1 over 2 frames gives 0.5 then 1,
// and 1 to 0 gives 0.5 then 0.
TEST_F(JoinTest, TransitionFromOrToAnEmptyWaveformStartsOrEndsAtZero) {
  wave("empty", {});
  wave("w", {1.0, 1.0});
  EXPECT_EQ(samples("join", {"empty", "w", 2}), (Samples{0.5, 1, 1, 1}));
  EXPECT_EQ(samples("join", {"w", "empty", 2}), (Samples{1, 1, 0.5, 0}));
}

// Each case trips one check: a number before the second waveform, a negative interpolation length,
// a channel count that differs from the first waveform's, an unknown name, and too few arguments.
TEST_F(JoinTest, Refusals) {
  wave("w1", {0.1});
  wave("w2", {0.1, 0.2}, 2);
  // Only one waveform comes before the number, so the waveform count fails even though another
  // waveform follows it.
  auto notWave = thrownBy<WaveformGeneratorException>([&] {
    generator.call("join", {"w1", 5, "w1"});
  });
  EXPECT_STREQ(notWave.what(), "join expects at least 2 waveforms");
  auto negative = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("join", {"w1", "w1", -1});
  });
  EXPECT_STREQ(negative.what(), "argument 3 (interpolation length) of join must be positive");
  EXPECT_EQ(negative.argumentIndex(), 3u);
  auto channels = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("join", {"w1", "w2"});
  });
  EXPECT_STREQ(channels.what(),
               "inconsistent number of channels in waveform join command (waveform w2 has 2, "
               "expected 1)");
  EXPECT_EQ(channels.argumentIndex(), 2u);
  auto unknown = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("join", {"w1", "w9"});
  });
  EXPECT_STREQ(unknown.what(), "tried to 'join' the unknown waveform 'w9'");
  EXPECT_EQ(unknown.argumentIndex(), 2u);
  auto few = thrownBy<WaveformGeneratorException>([&] { generator.call("join", {"w1"}); });
  EXPECT_STREQ(few.what(), "function 'join' expects at least 2 argument(s), 1 arguments given");
}

using ArithmeticTest = GeneratorTest;

// A shorter waveform adds nothing past its end: 0.6 + 0.6 = 1.2, then 0.6 alone; marker bytes are
// ORed, 1 | 2 = 3, and 1.2 is beyond full scale, so warning 84 is raised once.
TEST_F(ArithmeticTest, AddSumsWhatEachWaveformHas) {
  wave("w1", {0.6, 0.6}, 1, {1, 0});
  wave("w2", {0.6}, 1, {2});
  const Signal& sum = generate("add", {"w1", "w2"});
  EXPECT_EQ(sum.data.get(), (Samples{1.2, 0.6}));
  EXPECT_EQ(sum.marker.get(), (MarkerBytes{3, 0}));
  EXPECT_EQ(sum.markerBits, MarkerBitsPerChannel{3});
  EXPECT_EQ(warnings, std::vector<std::string>{ErrorMessages::format(84, "add")});
}

// The running sum goes 0.8, 1.6, 0.8; the 1.6 in between is enough to warn, although the final
// value is in range.
TEST_F(ArithmeticTest, WarnsWhenARunningValueLeavesTheRangeEvenIfItComesBack) {
  wave("up", {0.8});
  wave("down", {-0.8});
  EXPECT_EQ(samples("add", {"up", "up", "down"}), Samples{0.0 + 0.8 + 0.8 - 0.8});
  EXPECT_EQ(warnings.size(), 1u);
}

// A factor that has ended makes the product 0 from there on: 0.25, then 0. Marker bytes multiply
// too: 1 × 2 = 2 where both exist, 0 past w2's end, and against ones, 1 × 1 = 1 and 2 × 2 = 4;
// 0.25 is in range, so nothing warns.
TEST_F(ArithmeticTest, MultiplyZeroesWhereAWaveformEnds) {
  wave("w1", {0.5, 0.5}, 1, {1, 2});
  wave("w2", {0.5}, 1, {2});
  wave("ones", {1.0, 1.0}, 1, {1, 2});
  const Signal& product = generate("multiply", {"w1", "w2"});
  EXPECT_EQ(product.data.get(), (Samples{0.25, 0.0}));
  EXPECT_EQ(product.marker.get(), (MarkerBytes{2, 0}));
  EXPECT_EQ(generate("multiply", {"w1", "ones"}).marker.get(), (MarkerBytes{1, 4}));
  EXPECT_TRUE(warnings.empty());
}

// Long waveforms of different lengths (across the chunks and slices the
// result is combined in, a reserve-only one among them): every sample is the
// running value of its own definition, to the bit, and a value beyond full
// scale anywhere, at any step, warns once.
TEST_F(ArithmeticTest, LongWaveformsOfDifferentLengthsCombineSampleBySample) {
  // The lengths overlap so that different indices meet different sets of inputs that have ended;
  // the longest, 7001, sets the result length, and the length-3 input ends almost at once.
  const std::vector<std::size_t> lengths{5003, 2048, 7001, 3};
  std::vector<Samples> inputs;
  for (std::size_t w = 0; w < lengths.size(); ++w) {
    Samples values(lengths[w]);
    for (std::size_t j = 0; j < values.size(); ++j) {
      // Each input gets its own frequency, and the third one's amplitude of 1.3 takes values past
      // full scale.
      values[j] = std::sin(0.37 * static_cast<double>(j * (w + 1))) * (w == 2 ? -1.3 : 0.9);
    }
    // A negative zero is planted in each input; the bit-for-bit check below catches any change in
    // the sign of zero.
    values[values.size() / 2] = -0.0;
    inputs.push_back(values);
    wave("w" + std::to_string(w), values);
  }
  // A 4000-frame placeholder among the inputs reads as zeros: it adds nothing, and it zeroes every
  // product, though a negative running product times 0.0 gives -0.0.
  reserved("r", 4000);
  for (const std::string function : {"add", "multiply"}) {
    warnings.clear();
    // The placeholder sits in the middle, so w2 and w3 still act on the value after it.
    const Samples result = samples(function, {"w0", "w1", "r", "w2", "w3"});
    ASSERT_EQ(result.size(), 7001u);
    bool beyond = false;
    for (std::size_t j = 0; j < result.size(); ++j) {
      const bool multiply = function == "multiply";
      double running = 0.0;
      // Reference for one input at index j: past the input's end, add skips it unless it is the
      // first, and multiply, or the first input, sets the value to 0.0; otherwise the first input
      // starts the value as 0.0 + sample or 1.0 × sample, so a -0.0 first sample becomes +0.0
      // under add but stays -0.0 under multiply.
      const auto step = [&](double sample, std::size_t present, bool first) {
        if (j >= present) {
          if (first || multiply) running = 0.0;
          return;
        }
        running = multiply ? (first ? 1.0 : running) * sample : (first ? 0.0 : running) + sample;
        beyond = beyond || std::fabs(running) > 1.0;
      };
      // The index is clamped only to keep the read inside the vector; past the end, step returns
      // before it uses the value.
      step(inputs[0][std::min(j, lengths[0] - 1)], lengths[0], true);
      step(inputs[1][std::min(j, lengths[1] - 1)], lengths[1], false);
      step(0.0, 4000, false);
      step(inputs[2][std::min(j, lengths[2] - 1)], lengths[2], false);
      step(inputs[3][std::min(j, lengths[3] - 1)], lengths[3], false);
      // Comparing bit patterns separates 0.0 from -0.0 and any last-bit rounding difference, so
      // the generator must combine the inputs in the same order as this reference.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(result[j]), std::bit_cast<std::uint64_t>(running))
          << function << " sample " << j;
    }
    // beyond can be set at any step of any sample, yet one warning per call is expected however
    // many samples leave the range.
    EXPECT_EQ(warnings.size(), beyond ? 1u : 0u) << function;
  }
}

// The expected 7 includes bit 4, which appears only in the product bytes.
TEST_F(ArithmeticTest, ProductMarkerBytesJoinTheMarkerBits) {
  // 2 x 2 = 4 sets a bit that neither factor had.
  wave("m1", {0.5, 0.5}, 1, {1, 2});
  wave("m2", {0.5, 0.5}, 1, {1, 2});
  const Signal& product = generate("multiply", {"m1", "m2"});
  EXPECT_EQ(product.marker.get(), (MarkerBytes{1, 4}));
  EXPECT_EQ(product.markerBits, (MarkerBitsPerChannel{7}));
}

// A plain number among the arguments is refused by type, and a channel mismatch names argument 2;
// two placeholders added stay a placeholder of the same length, 5.
TEST_F(ArithmeticTest, ArgumentsMustBeWaveformsOfOneChannelCount) {
  wave("w1", {0.5});
  wave("stereo", {0.5, 0.5}, 2);
  for (const char* function : {"add", "multiply"}) {
    auto number = thrownBy<WaveformGeneratorException>([&] {
      generator.call(function, {"w1", 3});
    });
    EXPECT_EQ(std::string(number.what()), "function '" + std::string(function) +
                                              "' expects just waveforms (string or wave) as "
                                              "arguments");
    auto channels = thrownBy<WaveformGeneratorValueException>([&] {
      generator.call(function, {"w1", "stereo"});
    });
    EXPECT_EQ(channels.argumentIndex(), 2u);
  }
  reserved("r", 5);
  const Signal& reserve = generate("add", {"r", "r"});
  EXPECT_TRUE(reserve.reserveOnly);
  EXPECT_EQ(reserve.length, 5u);
}

// 0.75 × 2 = 1.5 is beyond full scale, so warning 84 fires; markers pass through unchanged, and
// the input stored in the table keeps its samples.
TEST_F(ArithmeticTest, ScaleMultipliesEverySample) {
  wave("w", {0.25, 0.75}, 1, {1, 0});
  const Signal& scaled = generate("scale", {"w", 2});
  EXPECT_EQ(scaled.data.get(), (Samples{0.5, 1.5}));
  EXPECT_EQ(scaled.marker.get(), (MarkerBytes{1, 0}));
  EXPECT_EQ(warnings, std::vector<std::string>{ErrorMessages::format(84, "scale")});
  EXPECT_EQ(table->getWaveformByName("w")->signal.data.get(), (Samples{0.25, 0.75}));

  auto unknown = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("scale", {"v", 2});
  });
  EXPECT_STREQ(unknown.what(), "tried to 'scale' the unknown waveform 'v'");
  EXPECT_EQ(unknown.argumentIndex(), 1u);
}

using MergeTest = GeneratorTest;

// Interleave takes frame 0 of each waveform, then frame 1, and so on, into a single channel of 4
// samples; inputs of equal length raise no warning.
TEST_F(MergeTest, InterleaveFlattensMergedFrames) {
  wave("a", {1, 2});
  wave("b", {3, 4});
  wave("short", {3});
  const Signal& both = generate("interleave", {"a", "b"});
  EXPECT_EQ(both.data.get(), (Samples{1, 3, 2, 4}));
  EXPECT_EQ(both.channels, 1);
  EXPECT_EQ(both.length, 4u);
  EXPECT_TRUE(warnings.empty());

  // The shorter input is padded with a zero, which raises warning 231; a trailing 4 sets the
  // length each input is padded to, so two inputs give 8 samples and one more warning, 2 in all.
  EXPECT_EQ(samples("interleave", {"a", "short"}), (Samples{1, 3, 2, 0}));
  EXPECT_EQ(warnings, std::vector<std::string>{errMsg[231]});
  EXPECT_EQ(samples("interleave", {"a", "b", 4}), (Samples{1, 3, 2, 4, 0, 0, 0, 0}));
  EXPECT_EQ(warnings.size(), 2u);
}

// Merge puts each input's channels side by side within every frame, in argument order: frame 0 is
// mono's 1, then stereo's 3 and 4; marker bytes and per-channel marker bits follow the same
// channel order.
TEST_F(MergeTest, MergeConcatenatesChannelsAndMarkerBits) {
  wave("mono", {1, 2}, 1, {1, 0});
  wave("stereo", {3, 4, 5, 6}, 2, {0, 2, 0, 0});
  const Signal merged = generator.merge({"mono", "stereo"});
  EXPECT_EQ(merged.channels, 3);
  EXPECT_EQ(merged.length, 2u);
  EXPECT_EQ(merged.data.get(), (Samples{1, 3, 4, 2, 5, 6}));
  EXPECT_EQ(merged.marker.get(), (MarkerBytes{1, 0, 2, 0, 0, 0}));
  EXPECT_EQ(merged.markerBits, (MarkerBitsPerChannel{1, 0, 2}));
}

// With a trailing integer, the count check wants two waveforms plus the length, 3 arguments; a
// fractional length gets message 82, and merge reports an unknown name under the name interleave.
TEST_F(MergeTest, Refusals) {
  wave("a", {1});
  auto count = thrownBy<WaveformGeneratorException>([&] {
    generator.call("interleave", {"a", 4});
  });
  EXPECT_STREQ(count.what(),
               "function 'interleave' expects at least 3 argument(s), 2 arguments given");
  auto number = thrownBy<WaveformGeneratorException>([&] {
    generator.call("interleave", {"a", 0.5});
  });
  EXPECT_STREQ(number.what(), ErrorMessages::format(82, "interleave").c_str());
  auto unknown = thrownBy<WaveformGeneratorValueException>([&] { generator.merge({"a", "zz"}); });
  EXPECT_STREQ(unknown.what(), "tried to 'interleave' the unknown waveform 'zz'");
  EXPECT_EQ(unknown.argumentIndex(), 2u);
}

// Grow cuts to 3 or pads with zeros to 7, and warns with 231 both times, even when it only cuts.
TEST_F(MergeTest, GrowCutsOrPadsAndAlwaysWarns) {
  wave("w", {1, 2, 3, 4, 5});
  EXPECT_EQ(generator.grow({"w", 3}).data.get(), (Samples{1, 2, 3}));
  const Signal grown = generator.grow({"w", 7});
  EXPECT_EQ(grown.data.get(), (Samples{1, 2, 3, 4, 5, 0, 0}));
  EXPECT_EQ(grown.length, 7u);
  EXPECT_EQ(warnings, (std::vector<std::string>{errMsg[231], errMsg[231]}));

  // A number where the waveform should be gives message 80, a non-integer length gives message 81,
  // and a negative length gives a value error on argument 2.
  EXPECT_STREQ(thrownBy<WaveformGeneratorException>([&] {
                 generator.grow({3, 3});
               }).what(),
               ErrorMessages::format(80, "grow").c_str());
  EXPECT_STREQ(thrownBy<WaveformGeneratorException>([&] {
                 generator.grow({"w", 3.0});
               }).what(),
               ErrorMessages::format(81, "grow").c_str());
  auto negative = thrownBy<WaveformGeneratorValueException>([&] { generator.grow({"w", -1}); });
  EXPECT_EQ(negative.argumentIndex(), 2u);
}

using TransformTest = GeneratorTest;

// Multiplying by a placeholder gives real zero samples that are no longer a placeholder, yet the
// result keeps the placeholder's marker bits; adding one leaves w's samples as they were.
TEST_F(TransformTest, ReserveOnlyInputsReadAsZerosOrStayReserved) {
  reserved("r", 4, 2);
  wave("w", {0.5, 0.5, 0.5, 0.5});
  const Signal& product = generate("multiply", {"w", "r"});
  EXPECT_FALSE(product.reserveOnly);
  EXPECT_EQ(product.data.get(), Samples(4, 0.0));
  EXPECT_EQ(product.markerBits, MarkerBitsPerChannel{2});
  EXPECT_EQ(samples("add", {"w", "r"}), Samples(4, 0.5));

  for (const auto& [function, args] : std::vector<std::pair<std::string, std::vector<Value>>>{
           {"scale", {"r", 3}}, {"flip", {"r"}}, {"circshift", {"r", 1}}}) {
    const Signal& result = generate(function, args);
    EXPECT_TRUE(result.reserveOnly) << function;
    EXPECT_EQ(result.length, 4u) << function;
    EXPECT_EQ(result.markerBits, MarkerBitsPerChannel{2}) << function;
  }
  // Interleaving two 4-frame placeholders gives a single-channel placeholder of 8.
  const Signal& interleaved = generate("interleave", {"r", "r"});
  EXPECT_TRUE(interleaved.reserveOnly);
  EXPECT_EQ(interleaved.length, 8u);
  EXPECT_EQ(interleaved.channels, 1);

  wave("x", {1, 2});
  // As filter input, the placeholder reads as 4 zeros, so the output is 4 zeros.
  EXPECT_EQ(samples("filter", {"x", "x", "r"}), Samples(4, 0.0));
  // Reading the placeholder never fills it in the table.
  EXPECT_TRUE(table->getWaveformByName("r")->signal.data.empty());
}

// Both ends are sample indices, and a larger from reverses the order: 2 to 4 gives 2, 3, 4 and 4
// to 2 gives 4, 3, 2; equal ends give an empty signal with 0 channels.
TEST_F(TransformTest, CutTakesAStretchInEitherDirection) {
  wave("w", counting(10, 0));
  EXPECT_EQ(samples("cut", {"w", 2, 4}), (Samples{2, 3, 4}));
  EXPECT_EQ(samples("cut", {"w", 4, 2}), (Samples{4, 3, 2}));
  const Signal& empty = generate("cut", {"w", 3, 3});
  EXPECT_EQ(empty.length, 0u);
  EXPECT_EQ(empty.channels, 0);

  // An end equal to the length, 10, is already out of range; when from is the end out of range, it
  // is reported under its own index, 2.
  auto to = thrownBy<WaveformGeneratorValueException>([&] { generator.call("cut", {"w", 2, 10}); });
  EXPECT_STREQ(to.what(), "argument 3 (to) of cut is greater than the waveform length");
  EXPECT_EQ(to.argumentIndex(), 3u);
  auto from = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("cut", {"w", 10, 2});
  });
  EXPECT_STREQ(from.what(), "argument 2 (from) of cut is greater than the waveform length");
  EXPECT_EQ(from.argumentIndex(), 2u);

  reserved("r", 100, 2);
  // A placeholder is cut by length alone: from 10 down to 5 is 6 frames.
  const Signal& reserve = generate("cut", {"r", 10, 5});
  EXPECT_TRUE(reserve.reserveOnly);
  EXPECT_EQ(reserve.length, 6u);
}

// Frames are reversed as whole units: (1, 2), (3, 4) becomes (3, 4), (1, 2), the marker bytes move
// with their frames, and the per-channel marker bits stay the same.
TEST_F(TransformTest, FlipReversesFramesKeepingChannelOrder) {
  wave("stereo", {1, 2, 3, 4}, 2, {1, 0, 0, 2});
  const Signal& flipped = generate("flip", {"stereo"});
  EXPECT_EQ(flipped.data.get(), (Samples{3, 4, 1, 2}));
  EXPECT_EQ(flipped.marker.get(), (MarkerBytes{0, 2, 1, 0}));
  EXPECT_EQ(flipped.markerBits, (MarkerBitsPerChannel{1, 2}));
  auto count = thrownBy<WaveformGeneratorException>([&] { generator.call("flip", {}); });
  EXPECT_STREQ(count.what(), "function 'flip' expects 1 argument(s), 0 argument(s) given");
}

// With a[0] = 1 the output is y[n] = sum of b[k]·x[n-k] minus the sum over k ≥ 1 of a[k]·y[n-k],
// starting from zero history; b = [1] and a = [1, -0.5] turn an impulse into 1, 0.5, 0.25.
TEST_F(TransformTest, FilterRunsTheDifferenceEquation) {
  wave("b", {1});
  wave("a", {1, -0.5});
  wave("x", {1, 0, 0});
  wave("a0", {0, 1});
  wave("none", {});
  wave("stereo", {1, 2}, 2);
  EXPECT_EQ(samples("filter", {"b", "a", "x"}), (Samples{1, 0.5, 0.25}));
  // A moving average: b = [0.5, 0.5], a = [1].
  wave("avg", {0.5, 0.5});
  wave("one", {1});
  wave("steps", {1, 1, 0});
  // The fourth argument is not read; the steps 1, 1, 0 average pairwise, with a zero before the
  // start, to 0.5, 1, 0.5.
  EXPECT_EQ(samples("filter", {"avg", "one", "steps", "ignored"}), (Samples{0.5, 1, 0.5}));

  struct Case {
    std::vector<Value> args;
    const char* message;
  };
  // Every bad coefficient or input fails with a value error whose argument index is 0, not the
  // position of the offending argument.
  for (const auto& c : std::vector<Case>{
           {{"b", "none", "x"}, "wave a needs at least one sample"},
           {{"b", "a0", "x"}, "first element of wave a can't be zero"},
           {{"none", "a", "x"}, "wave b needs at least one sample"},
           {{"b", "a", "stereo"}, "the filter function just supports one channel waveforms"}}) {
    auto e = thrownBy<WaveformGeneratorValueException>([&] { generator.call("filter", c.args); });
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.argumentIndex(), 0u);
  }
  // Two arguments fail the count check, although four were accepted above.
  auto count = thrownBy<WaveformGeneratorException>([&] { generator.call("filter", {"b", "a"}); });
  EXPECT_STREQ(count.what(), "function 'filter' expects 3 argument(s), 2 argument(s) given");
}

// circshift by n brings frame n to the front: 1, 2, 3 shifted by 1 gives 2, 3, 1 with the markers
// moving along; n is taken modulo the frame count, so 4 acts as 1, and a stereo shift moves whole
// two-sample frames.
TEST_F(TransformTest, CircshiftRotatesFramesTowardTheStart) {
  wave("w", {1, 2, 3}, 1, {1, 0, 2});
  EXPECT_EQ(samples("circshift", {"w", 1}), (Samples{2, 3, 1}));
  EXPECT_EQ(generate("circshift", {"w", 1}).marker.get(), (MarkerBytes{0, 2, 1}));
  EXPECT_EQ(samples("circshift", {"w", 4}), (Samples{2, 3, 1}));
  wave("stereo", {1, 2, 3, 4, 5, 6}, 2);
  EXPECT_EQ(samples("circshift", {"stereo", 1}), (Samples{3, 4, 5, 6, 1, 2}));
}

TEST_F(TransformTest, CircshiftOfHugeShiftsStaysInBounds) {
  // 2147483647 × 2 overflows 32 bits; in 64 bits it is 4294967294 ≡ 4 (mod 5 × 2).
  wave("stereo", counting(10, 0), 2);
  EXPECT_EQ(samples("circshift", {"stereo", 2147483647}), (Samples{4, 5, 6, 7, 8, 9, 0, 1, 2, 3}));
  wave("empty", {});
  // An empty waveform stays empty for any shift.
  EXPECT_TRUE(samples("circshift", {"empty", 3}).empty());
  auto negative = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("circshift", {"stereo", -1});
  });
  EXPECT_STREQ(negative.what(), "argument 2 (n) of circshift must be positive");
  EXPECT_EQ(negative.argumentIndex(), 2u);
}

}  // namespace
}  // namespace vexil
