/*
 * Tests the random and marker generators. The minimal standard and engine-based uniform streams
 * are checked directly, and the noise, marker, LFSR and placeholder functions through the
 * GeneratorTest fixture. Exact reference values depend on the per-thread engine's state, so tests
 * that compare them reseed it with detail::threadRandomEngine().seed(5489u) first. ScriptedCancel
 * answers the generator's cancel checks from a fixed script, which lets the cancellation test
 * count how often and when generation asks.
 */
#include <gtest/gtest.h>

#include "WaveformGeneratorTestSupport.hpp"
#include "foundation/CancelCallback.hpp"
#include "waves/WaveformGeneratorRandom.hpp"

namespace vexil {
namespace {

using testing::GeneratorTest;
using testing::thrownBy;

// The state starts at 1 and is multiplied by 48271 modulo 2147483647: 48271 first, then 48271² =
// 2330089441, minus 2147483647, 182605794.
TEST(RandomStreamTest, MinimalStandardGeneratorStartsAtOne) {
  waverandom::MinimalStandardGenerator generator;
  EXPECT_EQ(generator.next(), 48271u);
  EXPECT_EQ(generator.next(), 182605794u);

  waverandom::MinimalStandardGenerator fresh;
  // uniform uses two draws, subtracts 1 from each, and combines them as digits in base 2147483646
  // with the second as the high digit; it then divides by 2147483646², about
  // 4.6116860098374533e18.
  EXPECT_EQ(fresh.uniform(), (182605793.0 * 2147483646.0 + 48270.0) / 4.6116860098374533e18);
}

TEST(RandomStreamTest, EngineUniformScalesTheRawOutput) {
  std::mt19937_64 engine(5489u);
  waverandom::EngineUniform uniform(engine);
  // The raw 64-bit output is multiplied by 2^-64, which puts it in [0, 1).
  EXPECT_EQ(uniform.uniform(), 14514284786278117030.0 * 0x1p-64);
}

using NoiseTest = GeneratorTest;

// Equal in count, and sample by sample within a few units in the last place.
void expectSamples(const Samples& actual, const Samples& expected) {
  // The size check is fatal, so the loop never reads past either vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(actual[i], expected[i]) << "sample " << i;
  }
}

// Reference samples of a freshly seeded engine and of the minimal standard generator.
TEST_F(NoiseTest, StreamsMatchTheirDefinition) {
  expectSamples(samples("randomGauss", {4, 0, 1}),
                {0.7898459491169938, -0.687125849028184, 0.09486131333763019, 0.20112615486323374});
  expectSamples(samples("rand", {4, 0, 1}),
                {-1.2397359036589184, -0.4074717867378767, 1.612009433731399, 0.39977066170883935});
  // Reseeding the per-thread engine here pins the expected values no matter how much earlier calls
  // consumed.
  detail::threadRandomEngine().seed(5489u);
  expectSamples(samples("randomUniform", {3, 0.5}),
                {0.286820954867802, -0.2495196593119713, 0.21067122897865553});
}

// The two calls draw the same underlying values, so rand restarts from the same state each call;
// the extra arguments then apply in order: base × 2, plus 0.25, times 0.5.
TEST_F(NoiseTest, MeanDeviationAndAmplitudeApplyInOrder) {
  const auto base = samples("rand", {4, 0, 1});
  const auto shaped = samples("rand", {4, 0.5, 0.25, 2});
  ASSERT_EQ(base.size(), 4u);
  ASSERT_EQ(shaped.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(shaped[i], (base[i] * 2 + 0.25) * 0.5);
}

// randomGauss advances the per-thread engine, so a second call differs; reseeding with 5489 brings
// back the first run, so that run also started from that seed.
TEST_F(NoiseTest, EngineAdvancesFromCallToCall) {
  const auto first = samples("randomGauss", {4, 0, 1});
  const auto second = samples("randomGauss", {4, 0, 1});
  EXPECT_NE(first, second);
  detail::threadRandomEngine().seed(5489u);
  EXPECT_EQ(samples("randomGauss", {4, 0, 1}), first);
}

// With range r, samples stay in [-r, r); a range of 2 goes past full scale and warns once per
// call, not once per sample, and with the range left out, 100 samples still come back.
TEST_F(NoiseTest, UniformSamplesStayInTheirRange) {
  for (double sample : samples("randomUniform", {1000, 0.5})) {
    EXPECT_GE(sample, -0.5);
    EXPECT_LT(sample, 0.5);
  }
  EXPECT_TRUE(warnings.empty());
  for (double sample : samples("randomUniform", {10, 2})) {
    EXPECT_GE(sample, -2.0);
    EXPECT_LT(sample, 2.0);
  }
  EXPECT_EQ(warnings.size(), 1u);
  const auto unit = samples("randomUniform", {100});
  EXPECT_EQ(unit.size(), 100u);
}

// Both 2 and 5 arguments fail the count check, yet the deprecation warning comes first, so it
// appears in each case.
TEST_F(NoiseTest, DeprecatedRandWarnsBeforeItsArgumentCountFails) {
  for (const std::vector<Value>& args :
       {std::vector<Value>{4, 1}, std::vector<Value>{4, 1, 0, 1, 2}}) {
    warnings.clear();
    auto e = thrownBy<WaveformGeneratorException>([&] { generator.call("rand", args); });
    EXPECT_EQ(std::string(e.what()), "function 'rand' expects 3 argument(s), " +
                                         std::to_string(args.size()) + " argument(s) given");
    EXPECT_EQ(warnings,
              std::vector<std::string>{"function 'rand' is deprecated, please use 'randomGauss'"});
  }
}

// Answers false to the first answerFalseTimes questions and true from then on, counting every
// question in questions.
class ScriptedCancel : public CancelCallback {
 public:
  explicit ScriptedCancel(int answerFalseTimes) : falseAnswers_(answerFalseTimes) {}
  bool isCancelled() override {
    ++questions;
    return questions > falseAnswers_;
  }
  int questions = 0;

 private:
  int falseAnswers_;
};

// From the counts below, generation asks before sample 0 and again every 65536 samples: cancelling
// on the first question gives no samples, cancelling on the second keeps 65536 samples with their
// markers, and 65537 samples take exactly two questions.
TEST_F(NoiseTest, CancelledGenerationKeepsTheSamplesMadeSoFar) {
  auto immediately = std::make_shared<ScriptedCancel>(0);
  generator.cancelCallback = immediately;
  const Signal& none = generate("randomGauss", {100000, 0, 1});
  EXPECT_EQ(none.length, 0u);
  EXPECT_TRUE(none.data.empty());

  auto second = std::make_shared<ScriptedCancel>(1);
  generator.cancelCallback = second;
  const Signal& part = generate("randomUniform", {100000, 0.5});
  EXPECT_EQ(part.length, 65536u);
  EXPECT_EQ(part.marker.size(), 65536u);
  EXPECT_EQ(second->questions, 2);

  auto never = std::make_shared<ScriptedCancel>(1000);
  generator.cancelCallback = never;
  EXPECT_EQ(generate("randomGauss", {65537, 0, 1}).length, 65537u);
  EXPECT_EQ(never->questions, 2);  // before samples 0 and 65536

  // The deterministic "rand" is never cancelled; an expired callback counts as none.
  generator.cancelCallback = immediately;
  EXPECT_EQ(generate("rand", {10, 0, 1}).length, 10u);
  // The temporary ScriptedCancel is destroyed at once, so only an expired weak_ptr is stored and
  // generation runs to the end.
  generator.cancelCallback = std::weak_ptr<CancelCallback>(std::make_shared<ScriptedCancel>(0));
  EXPECT_EQ(generate("randomGauss", {10, 0, 1}).length, 10u);
}

// marker fills zero samples with a constant marker byte; a value above 3 keeps only its low two
// bits, so 5 becomes 1 and 4 becomes 0, with a warning that names the capped value.
TEST_F(NoiseTest, MarkersUseTheTwoLowestBits) {
  const Signal& two = generate("marker", {8, 2});
  EXPECT_EQ(two.data.get(), Samples(8, 0.0));
  EXPECT_EQ(two.marker.get(), MarkerBytes(8, 2));
  EXPECT_EQ(two.markerBits, MarkerBitsPerChannel{2});
  EXPECT_TRUE(warnings.empty());

  EXPECT_EQ(generate("marker", {8, 5}).marker.get(), MarkerBytes(8, 1));
  EXPECT_EQ(warnings, std::vector<std::string>{"marker value 5 is larger than the maximum "
                                               "possible value 3, will be capped to 1"});
  warnings.clear();
  EXPECT_EQ(generate("mask", {8, 4}).marker.get(), MarkerBytes(8, 0));
  // mask gives two warnings here, and the capping one is the second.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[1],
            "mask value 4 is larger than the maximum possible value 3, will be capped to 0");

  // A zero-length marker still reports its marker bits; a negative mask is refused on argument 2.
  EXPECT_EQ(generate("marker", {0, 3}).markerBits, MarkerBitsPerChannel{3});
  auto e = thrownBy<WaveformGeneratorValueException>([&] { generator.call("mask", {8, -1}); });
  EXPECT_STREQ(e.what(), "argument 2 (mask) of mask must be positive");
  EXPECT_EQ(e.argumentIndex(), 2u);
}

// Arguments are count, marker bit, polynomial and initial state. Each step writes the state's low
// bit to the chosen marker bit, then shifts right and, if that bit was 1, XORs in the polynomial:
// from 1 with polynomial 12 the states are 1, 12, 6, 3, giving markers 1, 0, 0, 1.
TEST_F(NoiseTest, LfsrMarkerFollowsTheGaloisRegister) {
  const Signal& lfsr = generate("lfsrGaloisMarker", {4, 1, 12, 1});
  EXPECT_EQ(lfsr.marker.get(), (MarkerBytes{1, 0, 0, 1}));
  EXPECT_EQ(lfsr.data.get(), Samples(4, 0.0));
  EXPECT_EQ(lfsr.markerBits, MarkerBitsPerChannel{1});
  // States 1, 12, 6, 3, 13, 10, 5, 14: the fifth sample comes from state 13 (1 XOR 12).
  EXPECT_EQ(generate("lfsrGaloisMarker", {8, 2, 12, 1}).marker.get(),
            (MarkerBytes{2, 0, 0, 2, 2, 0, 2, 0}));
}

// The marker bit is checked before argument 3 is read, so the string there raises no error; an
// initial state of 0 is refused because shifting and XOR would keep it at 0.
TEST_F(NoiseTest, LfsrChecksItsMarkerBitBeforeReadingOn) {
  auto bit = thrownBy<WaveformGeneratorException>([&] {
    generator.call("lfsrGaloisMarker", {4, 3, "not read", 1});
  });
  EXPECT_STREQ(bit.what(), "2 (markerBit) value 3 must be 1 or 2");
  auto initial = thrownBy<WaveformGeneratorException>([&] {
    generator.call("lfsrGaloisMarker", {4, 1, 12, 0});
  });
  EXPECT_STREQ(initial.what(), "argument 4 (initial), LFSR initial value, can't be 0");
  auto count = thrownBy<WaveformGeneratorException>([&] {
    generator.call("lfsrGaloisMarker", {4, 1});
  });
  EXPECT_STREQ(count.what(),
               "function 'lfsrGaloisMarker' expects 4 argument(s), 2 argument(s) given");
  auto polynomial = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("lfsrGaloisMarker", {4, 1, -12, 1});
  });
  EXPECT_STREQ(polynomial.what(), "argument 3 (polynomial) of lfsrGaloisMarker must be positive");
  EXPECT_EQ(polynomial.argumentIndex(), 3u);
}

