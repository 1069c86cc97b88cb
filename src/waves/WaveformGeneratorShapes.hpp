#pragma once
// Sample kernels of the shape and window functions: plain numbers in, one
// channel of samples out. They check nothing; the waveform generator reads and
// checks the arguments first. Every formula keeps the order of operations and
// the constants of the language's definition of the shape, so that the same
// program always yields the same sample words.

#include <cstddef>
#include <cstdint>

#include "waves/Signal.hpp"

namespace vexil::waveshapes {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kFourPi = 12.566370614359172;

Samples constant(std::size_t length, double value);
// Linear from `start` (first sample) to `end` (last sample); one sample is `end`.
Samples ramp(std::size_t length, double start, double end);

Samples sine(std::size_t length, double amplitude, double phase, double periods);
Samples cosine(std::size_t length, double amplitude, double phase, double periods);
// Piecewise-linear periodic shape rising over `riseShare` of each period: 1 is
// a sawtooth, 0.5 a triangle. `periods` must be positive.
Samples genericTriangle(std::size_t length, double amplitude, double periods, double riseShare,
                        double phase);

Samples sinc(std::size_t length, double amplitude, std::int32_t position, double beta);
Samples gauss(std::size_t length, double amplitude, double position, double sigma);
// The derivative of the Gaussian pulse, scaled so that its extremes are ±amplitude.
Samples drag(std::size_t length, double amplitude, double position, double sigma);
// Root-raised-cosine pulse with roll-off `beta`, `width` stretching the time axis.
Samples rrc(std::size_t length, double amplitude, double position, double beta, double width);

Samples blackman(std::size_t length, double amplitude, double alpha);
Samples hamming(std::size_t length, double amplitude);
Samples hann(std::size_t length, double amplitude);

// Linear chirp from `startFrequency` to `stopFrequency` (cycles per sample),
// padded with zeros to the next multiple of 16 samples.
Samples chirp(std::size_t length, double amplitude, double startFrequency, double stopFrequency,
              double initialPhase);

// The sample count `chirp` produces for a length.
std::size_t chirpPaddedLength(std::size_t length);

}  // namespace vexil::waveshapes
