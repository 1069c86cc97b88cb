#pragma once
// The compiler's sequencer targets and the sequencer kind a caller asks for.

#include <cstdint>
#include <string>

namespace vexil {

// Bit values, so that a stage can test a target against a mask of several targets:
// `hasAnyOf(type, AwgDeviceType::RASKKA | AwgDeviceType::RASKTE)`.
enum class AwgDeviceType : std::uint32_t {
  None = 0,     // the model and sequencer kind have no sequencer target
  RASKKA = 1,   // the RASK models RASK, RASKKA, RASKWU and RASKNE (Tarvik)
  VANTOR = 2,   // VANTOR4 and VANTOR8 (Monder)
  RASKTE = 4,   // RASKTE (Tarvik)
  KELMTE = 8,   // KELMTE2, KELMTE4, and KELMFO driven as QA sequencer (Monder)
  KELMDI = 16,  // KELMDI4 and KELMDI8 (Monder)
  KELMFO = 32,  // KELMFO driven as SG sequencer (Monder)
};

enum class AwgSequencerType : std::uint32_t {
  Auto = 0,
  QA = 1,
  SG = 2,
};

constexpr std::uint32_t toUnderlying(AwgDeviceType type) {
  return static_cast<std::uint32_t>(type);
}

constexpr AwgDeviceType operator|(AwgDeviceType a, AwgDeviceType b) {
  return static_cast<AwgDeviceType>(toUnderlying(a) | toUnderlying(b));
}

constexpr AwgDeviceType operator&(AwgDeviceType a, AwgDeviceType b) {
  return static_cast<AwgDeviceType>(toUnderlying(a) & toUnderlying(b));
}

// True when `type` shares a bit with `mask`.
constexpr bool hasAnyOf(AwgDeviceType type, AwgDeviceType mask) {
  return (toUnderlying(type) & toUnderlying(mask)) != 0;
}

inline constexpr AwgDeviceType kTarvikTargets = AwgDeviceType::RASKKA | AwgDeviceType::RASKTE;
inline constexpr AwgDeviceType kMonderTargets =
    AwgDeviceType::VANTOR | AwgDeviceType::KELMTE | AwgDeviceType::KELMDI | AwgDeviceType::KELMFO;

// The two instruction-set generations.
constexpr bool isTarvik(AwgDeviceType type) { return hasAnyOf(type, kTarvikTargets); }
constexpr bool isMonder(AwgDeviceType type) { return hasAnyOf(type, kMonderTargets); }

// "auto", "QA", "SG", and "unknown" for any other value.
std::string toString(AwgSequencerType sequencer);

}  // namespace vexil
