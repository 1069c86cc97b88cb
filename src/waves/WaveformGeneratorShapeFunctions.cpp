// The shape and window functions: arguments already read by their rules,
// remaining checks here, samples from the shape kernels.

#include "foundation/ErrorMessages.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WaveformGeneratorCall.hpp"
#include "waves/WaveformGeneratorShapes.hpp"

namespace vexil {

using wavegen::Call;

namespace {

// Parameters shared by the rule sets: 0 the length, 1 the amplitude.
constexpr std::size_t kAmplitude = 1;
// Periodic shapes: phase offset and number of periods.
constexpr std::size_t kPhase = 2;
constexpr std::size_t kPeriods = 3;
// Pulses: position and sigma (beta for "sinc" and "rrc"), then the width of "rrc".
constexpr std::size_t kPosition = 2;
// kShape and kPeriods share index 3, and kPosition and kPhase share index 2: the periodic and the
// pulse rule sets each lay out their own arguments, so a function uses only the names of its own
// set.
constexpr std::size_t kShape = 3;
constexpr std::size_t kWidth = 4;

}  // namespace

// Each shape calls checkFits before its kernel, so a length that checkFits refuses throws before
// any samples are allocated.
Signal WaveformGenerator::zeros(const Call& call) {
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::constant(call.length(), 0.0));
}

Signal WaveformGenerator::ones(const Call& call) {
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::constant(call.length(), 1.0));
}

// Every sample equals argument 1, the level.
Signal WaveformGenerator::rect(const Call& call) {
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::constant(call.length(), call[1]));
}

// Both levels are checked before the length, so a level beyond the amplitude range is reported
// first.
Signal WaveformGenerator::ramp(const Call& call) {
  // The two levels are named by their position alone in this diagnostic.
  for (std::size_t level : {1, 2}) {
    // The message and the exception both number a level from one more: level 1 is reported as 2
    // and level 2 as 3.
    if (wavegen::beyondAmplitude(call[level])) {
      throw WaveformGeneratorValueException(
          ErrorMessages::format(87, std::to_string(level + 1), call.function),
          static_cast<uint64_t>(level + 1));
    }
  }
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::ramp(call.length(), call[1], call[2]));
}

// With zeroAllowed (sin, cos) only a negative count is refused, so a NaN passes; otherwise zero
// and negative counts are refused, and a NaN is too, since !(periods > 0.0) holds for it. With
// periods 0, sin passes while sawtooth throws diagnostic 94.
void WaveformGenerator::checkPeriods(const Call& call, bool zeroAllowed) const {
  const double periods = call[kPeriods];
  // A piecewise shape of zero periods would have an infinite period.
  const bool refused = zeroAllowed ? periods < 0.0 : !(periods > 0.0);
  if (refused) {
    throw WaveformGeneratorValueException(
        ErrorMessages::format(94, call.argumentName(kPeriods), call.function),
        static_cast<uint64_t>(call.position[kPeriods]));
  }
  // This comes after the period check, so a bad period count is reported before a length error.
  checkFits(1, call.length(), 1);
}

Signal WaveformGenerator::sin(const Call& call) {
  checkPeriods(call, true);
  return oneChannel(
      waveshapes::sine(call.length(), call[kAmplitude], call[kPhase], call[kPeriods]));
}

Signal WaveformGenerator::cos(const Call& call) {
  checkPeriods(call, true);
  return oneChannel(
      waveshapes::cosine(call.length(), call[kAmplitude], call[kPhase], call[kPeriods]));
}

// A rise share of 1.0 makes the shape rise over the whole period; triangle passes 0.5, which rises
// over half of it.
Signal WaveformGenerator::sawtooth(const Call& call) {
  checkPeriods(call, false);
  return oneChannel(waveshapes::genericTriangle(call.length(), call[kAmplitude], call[kPeriods],
                                                1.0, call[kPhase]));
}

Signal WaveformGenerator::triangle(const Call& call) {
  checkPeriods(call, false);
  return oneChannel(waveshapes::genericTriangle(call.length(), call[kAmplitude], call[kPeriods],
                                                0.5, call[kPhase]));
}

