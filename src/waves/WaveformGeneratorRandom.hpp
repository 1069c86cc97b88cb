#pragma once
// The random streams of the noise functions, coded by hand so that a program
// yields the same samples with every standard library: the uniform draws and
// the normal deviates are defined here, only the 64-bit Mersenne Twister
// engine itself comes from the standard library.

#include <cmath>
#include <cstdint>
#include <random>

namespace vexil::waverandom {

// The minimal standard generator x(k+1) = 48271 x(k) mod (2^31 - 1), starting
// at state 1 (so its first output is 48271).
class MinimalStandardGenerator {
 public:
  std::uint32_t next() {
    state_ = static_cast<std::uint32_t>(std::uint64_t{state_} * 48271u % 2147483647u);
    return state_;
  }

  // Uniform in [0, 1) from two consecutive outputs.
  double uniform() {
    const double r1 = next() - 1u;
    const double r2 = next() - 1u;
    // 4.6116860098374533e18 is 2147483646 squared.
    return (r2 * 2147483646.0 + r1) / 4.6116860098374533e18;
  }

 private:
  std::uint32_t state_ = 1;
};

// Uniform from the next 64-bit output of the engine: output × 2^-64.
class EngineUniform {
 public:
  explicit EngineUniform(std::mt19937_64& engine) : engine_(engine) {}
  double uniform() { return static_cast<double>(engine_()) * 0x1p-64; }

 private:
  std::mt19937_64& engine_;
};

// Normal deviates by the polar method. Each deviate pair yields a spare that
// the next call returns; a new object starts without one.
template <typename UniformSource>
class PolarNormal {
 public:
  explicit PolarNormal(UniformSource& source) : source_(source) {}

  double next() {
    if (hasSpare_) {
      hasSpare_ = false;
      return spare_;
    }
    double u, v, s;
    do {
      u = 2.0 * source_.uniform() - 1.0;
      v = 2.0 * source_.uniform() - 1.0;
      s = u * u + v * v;
    } while (s > 1.0 || s == 0.0);
    const double m = std::sqrt((std::log(s) * -2.0) / s);
    spare_ = v * m;
    hasSpare_ = true;
    return u * m;
  }

 private:
  UniformSource& source_;
  double spare_ = 0.0;
  bool hasSpare_ = false;
};

}  // namespace vexil::waverandom
