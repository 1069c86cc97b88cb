#pragma once
// Conversions between sample values and the 16-bit raw sample words of both
// hardware generations, and the SHA-1 digest that keys cached waveform files.
//
// Word forms (bits of the 16-bit word):
//   double2awg    15-2 sample × 8191,  1-0 marker & 3   (Tarvik; Monder with marker bit 1)
//   double2awg1m  15-1 sample × 16383, 0   marker & 1   (Monder, only marker bit 0 used)
//   double2awg16  15-0 sample × 32767                   (Monder, no markers used)
// Values beyond ±1.0 are limited to full scale; a NaN encodes as 0.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexil::util::wave {

// The smallest multiple of `multiple` not below `value`. In 64 bits, so a result past
// the 32-bit address space shows as such instead of wrapping to a small address.
inline uint64_t roundUp(uint64_t value, uint64_t multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

namespace detail {

// Branch-free, so that encoding streams at memory speed whatever the samples are.
inline double limitSample(double x) {
  x = (x == x) ? x : 0.0;  // NaN
  x = x > 1.0 ? 1.0 : x;
  return x < -1.0 ? -1.0 : x;
}

// Nearest integer, halves away from zero; exact for |v| < 2^31 (no x + 0.5 rounding slip).
// Every step is exact in doubles and free of branches, so a loop of them becomes vector code.
inline int32_t roundHalfAway(double v) {
  const double whole = static_cast<double>(static_cast<int32_t>(v));
  const double fraction = v - whole;
  const double up = fraction >= 0.5 ? 1.0 : 0.0;
  const double down = fraction <= -0.5 ? 1.0 : 0.0;
  return static_cast<int32_t>(whole + up - down);
}

template <int Scale, int MarkerBits>
inline uint16_t encode(double value, uint32_t markerByte) {
  int32_t sample = roundHalfAway(limitSample(value) * Scale);
  uint32_t word =
      (static_cast<uint32_t>(sample) << MarkerBits) | (markerByte & ((1u << MarkerBits) - 1));
  return static_cast<uint16_t>(word);
}

}  // namespace detail

inline uint16_t double2awg(double value, uint32_t marker) {
  return detail::encode<8191, 2>(value, marker);
}
inline uint16_t double2awg1m(double value, uint32_t marker) {
  return detail::encode<16383, 1>(value, marker);
}
inline uint16_t double2awg16(double value) { return detail::encode<32767, 0>(value, 0); }

// A word of the 2-marker form back to its sample: marker bits cleared, divided by 32767.
inline double awg2double(uint16_t word) { return static_cast<int16_t>(word & 0xFFFC) / 32767.0; }
inline uint8_t awg2marker(uint16_t word) { return static_cast<uint8_t>(word & 3); }
// An 18-bit word with a 16-bit sample in bits 17-2.
inline double awg2double16(uint32_t word) {
  return static_cast<int16_t>(static_cast<uint16_t>(word >> 2)) / 32767.0;
}

// SHA-1 of a file's bytes as the five digest words H0..H4; an unreadable file hashes as empty.
std::vector<uint32_t> sha1(const std::string& path);
inline std::vector<uint32_t> hash(const std::string& path) { return sha1(path); }
// SHA-1 of a block of bytes, as the five digest words.
std::vector<uint32_t> sha1(const void* data, std::size_t size);
// Each word as 8 lower-case hexadecimal digits, concatenated.
std::string hash2str(const std::vector<uint32_t>& words);

}  // namespace vexil::util::wave
