#include "waves/WaveformGeneratorShapes.hpp"

#include <algorithm>
#include <cmath>

#include "waves/WaveformGeneratorBuffers.hpp"

namespace vexil::waveshapes {
namespace {

// `length` samples, sample(i) each, every one written once (in parallel slices
// where CPUs are idle): each sample depends on its index alone, so slicing
// changes no sample.
template <typename SampleOf>
Samples generate(std::size_t length, SampleOf sample) {
  return wavegen::computedBuffer(length, parallel::kCostlySlice, [&](std::size_t i) {
    return sample(static_cast<double>(i));
  });
}

// `generate` for a pulse symmetric about `position` whose samples i and
// 2·position − i take the same steps on values of opposite sign: where
// 2·position is a whole number, i − position is exact for every index of a
// waveform (so the two offsets are exact negatives), and sample i on the far
// side of the centre is mirrorOf(sample 2·position − i), which saves one
// exponential of two. `mirrorOf` must give exactly what sampleOf would; a
// NaN is made by sampleOf, not mirrored.
template <typename SampleOf, typename MirrorOf>
Samples generateMirrored(std::size_t length, double position, SampleOf sampleOf,
                         MirrorOf mirrorOf) {
  const double twice = position * 2.0;
  constexpr double kExactIndices = 4503599627370496.0;  // 2^52
  // False for a NaN or an infinite position as well.
  const bool symmetric = twice > 0.0 && twice < kExactIndices && twice == std::floor(twice);
  if (!symmetric || length < 2) return generate(length, sampleOf);
  const double lastIndex = static_cast<double>(length) - 1.0;
  // Indices past the centre up to 2·position mirror the ones before it.
  const auto centre = static_cast<std::size_t>(twice / 2.0);  // floor of position
  const std::size_t firstMirrored = centre + 1;
  const std::size_t endMirrored =
      static_cast<std::size_t>(std::min(twice, lastIndex)) + 1;  // one past 2·position
  if (firstMirrored >= endMirrored) return generate(length, sampleOf);
  const auto mirrorIndex = static_cast<std::size_t>(twice);
  Samples samples(length);
  double* const out = samples.data();
  const auto sampleAt = [&](std::size_t i) { return sampleOf(static_cast<double>(i)); };
  wavegen::computeInto(out, 0, firstMirrored, parallel::kCostlySlice, sampleAt);
  wavegen::computeInto(out, endMirrored, length, parallel::kCostlySlice, sampleAt);
  parallel::forSlices(
      endMirrored - firstMirrored, parallel::kCheapSlice, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = firstMirrored + from; i < firstMirrored + to; ++i) {
          const double original = out[mirrorIndex - i];
          out[i] = std::isnan(original) ? sampleOf(static_cast<double>(i)) : mirrorOf(original);
        }
      });
  return samples;
}

// A window of one sample would divide 0 by 0; its single sample is the
// window's peak, which every window here reaches at its centre.
bool isSingleSample(std::size_t length) { return length == 1; }

}  // namespace

Samples constant(std::size_t length, double value) { return Samples(length, value); }

Samples ramp(std::size_t length, double start, double end) {
  if (length == 1) return Samples(1, end);
  const double rise = end - start;
  const double last = static_cast<double>(length - 1);
  return generate(length, [=](double i) { return (i * rise) / last + start; });
}

Samples sine(std::size_t length, double amplitude, double phase, double periods) {
  const double omega = (periods + periods) * kPi;
  const double n = static_cast<double>(length);
  return generate(length, [=](double i) { return std::sin((i * omega) / n + phase) * amplitude; });
}

Samples cosine(std::size_t length, double amplitude, double phase, double periods) {
  const double omega = (periods + periods) * kPi;
  const double n = static_cast<double>(length);
  return generate(length, [=](double i) { return std::cos((i * omega) / n + phase) * amplitude; });
}

Samples genericTriangle(std::size_t length, double amplitude, double periods, double riseShare,
                        double phase) {
  const double period = static_cast<double>(length) / periods;
  const double offset = (phase / kTwoPi) * period;
  const double halfRise = 0.5 * (riseShare * period);
  const double fall = (1.0 - riseShare) * period;
  const auto shape = [=](double g) {
    if (g < halfRise) return (g / halfRise) * amplitude;
    if (g < fall + halfRise) return -amplitude + 2.0 * amplitude * (1.0 - (g - halfRise) / fall);
    return -amplitude + amplitude * (((g - halfRise) - fall) / halfRise);
  };
  return generate(length, [=](double i) {
    const double g = std::fmod(i + offset, period);
    const double sample = shape(g);
    // A negative phase gives a negative remainder, for which the shape can leave
    // the amplitude range; only then is the remainder folded into the period, so
    // every sample that was already in range keeps its exact value.
    if (g >= 0.0 || !(std::fabs(sample) > std::fabs(amplitude))) return sample;
    return shape(g + period);
  });
}