// This only warns, so the waveform is still built. A position equal to the length gives no
// warning.
void WaveformGenerator::warnPositionBeyondEnd(const Call& call) const {
  if (call[kPosition] > static_cast<double>(call.length())) {
    warn(ErrorMessages::format(95, call.argumentName(kPosition), call.function));
  }
}

// The kernel takes the position truncated to int32_t, so 2.7 becomes 2. A zero beta throws a value
// exception that carries the argument's position.
Signal WaveformGenerator::sinc(const Call& call) {
  warnPositionBeyondEnd(call);
  if (call[kShape] == 0.0) {
    throw WaveformGeneratorValueException(
        ErrorMessages::format(98, call.argumentName(kShape), call.function),
        static_cast<uint64_t>(call.position[kShape]));
  }
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::sinc(call.length(), call[kAmplitude],
                                     static_cast<int32_t>(call[kPosition]), call[kShape]));
}

// This serves gauss and drag: a zero sigma would make their kernels' denominator 2·sigma² zero, so
// it throws diagnostic 98 before the length check.
void WaveformGenerator::checkPulse(const Call& call) const {
  warnPositionBeyondEnd(call);
  if (call[kShape] == 0.0) {
    throw WaveformGeneratorException(
        ErrorMessages::format(98, call.argumentName(kShape), call.function));
  }
  checkFits(1, call.length(), 1);
}

Signal WaveformGenerator::gauss(const Call& call) {
  checkPulse(call);
  return oneChannel(
      waveshapes::gauss(call.length(), call[kAmplitude], call[kPosition], call[kShape]));
}

Signal WaveformGenerator::drag(const Call& call) {
  checkPulse(call);
  return oneChannel(
      waveshapes::drag(call.length(), call[kAmplitude], call[kPosition], call[kShape]));
}

// Beta and width are not checked here: the kernel itself handles t = 0 and the pole at t =
// ±1/(4·beta).
Signal WaveformGenerator::rrc(const Call& call) {
  warnPositionBeyondEnd(call);
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::rrc(call.length(), call[kAmplitude], call[kPosition], call[kShape],
                                    call[kWidth]));
}

// A window reads its alpha at index 2.
Signal WaveformGenerator::blackman(const Call& call) {
  checkFits(1, call.length(), 1);
  constexpr std::size_t kAlpha = 2;
  return oneChannel(waveshapes::blackman(call.length(), call[kAmplitude], call[kAlpha]));
}

Signal WaveformGenerator::hamming(const Call& call) {
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::hamming(call.length(), call[kAmplitude]));
}

Signal WaveformGenerator::hann(const Call& call) {
  checkFits(1, call.length(), 1);
  return oneChannel(waveshapes::hann(call.length(), call[kAmplitude]));
}

// checkFits gets the padded count that chirp returns: a length of 17 becomes 32.
Signal WaveformGenerator::chirp(const Call& call) {
  constexpr std::size_t kStart = 2, kStop = 3, kInitialPhase = 4;
  checkFits(1, waveshapes::chirpPaddedLength(call.length()), 1);
  return oneChannel(waveshapes::chirp(call.length(), call[kAmplitude], call[kStart], call[kStop],
                                      call[kInitialPhase]));
}

// Each argument is one sample, so the waveform's length is the argument count; more than 100
// arguments gives warning 224 but the waveform is still built.
Signal WaveformGenerator::vect(const Call& call) {
  constexpr int32_t kDiscouragedAbove = 100;
  if (call.argumentCount() > kDiscouragedAbove) {
    warn(ErrorMessages::format(224, kDiscouragedAbove));
  }
  // admitSamples sees the count before any memory is reserved.
  admitSamples(call.values.size());
  Samples samples;
  samples.reserve(call.values.size());
  // k counts arguments from 1 for their names: the second sample comes from values[1] and is named
  // argumentName(2, "amplitude").
  for (int32_t k = 1; k <= call.argumentCount(); ++k) {
    samples.push_back(
        readDouble(call.values[k - 1], wavegen::argumentName(k, "amplitude"), call.function));
  }
  return oneChannel(std::move(samples));
}

}  // namespace vexil
