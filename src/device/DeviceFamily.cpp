/*
 * Converts instrument families to and from text and numbers, splits a family mask into single
 * families, and sorts serial numbers into family ranges. One name table serves both directions of
 * the number–text mapping. Type texts are matched first against a few exact spellings and then by
 * prefix against a sorted map. Family values are single bits, so expand walks a mask's bits upward
 * from the lowest.
 */
#include "device/DeviceFamily.hpp"

#include <array>
#include <map>
#include <string_view>
#include <utility>

namespace vexil {
namespace {

struct FamilyName {
  DeviceFamily family;
  std::string_view name;
};

// The table includes None as "" and Unknown as "unknown", so toString has a row for both.
constexpr std::array<FamilyName, 12> kFamilyNames{{
    {DeviceFamily::None, ""},
    {DeviceFamily::ORL, "ORL"},
    {DeviceFamily::RASK, "RASK"},
    {DeviceFamily::PIM, "PIM"},
    {DeviceFamily::VANTOR, "VANTOR"},
    {DeviceFamily::KELM, "KELM"},
    {DeviceFamily::TOVAN, "TOVAN"},
    {DeviceFamily::DIDAVU, "DIDAVU"},
    {DeviceFamily::KELMXA, "KELMXA"},
    {DeviceFamily::NURR, "NURR"},
    {DeviceFamily::MERVANO, "MERVANO"},
    {DeviceFamily::Unknown, "unknown"},
}};

// Family names by which a model spelling begins. No key is a prefix of another, so the
// greatest key not above a text is the only candidate prefix. KELMXA is not here: its
// models are told apart from KELM by their whole spelling.
const std::map<std::string, DeviceFamily>& familyPrefixes() {
  // A function-local static is built on first use, and C++ makes that first initialisation
  // thread-safe.
  static const std::map<std::string, DeviceFamily> prefixes{
      {"ORL", DeviceFamily::ORL},        {"RASK", DeviceFamily::RASK},
      {"PIM", DeviceFamily::PIM},        {"VANTOR", DeviceFamily::VANTOR},
      {"KELM", DeviceFamily::KELM},      {"TOVAN", DeviceFamily::TOVAN},
      {"DIDAVU", DeviceFamily::DIDAVU},  {"NURR", DeviceFamily::NURR},
      {"MERVANO", DeviceFamily::MERVANO}};
  return prefixes;
}

bool inRange(unsigned n, unsigned low, unsigned high) { return n >= low && n <= high; }

}  // namespace

DeviceFamily toDeviceFamily(const std::string& text) {
  // The exact spellings come before the prefix match. Otherwise "KELMPU2" would match the key
  // "KELM" and come out as KELM, not KELMXA.
  if (text.empty() || text == "none") return DeviceFamily::None;
  if (text == "DEFAULT") return DeviceFamily::ORL;
  if (text == "KELMPU2" || text == "KELMPU4" || text == "KELMXA") return DeviceFamily::KELMXA;

  const auto& prefixes = familyPrefixes();
  // For "RASKTE", upper_bound finds "TOVAN", and stepping back gives "RASK", which is a prefix, so
  // the result is RASK. For "KELLY", stepping back from "KELM" gives "DIDAVU", which is no prefix,
  // so the result is Unknown.
  auto it = prefixes.upper_bound(text);
  // The text sorts before every key, as "ABC" does, so no key can be its prefix.
  if (it == prefixes.begin()) return DeviceFamily::Unknown;
  --it;
  // A text shorter than the key compares unequal, so "RAS" gives Unknown. Letter case counts, so
  // "rask" does too.
  if (text.compare(0, it->first.size(), it->first) == 0) return it->second;
  return DeviceFamily::Unknown;
}

DeviceFamily toDeviceFamily(unsigned value) {
  for (const FamilyName& entry : kFamilyNames) {
    // The Unknown row is skipped, so 1024 still maps to Unknown through the fallback. A mask such
    // as 3 matches no row and gives Unknown as well.
    if (entry.family != DeviceFamily::Unknown && toUnderlying(entry.family) == value) {
      return entry.family;
    }
  }
  return DeviceFamily::Unknown;
}

std::string toString(DeviceFamily family) {
  for (const FamilyName& entry : kFamilyNames) {
    if (entry.family == family) return std::string(entry.name);
  }
  return "unknown";
}

std::ostream& operator<<(std::ostream& out, DeviceFamily family) { return out << toString(family); }

std::vector<std::string> toStrings(const std::vector<DeviceFamily>& families) {
  std::vector<std::string> names;
  names.reserve(families.size());
  for (DeviceFamily family : families) names.push_back(toString(family));
  return names;
}

std::vector<DeviceFamily> expand(DeviceFamily mask) {
  std::vector<DeviceFamily> families;
  families.reserve(10);
  const std::uint64_t bits = toUnderlying(mask);
  // For mask 0x0A (RASK|VANTOR), e takes 1, 2, 4, 8 and stops at 16 > 10, giving {RASK, VANTOR}. A
  // mask of 0 gives an empty list.
  for (std::uint64_t e = 1; e <= bits; e <<= 1) {
    // On reaching bit 1024 the loop emits Unknown and stops, so bits above it are dropped.
    if (e == toUnderlying(DeviceFamily::Unknown)) {
      families.push_back(DeviceFamily::Unknown);
      break;
    }
    if ((bits & e) != 0) families.push_back(static_cast<DeviceFamily>(e));
  }
  return families;
}

// The ranges do not overlap. A serial from 14000 to 15999, or from 26000 up, satisfies none of
// these tests. For example, 12500 is a KELM serial.
bool isOrlSerial(unsigned n) { return n < 2000 || inRange(n, 18000, 19999); }
bool isRaskSerial(unsigned n) { return inRange(n, 2000, 2999) || inRange(n, 20000, 21999); }
bool isPimSerial(unsigned n) { return inRange(n, 3000, 7999); }
bool isVantorSerial(unsigned n) { return inRange(n, 8000, 9999); }
bool isTovanSerial(unsigned n) { return inRange(n, 10000, 11999); }
bool isKelmSerial(unsigned n) { return inRange(n, 12000, 13999); }
bool isKelmxaSerial(unsigned n) { return inRange(n, 16000, 17999); }
bool isNurrSerial(unsigned n) { return inRange(n, 22000, 23999); }
bool isLirrSerial(unsigned n) { return inRange(n, 24000, 25999); }

}  // namespace vexil
