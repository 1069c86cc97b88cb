/*
 * Converts instrument model codes to their spellings and back and lists every real model. The
 * kSpellings table, indexed by the enum value, is the only source of spellings; codesBySpelling
 * inverts it into a hash map built once on first use, and allDevices builds, also once, a sorted
 * set of the codes between None and Unknown.
 */
#include "device/DeviceTypeCode.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

namespace vexil {
namespace {

namespace DeviceTypeCodeName {
constexpr std::string_view none = "none";
constexpr std::string_view orl = "ORL";
constexpr std::string_view orlka = "ORLKA";
constexpr std::string_view orlmo = "ORLMO";
constexpr std::string_view rask = "RASK";
constexpr std::string_view raskka = "RASKKA";
constexpr std::string_view raskwu = "RASKWU";
constexpr std::string_view raskte = "RASKTE";
constexpr std::string_view raskne = "RASKNE";
constexpr std::string_view pim = "PIM";
constexpr std::string_view pimka = "PIMKA";
constexpr std::string_view pimne = "PIMNE";
constexpr std::string_view vantor = "VANTOR";
constexpr std::string_view vantor4 = "VANTOR4";
constexpr std::string_view vantor8 = "VANTOR8";
constexpr std::string_view kelm = "KELM";
constexpr std::string_view kelmte2 = "KELMTE2";
constexpr std::string_view kelmte4 = "KELMTE4";
constexpr std::string_view kelmdi4 = "KELMDI4";
constexpr std::string_view kelmdi8 = "KELMDI8";
constexpr std::string_view kelmfo = "KELMFO";
constexpr std::string_view kelmka = "KELMKA";
constexpr std::string_view tovan = "TOVAN";
constexpr std::string_view kelmxa = "KELMXA";
constexpr std::string_view kelmpu2 = "KELMPU2";
constexpr std::string_view kelmpu4 = "KELMPU4";
constexpr std::string_view nurr = "NURR";
constexpr std::string_view nurrka = "NURRKA";
constexpr std::string_view didavu = "DIDAVU";
constexpr std::string_view mervano = "MERVANO";
constexpr std::string_view unknown = "unknown";
}  // namespace DeviceTypeCodeName

namespace name = DeviceTypeCodeName;

// Indexed by code: the accepted spelling of every model, "none" and "unknown" included.
constexpr std::array<std::string_view, 31> kSpellings{
    name::none,    name::orl,     name::orlka,   name::orlmo,  name::rask,    name::raskka,
    name::raskwu,  name::raskte,  name::raskne,  name::pim,    name::pimka,   name::pimne,
    name::vantor,  name::vantor4, name::vantor8, name::kelm,   name::kelmte2, name::kelmte4,
    name::kelmdi4, name::kelmdi8, name::kelmfo,  name::kelmka, name::tovan,   name::kelmxa,
    name::kelmpu2, name::kelmpu4, name::nurr,    name::nurrka, name::didavu,  name::mervano,
    name::unknown};

// All 31 spellings are keys, so "none" parses to None and "unknown" to Unknown; the keys view
// constexpr literals and stay valid for the program's lifetime.
const std::unordered_map<std::string_view, DeviceTypeCode>& codesBySpelling() {
  static const auto codes = [] {
    std::unordered_map<std::string_view, DeviceTypeCode> map;
    for (std::uint32_t code = 0; code < kSpellings.size(); ++code) {
      map.emplace(kSpellings[code], static_cast<DeviceTypeCode>(code));
    }
    return map;
  }();
  return codes;
}

}  // namespace

std::string toString(DeviceTypeCode code) {
  const auto value = static_cast<std::uint32_t>(code);
  // None gives "", not "none", so toString(toDeviceTypeCode("none")) is "".
  if (code == DeviceTypeCode::None) return "";
  // Checked before indexing: Unknown and any value past it, which only a cast can produce, print
  // as "unknown" instead of reading past the 31-entry table.
  if (value >= static_cast<std::uint32_t>(DeviceTypeCode::Unknown)) return "unknown";
  return std::string(kSpellings[value]);
}

std::ostream& operator<<(std::ostream& out, DeviceTypeCode code) { return out << toString(code); }

DeviceTypeCode toDeviceTypeCode(const std::string& text) {
  // The empty text is handled before the lookup; any other text missing from the table, "orl" in
  // lower case for example, gives Unknown, just as the text "unknown" does.
  if (text.empty()) return DeviceTypeCode::None;
  const auto& codes = codesBySpelling();
  const auto found = codes.find(text);
  return found == codes.end() ? DeviceTypeCode::Unknown : found->second;
}

const boost::container::flat_set<DeviceTypeCode>& allDevices() {
  static const auto devices = [] {
    boost::container::flat_set<DeviceTypeCode> set;
    // Starting at 1 skips None and stopping before Unknown leaves the 29 codes from ORL to
    // MERVANO; inserting them in ascending order appends each at the flat set's end.
    for (std::uint32_t code = 1; code < static_cast<std::uint32_t>(DeviceTypeCode::Unknown);
         ++code) {
      set.insert(static_cast<DeviceTypeCode>(code));
    }
    return set;
  }();
  return devices;
}

}  // namespace vexil