Samples sinc(std::size_t length, double amplitude, std::int32_t position, double beta) {
  const double omega = (beta * 2.0) * kPi;
  const double n = static_cast<double>(length);
  const double p = static_cast<double>(position);
  return generate(length, [=](double i) {
    if (i == p) return amplitude;
    const double x = ((i - p) * omega) / n;
    return (std::sin(x) / x) * amplitude;
  });
}

Samples gauss(std::size_t length, double amplitude, double position, double sigma) {
  const double denominator = (sigma * sigma) * 2.0;
  const auto sample = [=](double i) {
    const double d = i - position;
    return std::exp((-d * d) / denominator) * amplitude;
  };
  // The same operations on the same values: a mirrored sample is a copy.
  return generateMirrored(length, position, sample, [](double mirrored) { return mirrored; });
}

Samples drag(std::size_t length, double amplitude, double position, double sigma) {
  // 0.6065306597126334 is e^-0.5, the Gaussian's value one sigma from its centre.
  const double scale = amplitude / (0.6065306597126334 / sigma);
  const double variance = sigma * sigma;
  const double denominator = variance * 2.0;
  const auto sample = [=](double i) {
    const double d = position - i;
    return std::exp((-d * d) / denominator) * ((d / variance) * scale);
  };
  // The mirrored sample takes -d for d: the same exponential times a product
  // of the opposite sign, which is exactly the negation. Not for a NaN, whose
  // sign would differ from the one the operations give it.
  return generateMirrored(length, position, sample, [](double mirrored) { return -mirrored; });
}

Samples rrc(std::size_t length, double amplitude, double position, double beta, double width) {
  const double b = 4.0 * beta;
  const double t0 = 1.0 - beta;
  const double t1 = beta + 1.0;
  const double centre = b / kPi + t0;
  // The pulse's limit where its denominator vanishes (t = ±1/b); the two
  // factors are 1 + 2/π and 1 - 2/π.
  const double atPole =
      (std::sin(kPi / b) * 1.6366197723675815 + std::cos(kPi / b) * 0.3633802276324186) *
      (beta / 1.4142135623730951);
  const double pole = 1.0 / b;
  return generate(length, [=](double i) {
    const double t = (i - position) * width;
    if (t == 0.0) return centre * amplitude;
    if (t == pole || t == -pole) return atPole * amplitude;
    const double u = t * kPi;
    const double v = t * b;
    const double denominator = (1.0 - v * v) * u;
    // t·b may round to ±1 where t is not exactly ±1/b; that is the pole too.
    if (denominator == 0.0) return atPole * amplitude;
    return ((std::cos(t1 * u) * v + std::sin(t0 * u)) / denominator) * amplitude;
  });
}

Samples blackman(std::size_t length, double amplitude, double alpha) {
  if (isSingleSample(length)) return Samples(1, amplitude);
  const double a0 = (1.0 - alpha) * 0.5;
  const double a2 = alpha * 0.5;
  const double d = static_cast<double>(length) - 1.0;
  return generate(length, [=](double i) {
    return (std::cos((i * kFourPi) / d) * a2 + (std::cos((i * kTwoPi) / d) * -0.5 + a0)) *
           amplitude;
  });
}

Samples hamming(std::size_t length, double amplitude) {
  if (isSingleSample(length)) return Samples(1, amplitude);
  const double d = static_cast<double>(length) - 1.0;
  // 0.45999999999999996 is 1 - 0.54 in double precision, not 0.46.
  return generate(length, [=](double i) {
    return (std::cos((i * kTwoPi) / d) * -0.45999999999999996 + 0.54) * amplitude;
  });
}

Samples hann(std::size_t length, double amplitude) {
  if (isSingleSample(length)) return Samples(1, amplitude);
  const double d = static_cast<double>(length) - 1.0;
  const double half = amplitude * 0.5;
  return generate(length, [=](double i) { return (1.0 - std::cos((i * kTwoPi) / d)) * half; });
}

std::size_t chirpPaddedLength(std::size_t length) { return (length + 15) / 16 * 16; }

Samples chirp(std::size_t length, double amplitude, double startFrequency, double stopFrequency,
              double initialPhase) {
  const double omega0 = startFrequency * kTwoPi;
  const double n = static_cast<double>(length);
  const double k = (((stopFrequency - startFrequency) / n) * kTwoPi) * 0.5;
  Samples samples = generate(length, [=](double i) {
    return std::sin((i * i) * k + ((omega0 * i) + initialPhase)) * amplitude;
  });
  samples.resize(chirpPaddedLength(length), 0.0);
  return samples;
}

}  // namespace vexil::waveshapes