TEST_F(NoiseTest, PlaceholderReservesWithoutSamples) {
  // The given frame count is reserved with no samples; a nonzero second argument sets marker bit 1
  // and a nonzero third sets bit 2, so (1, 0) gives 1, (0, 7) gives 2, (-1, 1) gives 3, and
  // without either there are no marker bits.
  const Signal& first = generate("placeholder", {1000, 1, 0});
  EXPECT_TRUE(first.reserveOnly);
  EXPECT_EQ(first.length, 1000u);
  EXPECT_TRUE(first.data.empty());
  EXPECT_EQ(first.markerBits, MarkerBitsPerChannel{1});
  EXPECT_EQ(generate("placeholder", {1000, 0, 7}).markerBits, MarkerBitsPerChannel{2});
  EXPECT_EQ(generate("placeholder", {10, -1, 1}).markerBits, MarkerBitsPerChannel{3});
  EXPECT_EQ(generate("placeholder", {10}).markerBits, MarkerBitsPerChannel{0});

  // Zero and four arguments both fall outside the accepted range of one to three.
  for (const std::vector<Value>& args : {std::vector<Value>{}, std::vector<Value>{1, 2, 3, 4}}) {
    auto e = thrownBy<WaveformGeneratorException>([&] { generator.call("placeholder", args); });
    EXPECT_EQ(std::string(e.what()), "function 'placeholder' expects 1 to 3 argument(s), " +
                                         std::to_string(args.size()) + " argument(s) given");
  }
}

}  // namespace
}  // namespace vexil
