#pragma once
// Instrument models.

#include <cstdint>
#include <ostream>
#include <string>

#include <boost/container/flat_set.hpp>

namespace vexil {

enum class DeviceTypeCode : std::uint32_t {
  None = 0,
  ORL = 1,
  ORLKA = 2,
  ORLMO = 3,
  RASK = 4,
  RASKKA = 5,
  RASKWU = 6,
  RASKTE = 7,
  RASKNE = 8,
  PIM = 9,
  PIMKA = 10,
  PIMNE = 11,
  VANTOR = 12,
  VANTOR4 = 13,
  VANTOR8 = 14,
  KELM = 15,
  KELMTE2 = 16,
  KELMTE4 = 17,
  KELMDI4 = 18,
  KELMDI8 = 19,
  KELMFO = 20,
  KELMKA = 21,
  TOVAN = 22,
  KELMXA = 23,
  KELMPU2 = 24,
  KELMPU4 = 25,
  NURR = 26,
  NURRKA = 27,
  DIDAVU = 28,
  MERVANO = 29,
  Unknown = 30,
};

// The model's spelling; None gives "", Unknown and any larger value "unknown".
std::string toString(DeviceTypeCode code);
std::ostream& operator<<(std::ostream& out, DeviceTypeCode code);

// Exact, case-sensitive: "" and "none" give None, any text that is no spelling Unknown.
DeviceTypeCode toDeviceTypeCode(const std::string& text);

// Every model, None and Unknown excluded, ascending.
const boost::container::flat_set<DeviceTypeCode>& allDevices();

}  // namespace vexil
