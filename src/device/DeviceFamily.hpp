#pragma once
// Instrument families. Bit values: a value with several bits set stands for several
// families (see `DeviceType::belongsTo` and `expand`).

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vexil {

enum class DeviceFamily : std::uint32_t {
  None = 0,
  ORL = 1,
  RASK = 2,
  PIM = 4,
  VANTOR = 8,
  KELM = 16,
  TOVAN = 32,
  DIDAVU = 64,
  KELMXA = 128,
  NURR = 256,
  MERVANO = 512,
  Unknown = 1024,
};

constexpr std::uint32_t toUnderlying(DeviceFamily family) {
  return static_cast<std::uint32_t>(family);
}

constexpr DeviceFamily operator|(DeviceFamily a, DeviceFamily b) {
  return static_cast<DeviceFamily>(toUnderlying(a) | toUnderlying(b));
}

constexpr DeviceFamily operator&(DeviceFamily a, DeviceFamily b) {
  return static_cast<DeviceFamily>(toUnderlying(a) & toUnderlying(b));
}

// The family whose name the (case-sensitive) type text begins with; "DEFAULT" is ORL,
// "KELMPU2"/"KELMPU4"/"KELMXA" are KELMXA, "" and "none" are None, anything else Unknown.
DeviceFamily toDeviceFamily(const std::string& text);
// The number itself when it is a single family (or None), else Unknown.
DeviceFamily toDeviceFamily(unsigned value);

// The family name; None gives "", anything that is not a single family "unknown".
std::string toString(DeviceFamily family);
std::ostream& operator<<(std::ostream& out, DeviceFamily family);
std::vector<std::string> toStrings(const std::vector<DeviceFamily>& families);

// The single families of a mask, ascending; a mask of 1024 or more ends with Unknown.
std::vector<DeviceFamily> expand(DeviceFamily mask);

// Serial-number ranges of the families (bounds inclusive).
bool isOrlSerial(unsigned n);
bool isRaskSerial(unsigned n);
bool isPimSerial(unsigned n);
bool isVantorSerial(unsigned n);
bool isTovanSerial(unsigned n);
bool isKelmSerial(unsigned n);
bool isKelmxaSerial(unsigned n);
bool isNurrSerial(unsigned n);
bool isLirrSerial(unsigned n);  // the instruments of the MERVANO family

}  // namespace vexil
