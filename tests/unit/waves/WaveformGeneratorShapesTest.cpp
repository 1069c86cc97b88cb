/*
 * Checks the individual waveform shapes in two ways: through the GeneratorTest fixture, and by
 * calling the waveshapes kernels directly on plain buffers. The fixture calls a function by name
 * with a vector of Values and gives access to the resulting samples or Signal, the collected
 * warnings and the waveform table. The fixture tests cover sample values, which argument forms
 * each function accepts, how bad arguments are numbered in the thrown exceptions, and that a
 * throwing call registers nothing. The kernel tests pin the shared triangle shape, bit-exact gauss
 * and drag pulses over extreme inputs, and the chirp padding rule.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "WaveformGeneratorTestSupport.hpp"
#include "foundation/ErrorMessages.hpp"
#include "waves/WaveformGeneratorShapes.hpp"

namespace vexil {
namespace {

using testing::GeneratorTest;
using testing::thrownBy;

constexpr double kPi = 3.141592653589793;

// Compares sample by sample within a tolerance. ASSERT_EQ on the sizes returns from this helper
// only, so a length mismatch skips the element loop but the calling test keeps running.
void expectNear(const Samples& actual, const Samples& expected, double tolerance = 1e-12) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "sample " << i;
  }
}

using ShapeTest = GeneratorTest;

// A constant shape is a single channel whose marker buffer is one zero byte per sample, with zero
// marker bits. A length of 0 is allowed and gives an empty, non-reserve-only signal.
TEST_F(ShapeTest, ConstantShapesAreOneChannelWithoutMarkers) {
  const Signal& ones = generate("ones", {3});
  EXPECT_EQ(ones.data.get(), Samples(3, 1.0));
  EXPECT_EQ(ones.marker.get(), MarkerBytes(3, 0));
  EXPECT_EQ(ones.markerBits, MarkerBitsPerChannel{0});
  EXPECT_EQ(ones.channels, 1);
  EXPECT_EQ(ones.length, 3u);
  EXPECT_FALSE(ones.reserveOnly);

  const Signal& empty = generate("zeros", {0});
  EXPECT_EQ(empty.channels, 1);
  EXPECT_EQ(empty.length, 0u);
  EXPECT_TRUE(empty.data.empty());
}

// An amplitude above 1 is kept as given (1.5 stays 1.5) even though the warning says it will be
// limited.
TEST_F(ShapeTest, RectKeepsAnAmplitudeBeyondOneAndWarns) {
  EXPECT_EQ(samples("rect", {4, 1.5}), Samples(4, 1.5));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "rect has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0");
}

// The four-argument sine is (length, amplitude, phase, periods). One period over 8 samples makes
// sample k equal to sin(2π·k/8) = sin(kπ/4). The three-argument cosine form leaves out the
// amplitude, which then acts as 1.
TEST_F(ShapeTest, SineAndCosineFollowTheirPeriods) {
  Samples expected;
  for (int k = 0; k < 8; ++k) expected.push_back(std::sin(k * kPi / 4));
  expectNear(samples("sine", {8, 1.0, 0, 1}), expected);
  expectNear(samples("cosine", {4, 0, 1}), {1, 0, -1, 0});
  // Zero periods are a constant.
  expectNear(samples("sine", {3, 0.5, kPi / 2, 0}), {0.5, 0.5, 0.5});
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ShapeTest, SawtoothAndTriangleShapes) {
  // Three-argument form with amplitude 1 and one period of 8 samples. The sawtooth rises by 0.25
  // per sample for half a period and then jumps to -1, while the triangle rises to 1 and falls to
  // -1.
  EXPECT_EQ(samples("sawtooth", {8, 0, 1}), (Samples{0, 0.25, 0.5, 0.75, -1, -0.75, -0.5, -0.25}));
  EXPECT_EQ(samples("triangle", {8, 0, 1}), (Samples{0, 0.5, 1, 0.5, 0, -0.5, -1, -0.5}));
  // Two periods of 4 samples at amplitude 0.5, so the triangle peaks at sample 1 and bottoms at
  // sample 3 of each period.
  EXPECT_EQ(samples("triangle", {8, 0.5, 0, 2}), (Samples{0, 0.5, 0, -0.5, 0, 0.5, 0, -0.5}));
}

// A phase of -5 rad with 3 periods over 100 samples makes the start offset negative. The samples
// must stay inside ±amplitude and match the equivalent positive phase; the 1e-9 tolerance allows
// for rounding.
TEST_F(ShapeTest, NegativePhaseStaysWithinTheAmplitude) {
  for (const char* function : {"sawtooth", "triangle"}) {
    const auto shifted = samples(function, {100, 0.8, -5.0, 3});
    for (double sample : shifted) {
      EXPECT_LE(sample, 0.8) << function;
      EXPECT_GE(sample, -0.8) << function;
    }
    // A phase of -5 rad is the phase 2π - 5 rad.
    expectNear(shifted, samples(function, {100, 0.8, 2 * kPi - 5.0, 3}), 1e-9);
  }
}

// Rebuilds the sawtooth formula with an unfolded fmod. The period is 7/1.5 ≈ 4.667 samples and the
// offset is (-0.5/2π)·period ≈ -0.371, so at i = 0 the remainder is negative and gives about
// -0.159. Only such in-range values are required to match bit for bit.
TEST_F(ShapeTest, NegativePhaseKeepsTheExactShapeWhereItStaysInRange) {
  // The shape as written, without folding the remainder, wherever it stays within
  // the amplitude.
  const double n = 7, amplitude = 1, phase = -0.5, periods = 1.5;
  const double period = n / periods;
  const double offset = (phase / (2 * kPi)) * period;
  const double halfRise = 0.5 * period;
  const auto sawtooth = samples("sawtooth", {n, amplitude, phase, periods});
  ASSERT_EQ(sawtooth.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    const double g = std::fmod(i + offset, period);
    const double exact = g < halfRise ? (g / halfRise) * amplitude
                                      : -amplitude + amplitude * ((g - halfRise) / halfRise);
    if (std::fabs(exact) <= amplitude) {
      EXPECT_EQ(sawtooth[i], exact) << i;
    }
  }
}

// A negative period count is refused by every periodic shape; sawtooth and triangle also refuse
// zero, which sine accepts. The reported index follows the form used: 3 in the three-argument
// form, 4 in the four-argument one.
TEST_F(ShapeTest, PeriodicShapesRefuseNegativePeriodsAndPiecewiseOnesZero) {
  struct Case {
    std::string function;
    std::vector<Value> args;
    std::string argument;
    uint64_t index;
  };
  const std::vector<Case> cases{
      {"sine", {8, 1.0, 0, -1}, "4 (number of periods)", 4},
      {"sine", {8, 0, -1}, "3 (number of periods)", 3},
      {"cosine", {8, 0, -0.5}, "3 (number of periods)", 3},
      {"sawtooth", {8, 0, 0}, "3 (number of periods)", 3},
      {"sawtooth", {8, 1.0, 0, 0.0}, "4 (number of periods)", 4},
      {"triangle", {8, 0, 0}, "3 (number of periods)", 3},
      {"triangle", {8, 0, -2}, "3 (number of periods)", 3},
  };
  for (const auto& c : cases) {
    auto e = thrownBy<WaveformGeneratorValueException>([&] { generator.call(c.function, c.args); });
    EXPECT_EQ(std::string(e.what()),
              "argument " + c.argument + " of " + c.function + " must be positive");
    EXPECT_EQ(e.argumentIndex(), c.index) << c.function;
  }
  // No throwing call may leave a record in the table.
  EXPECT_EQ(table->size(), 0u);
}

// For functions with several forms, the message names the smallest accepted count: sine reports 3
// whether it was given 2 or 5 arguments. Chirp has its own wording, listing both counts it
// accepts.
TEST_F(ShapeTest, WrongArgumentCountsNameTheSmallestForm) {
  struct Case {
    std::string function;
    std::vector<Value> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {"sine", {8, 1}, "function 'sine' expects 3 argument(s), 2 argument(s) given"},
      {"sine", {8, 1, 0, 1, 0}, "function 'sine' expects 3 argument(s), 5 argument(s) given"},
      {"zeros", {}, "function 'zeros' expects 1 argument(s), 0 argument(s) given"},
      {"hann", {8, 1, 2}, "function 'hann' expects 1 argument(s), 3 argument(s) given"},
      {"blackman", {8}, "function 'blackman' expects 2 argument(s), 1 argument(s) given"},
      {"rrc", {8, 1, 2, 3, 4, 5}, "function 'rrc' expects 3 argument(s), 6 argument(s) given"},
      {"chirp", {8, 0}, "function 'chirp' expects 3 or 4 arguments, 2 argument(s) given"},
      {"chirp",
       {8, 1, 0, 0, 0, 0},
       "function 'chirp' expects 3 or 4 arguments, 6 argument(s) given"},
  };
  for (const auto& c : cases) {
    auto e = thrownBy<WaveformGeneratorException>([&] { generator.call(c.function, c.args); });
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

// Argument names and numbers come from the form actually used. In the three-argument sine,
// argument 2 is the phase offset; in the four-argument gauss, it is the amplitude.
TEST_F(ShapeTest, ArgumentReadersNameThePositionOfTheFormUsed) {
  auto text = thrownBy<WaveformGeneratorException>([&] { generator.call("sine", {8, "x", 1}); });
  EXPECT_STREQ(text.what(), "argument 2 (phase offset) of sine must be a const");
  auto amplitude = thrownBy<WaveformGeneratorException>([&] {
    generator.call("gauss", {8, "a", 1, 1});
  });
  EXPECT_STREQ(amplitude.what(), "argument 2 (amplitude) of gauss must be a const");
  auto negative = thrownBy<WaveformGeneratorValueException>([&] { generator.call("zeros", {-1}); });
  EXPECT_STREQ(negative.what(), "argument 1 (length) of zeros must be positive");
  EXPECT_EQ(negative.argumentIndex(), 1u);
  auto position = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("sinc", {8, 1.0, -2, 1});
  });
  EXPECT_STREQ(position.what(), "argument 3 (position) of sinc must be positive");
  EXPECT_EQ(position.argumentIndex(), 3u);
}

// Ramp is (length, start, end), stepped by (end - start)/(length - 1): for 5 samples from -1 to 1
// that is 0.5. A single sample gives the end value, and a zero length gives no samples.
TEST_F(ShapeTest, RampLevels) {
  EXPECT_EQ(samples("ramp", {5, -1.0, 1.0}), (Samples{-1, -0.5, 0, 0.5, 1}));
  EXPECT_EQ(samples("ramp", {1, -0.5, 0.5}), Samples{0.5});
  EXPECT_TRUE(samples("ramp", {0, 0, 0}).empty());

  auto end = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("ramp", {4, 0, 1.5});
  });
  EXPECT_STREQ(end.what(), "argument 3 of ramp is out of the allowed range of -1.0 to 1.0");
  EXPECT_EQ(end.argumentIndex(), 3u);
  // With both start (-2) and end (1.5) out of range, only the start is reported, at index 2.
  auto start = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("ramp", {4, -2, 1.5});
  });
  EXPECT_STREQ(start.what(), "argument 2 of ramp is out of the allowed range of -1.0 to 1.0");
  EXPECT_EQ(start.argumentIndex(), 2u);
}

// The three-argument sinc is (length, position, beta). A position of 200 beyond a length of 100
// only warns, and the full length is still produced.
TEST_F(ShapeTest, SincPeakAndChecks) {
  const auto pulse = samples("sinc", {100, 200, 1});
  EXPECT_EQ(pulse.size(), 100u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "argument 2 (position) of sinc is larger than the waveform length");

  // In the four-argument form the centre sample equals the amplitude exactly.
  const auto centred = samples("sinc", {64, 0.5, 32, 2});
  EXPECT_EQ(centred[32], 0.5);
  EXPECT_NEAR(centred[48], 0.0, 1e-15);  // x = 2π at a quarter length

  auto zeroBeta = thrownBy<WaveformGeneratorValueException>([&] {
    generator.call("sinc", {100, 50, 0});
  });
  EXPECT_STREQ(zeroBeta.what(), "argument 3 (beta) of sinc is not allowed to be 0");
  EXPECT_EQ(zeroBeta.argumentIndex(), 3u);
  // The position warning needs a position strictly greater than the length.
  EXPECT_EQ(samples("sinc", {100, 100, 1}).size(),
            100u);  // position equal to the length: no warning
  EXPECT_EQ(warnings.size(), 1u);
}

// Gauss is (length, amplitude, position, sigma). At sample 40, d = -10 and sigma = 10 give
// exp(-100/200) = exp(-0.5) ≈ 0.6065, and the mirrored sample 60 must be bit-identical.
TEST_F(ShapeTest, GaussAndDragPulses) {
  const auto gauss = samples("gauss", {101, 1.0, 50, 10});
  EXPECT_EQ(gauss[50], 1.0);
  EXPECT_DOUBLE_EQ(gauss[40], 0.6065306597126334);
  EXPECT_EQ(gauss[40], gauss[60]);

  // Drag is zero at the centre, positive before it and negative after. The scale divides by the
  // one-sigma gauss value, so one sigma away it reaches about ±amplitude.
  const auto drag = samples("drag", {101, 1.0, 50, 10});
  EXPECT_NEAR(drag[40], 1.0, 1e-12);
  EXPECT_EQ(drag[50], 0.0);
  EXPECT_NEAR(drag[60], -1.0, 1e-12);

  auto gaussSigma = thrownBy<WaveformGeneratorException>([&] {
    generator.call("gauss", {100, 50, 0});
  });
  EXPECT_STREQ(gaussSigma.what(), "argument 3 (sigma) of gauss is not allowed to be 0");
  auto dragSigma = thrownBy<WaveformGeneratorException>([&] {
    generator.call("drag", {100, 1.0, 50, 0});
  });
  EXPECT_STREQ(dragSigma.what(), "argument 4 (sigma) of drag is not allowed to be 0");

  // A position of 10.5 with length 10 warns; the amplitude of 1.0 adds no warning of its own.
  generator.call("gauss", {10, 1.0, 10.5, 2});
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "argument 3 (position) of gauss is larger than the waveform length");
}

// Reference rrc value at the pole where t·4β equals 1, computed with the same operations in the
// same order so it can be compared exactly.
double rrcPoleValue(double beta) {
  const double b = 4 * beta;
  return (std::sin(kPi / b) * 1.6366197723675815 + std::cos(kPi / b) * 0.3633802276324186) *
         (beta / 1.4142135623730951);
}

// The three-argument rrc is (length, position, beta). With β = 0.5 the pole lies at t = 0.5,
// between samples, so samples 31 and 33 only check symmetry. With β = 0.25 the pole falls at t =
// 1, exactly on samples 31 and 33.
TEST_F(ShapeTest, RrcCentreAndPoles) {
  const auto half = samples("rrc", {64, 32, 0.5});
  EXPECT_DOUBLE_EQ(half[32], 1.1366197723675815);
  EXPECT_EQ(half[31], half[33]);

  const auto quarter = samples("rrc", {64, 32, 0.25});
  EXPECT_EQ(quarter[31], rrcPoleValue(0.25));
  EXPECT_EQ(quarter[33], rrcPoleValue(0.25));

  // β = 0 is sin(πt)/(πt).
  const auto plain = samples("rrc", {8, 1.0, 4, 0, 0.5});
  EXPECT_EQ(plain[4], 1.0);
  EXPECT_NEAR(plain[5], std::sin(kPi * 0.5) / (kPi * 0.5), 1e-15);
}

// With position 0, sample 1 has t = width. The pole value is expected there, so the kernel's pole
// check has to catch the rounded product, not only an exact t == 1/b.
TEST_F(ShapeTest, RrcNeverDividesByZeroNearItsPole) {
  // t = 1.3158966529019023 is not exactly 1/b, yet t·b rounds to exactly 1.
  const double beta = 0.1899845245815342, width = 1.3158966529019023;
  const auto pulse = samples("rrc", {4, 1.0, 0, beta, width});
  for (double sample : pulse) EXPECT_TRUE(std::isfinite(sample));
  EXPECT_EQ(pulse[1], rrcPoleValue(beta));
}

// Five-point windows peak at the centre sample. Hamming's ends are 0.08 rather than 0; the
// blackman values are checked with 1.0 and 0.16 as its second and third arguments.
TEST_F(ShapeTest, Windows) {
  expectNear(samples("hann", {5}), {0, 0.5, 1, 0.5, 0});
  expectNear(samples("hamming", {5}), {0.08, 0.54, 1, 0.54, 0.08});
  expectNear(samples("blackman", {5, 1.0, 0.16}), {0, 0.34, 1, 0.34, 0}, 1e-12);
  expectNear(samples("hann", {3, 0.5}), {0, 0.5, 0});
}

// A single-sample window is just its amplitude.
TEST_F(ShapeTest, OneSampleWindowsAreTheirPeak) {
  EXPECT_EQ(samples("hann", {1}), Samples{1.0});
  EXPECT_EQ(samples("hamming", {1, 0.5}), Samples{0.5});
  EXPECT_EQ(samples("blackman", {1, 0.25, 0.16}), Samples{0.25});
}

// The chirp length is rounded up to a multiple of 16: 20 becomes 32, 50 becomes 64, 48 stays 48,
// and 0 stays empty. Zero frequencies give all-zero samples.
TEST_F(ShapeTest, ChirpIsPaddedToSixteenSamples) {
  const Signal& silent = generate("chirp", {20, 0, 0});
  EXPECT_EQ(silent.data.get(), Samples(32, 0.0));
  EXPECT_EQ(silent.length, 32u);
  EXPECT_EQ(samples("chirp", {50, 0.1, 0.2}).size(), 64u);
  EXPECT_EQ(samples("chirp", {48, 0.1, 0.2}).size(), 48u);
  EXPECT_TRUE(samples("chirp", {0, 0.1, 0.2}).empty());

  // Constant frequency: a plain sine of f cycles per sample, shifted by the initial phase.
  const auto tone = samples("chirp", {16, 0.5, 0.125, 0.125, kPi / 2});
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(tone[i], 0.5 * std::cos(2 * kPi * 0.125 * i), 1e-12);
}

// Vect turns each argument into one sample, and values beyond 1 raise no amplitude warning.
TEST_F(ShapeTest, VectTakesOneSamplePerArgument) {
  EXPECT_EQ(samples("vect", {0.5, -1, 2}), (Samples{0.5, -1, 2}));
  EXPECT_TRUE(warnings.empty());  // amplitudes beyond 1 are not warned about here
  EXPECT_TRUE(samples("vect", {}).empty());

  // 101 arguments raise exactly one warning, built by the shared message formatter with 100 as its
  // parameter; the samples are still produced.
  std::vector<Value> many(101, Value(0.25));
  EXPECT_EQ(samples("vect", many).size(), 101u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], ErrorMessages::format(224, 100));

  auto text = thrownBy<WaveformGeneratorException>([&] { generator.call("vect", {0.5, "w"}); });
  EXPECT_STREQ(text.what(), "argument 2 (amplitude) of vect must be a const");
}

// Each oversized length is refused with the length argument as index 1, before any samples are
// allocated or any record is registered.
TEST_F(ShapeTest, LengthsBeyondWaveformMemoryFailBeforeAllocating) {
  for (const auto& [function, args] : std::vector<std::pair<std::string, std::vector<Value>>>{
           {"zeros", {2000000000}},
           {"sine", {2000000000, 0, 1}},
           {"chirp", {2147483647, 0, 0}},
           {"placeholder", {2147483647}},
           {"randomGauss", {2000000000, 0, 1}}}) {
    auto e = thrownBy<WaveformGeneratorValueException>([&] { generator.call(function, args); });
    EXPECT_EQ(e.argumentIndex(), 1u) << function;
    EXPECT_NE(std::string(e.what()).find("waveforms are not fitting into wave memory"),
              std::string::npos);
  }
  EXPECT_EQ(table->size(), 0u);
}

// The kernels themselves, on plain buffers.
TEST(ShapeKernelTest, GenericTriangleIsTheSharedPiecewiseShape) {
  // The fourth argument picks the shape: 1.0 reproduces the sawtooth pattern, with its rise then
  // jump to -amplitude, and 0.5 the symmetric triangle. The amplitude of 2.0 scales the peaks to
  // ±2.
  EXPECT_EQ(waveshapes::genericTriangle(4, 1.0, 1, 1.0, 0), (Samples{0, 0.5, -1, -0.5}));
  EXPECT_EQ(waveshapes::genericTriangle(4, 2.0, 1, 0.5, 0), (Samples{0, 2, 0, -2}));
  // A quarter period of phase starts the triangle at its peak.
  EXPECT_EQ(waveshapes::genericTriangle(4, 1.0, 1, 0.5, kPi / 2), (Samples{1, 0, -1, 0}));
}

// Pulses take the samples past their centre from those before it where that
// is exact; every sample must still be what its own formula gives, to the
// bit (signed zeros included; a NaN's bits are the compiler's to choose),
// whatever the centre, width and size.
TEST(ShapeKernelTest, MirroredPulseSamplesAreThoseOfTheirOwnFormulas) {
  // The reference formulas, written exactly as the kernels must evaluate them, so every sample can
  // be compared bit for bit.
  const auto gaussAt = [](double i, double amplitude, double position, double sigma) {
    const double d = i - position;
    return std::exp((-d * d) / ((sigma * sigma) * 2.0)) * amplitude;
  };
  const auto dragAt = [](double i, double amplitude, double position, double sigma) {
    const double scale = amplitude / (0.6065306597126334 / sigma);
    const double d = position - i;
    return std::exp((-d * d) / ((sigma * sigma) * 2.0)) * ((d / (sigma * sigma)) * scale);
  };
  // Any NaN matches any NaN; every other value must have the same 64 bits, so +0 and -0 differ.
  const auto same = [](double actual, double expected) {
    if (std::isnan(expected)) return std::isnan(actual);
    return std::bit_cast<std::uint64_t>(actual) == std::bit_cast<std::uint64_t>(expected);
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The inputs include zero, negative, infinite and NaN sigmas and amplitudes, and positions that
  // are fractional, negative or far past the length. The kernels accept all of them, and each
  // sample must still equal its formula.
  for (std::size_t length : {1, 2, 3, 64, 1001, 70000}) {
    for (double position : {0.0, 0.5, 1.0, 3.0, 3.5, 31.5, 32.0, 500.25, 999.5, 1200.0, 35000.5,
                            69999.0, 140000.0, -4.0, -0.5, 4503599627370497.0}) {
      for (double sigma : {0.0, 1e-300, 0.7, 8.0, 3000.0, 1e200, -5.0, inf, nan}) {
        for (double amplitude : {1.0, -0.3, 0.0, inf, nan}) {
          const Samples gauss = waveshapes::gauss(length, amplitude, position, sigma);
          const Samples drag = waveshapes::drag(length, amplitude, position, sigma);
          ASSERT_EQ(gauss.size(), length);
          ASSERT_EQ(drag.size(), length);
          // Above 2000 samples only every seventh index is checked, to keep the nested loops
          // quick.
          for (std::size_t i = 0; i<length; i += length> 2000 ? 7 : 1) {
            const auto at = static_cast<double>(i);
            ASSERT_TRUE(same(gauss[i], gaussAt(at, amplitude, position, sigma)))
                << "gauss " << length << " " << position << " " << sigma << " " << amplitude << " @"
                << i;
            ASSERT_TRUE(same(drag[i], dragAt(at, amplitude, position, sigma)))
                << "drag " << length << " " << position << " " << sigma << " " << amplitude << " @"
                << i;
          }
        }
      }
    }
  }
}

// The padded length is the smallest multiple of 16 at or above the input; 0 stays 0.
TEST(ShapeKernelTest, ChirpPaddedLengths) {
  EXPECT_EQ(waveshapes::chirpPaddedLength(0), 0u);
  EXPECT_EQ(waveshapes::chirpPaddedLength(1), 16u);
  EXPECT_EQ(waveshapes::chirpPaddedLength(16), 16u);
  EXPECT_EQ(waveshapes::chirpPaddedLength(17), 32u);
}

}  // namespace
}  // namespace vexil
