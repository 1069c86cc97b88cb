#pragma once
// The loop that turns sample values and marker bytes into raw sample words,
// written least significant byte first wherever the caller wants them: a raw
// buffer of its own, or the waveform's place in the program image. Long runs
// are encoded in parallel slices; every word depends on its sample alone.

#include <cstddef>
#include <cstdint>

namespace vexil::encoding {

// The word forms of util::wave: 14-bit sample with 2 marker bits, 15-bit with
// 1, 16-bit without.
enum class WordForm { TwoMarkers, OneMarker, NoMarkers };

// Encodes `count` samples into 2 × `count` bytes at `out`; sample i takes marker
// byte i when i < `markerCount`, else 0.
void encodeWords(WordForm form, const double* samples, std::size_t count, const uint8_t* markers,
                 std::size_t markerCount, uint8_t* out);

// The vector units encodeWords may use: it takes the widest the machine
// offers; each narrower choice makes the very same words (for tests).
enum class VectorUnits { Widest, Narrowest, None };
void encodeWords(WordForm form, const double* samples, std::size_t count, const uint8_t* markers,
                 std::size_t markerCount, uint8_t* out, VectorUnits units);

}  // namespace vexil::encoding
