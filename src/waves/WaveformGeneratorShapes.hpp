#pragma once
// Sample kernels of the shape and window functions: plain numbers in, one
// channel of samples out. They check nothing; the waveform generator reads and
// checks the arguments first. Every formula keeps the order of operations and
// the constants of the language's definition of the shape, so that the same
// program always yields the same sample words.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexil::waveshapes {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kFourPi = 12.566370614359172;

std::vector<double> constant(std::size_t length, double value);
// Linear from `start` (first sample) to `end` (last sample); one sample is `end`.
std::vector<double> ramp(std::size_t length, double start, double end);

std::vector<double> sine(std::size_t length, double amplitude, double phase, double periods);
std::vector<double> cosine(std::size_t length, double amplitude, double phase, double periods);
// Piecewise-linear periodic shape rising over `riseShare` of each period: 1 is
// a sawtooth, 0.5 a triangle. `periods` must be positive.
std::vector<double> genericTriangle(std::size_t length, double amplitude, double periods,
                                    double riseShare, double phase);

std::vector<double> sinc(std::size_t length, double amplitude, std::int32_t position, double beta);
std::vector<double> gauss(std::size_t length, double amplitude, double position, double sigma);
// The derivative of the Gaussian pulse, scaled so that its extremes are ±amplitude.
std::vector<double> drag(std::size_t length, double amplitude, double position, double sigma);
// Root-raised-cosine pulse with roll-off `beta`, `width` stretching the time axis.
std::vector<double> rrc(std::size_t length, double amplitude, double position, double beta,
                        double width);

std::vector<double> blackman(std::size_t length, double amplitude, double alpha);
std::vector<double> hamming(std::size_t length, double amplitude);
std::vector<double> hann(std::size_t length, double amplitude);

// Linear chirp from `startFrequency` to `stopFrequency` (cycles per sample),
// padded with zeros to the next multiple of 16 samples.
std::vector<double> chirp(std::size_t length, double amplitude, double startFrequency,
                          double stopFrequency, double initialPhase);

// The sample count `chirp` produces for a length.
std::size_t chirpPaddedLength(std::size_t length);

}  // namespace vexil::waveshapes
