#pragma once

#include <cstdint>

namespace vexil {

// The raw sample encoding in which a target's waveform samples are written. Only the value 1
// selects the Monder word forms; every other value (including ones not named here) gets the
// Tarvik form of 14 sample bits and 2 marker bits.
enum class SampleFormat : int32_t {
  Tarvik = 0,      // RASKKA, RASKTE
  Monder16 = 1,    // VANTOR, KELMDI, KELMFO
  TarvikKelm = 2,  // KELMTE: a separate value that still encodes like Tarvik
};

}  // namespace vexil
