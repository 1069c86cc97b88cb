#pragma once
// The compile-time random engine of the random waveform functions. It belongs
// to the thread that runs the compilation; every compilation starts it from
// the seed 5489, so a program yields the same random waves each time unless
// it asks for a fresh seed.

#include <random>

namespace vexil {

class Random {
 public:
  // The calling thread's engine.
  static std::mt19937_64& engine();
  // Reseeds the calling thread's engine from one 64-bit draw of the operating
  // system's random device; other threads' engines are untouched.
  static void seedRandom();
};

}  // namespace vexil
