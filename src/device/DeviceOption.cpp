/*
 * Maps each installable option to its text spelling and back, splits an option list text into
 * items, and builds sets of options. The kSpellings table, indexed by the enum value, gives each
 * option's common spelling and an optional ORL spelling, and optionsBySpelling inverts it into one
 * lookup of all spellings. DeviceOptionSet keeps the options twice: in a hash set for membership,
 * and in a map keyed by each option's spelling for the set's family, which fixes iteration order.
 * Parsing runs splitDeviceOptions first, then toDeviceOptions, which calls toDeviceOption on each
 * item.
 */
#include "device/DeviceOption.hpp"

#include <array>
#include <string_view>
#include <unordered_map>

#include <boost/algorithm/string/trim.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

namespace DeviceOptionName {
constexpr std::string_view pim = "PIM";
constexpr std::string_view pimOrl = "PIMK";
constexpr std::string_view md = "MD";
constexpr std::string_view ff = "FF";
constexpr std::string_view pll = "PLL";
constexpr std::string_view pid = "PID";
constexpr std::string_view mod = "MOD";
constexpr std::string_view rt = "RT";
constexpr std::string_view rtOrl = "RTK";
constexpr std::string_view uhs = "UHS";
constexpr std::string_view awg = "AWG";
constexpr std::string_view dig = "DIG";
constexpr std::string_view e10g = "10G";
constexpr std::string_view qe = "QE";
constexpr std::string_view f5m = "F5M";
constexpr std::string_view rub = "RUB";
constexpr std::string_view box = "BOX";
constexpr std::string_view ia = "IA";
constexpr std::string_view web = "WEB";
constexpr std::string_view cnt = "CNT";
constexpr std::string_view noui = "NOUI";
constexpr std::string_view me = "ME";
constexpr std::string_view pc = "PC";
constexpr std::string_view qc = "QA";
constexpr std::string_view skw = "SKW";
constexpr std::string_view w16 = "16W";
constexpr std::string_view qc2ch = "QC2CH";
constexpr std::string_view qc4ch = "QC4CH";
constexpr std::string_view qc6ch = "QC6CH";
constexpr std::string_view rtr = "RTR";
constexpr std::string_view plus = "PLUS";
constexpr std::string_view lrt = "LRT";
}  // namespace DeviceOptionName

namespace name = DeviceOptionName;

// One row of kSpellings; a row's position is its option's enum value, so the rows must follow the
// enum order exactly.
struct OptionSpelling {
  std::string_view spelling;
  std::string_view orlSpelling;  // empty: the ORL family uses the common spelling
};

// Indexed by option value.
constexpr std::array<OptionSpelling, 30> kSpellings{{
    {name::pim, name::pimOrl},
    {name::md, {}},
    {name::ff, {}},
    {name::pll, {}},
    {name::pid, {}},
    {name::mod, {}},
    {name::rt, name::rtOrl},
    {name::uhs, {}},
    {name::awg, {}},
    {name::dig, {}},
    {name::e10g, {}},
    {name::qe, {}},
    {name::f5m, {}},
    {name::rub, {}},
    {name::box, {}},
    {name::ia, {}},
    {name::web, {}},
    {name::cnt, {}},
    {name::noui, {}},
    {name::me, {}},
    {name::pc, {}},
    {name::qc, {}},
    {name::skw, {}},
    {name::w16, {}},
    {name::qc2ch, {}},
    {name::qc4ch, {}},
    {name::qc6ch, {}},
    {name::rtr, {}},
    {name::plus, {}},
    {name::lrt, {}},
}};

// Built once, on the first call, and kept for the program's lifetime; the keys view the constexpr
// literals, which live as long. Both spellings of PIM and RT lead to the same option, so 30
// options give 32 keys.
const std::unordered_map<std::string_view, DeviceOption>& optionsBySpelling() {
  static const auto options = [] {
    std::unordered_map<std::string_view, DeviceOption> map;
    for (std::uint32_t value = 0; value < kSpellings.size(); ++value) {
      const auto option = static_cast<DeviceOption>(value);
      map.emplace(kSpellings[value].spelling, option);
      if (!kSpellings[value].orlSpelling.empty()) {
        map.emplace(kSpellings[value].orlSpelling, option);
      }
    }
    return map;
  }();
  return options;
}

}  // namespace

std::string toString(DeviceOption option, DeviceFamily family) {
  const auto value = static_cast<std::uint32_t>(option);
  // A value past the table, which only a cast can produce, gives "" instead of reading past the
  // array.
  if (value >= kSpellings.size()) return "";
  const OptionSpelling& entry = kSpellings[value];
  // Only rows with a second spelling differ: PIM gives "PIMK" for ORL and "PIM" for every other
  // family, while MD is "MD" everywhere.
  if (family == DeviceFamily::ORL && !entry.orlSpelling.empty()) {
    return std::string(entry.orlSpelling);
  }
  return std::string(entry.spelling);
}

DeviceOption toDeviceOption(const std::string& text) {
  if (text.empty()) BOOST_THROW_EXCEPTION(Exception("Empty device option string."));
  const auto& options = optionsBySpelling();
  // The family plays no part here, so "RTK" gives RT for any device; there is no trimming or case
  // folding, so " PIM" and "pim" both throw.
  const auto found = options.find(text);
  if (found == options.end()) {
    BOOST_THROW_EXCEPTION(Exception("Unknown device option '" + text + "'."));
  }
  return found->second;
}

std::vector<std::string> splitDeviceOptions(const std::string& text) {
  const std::string trimmed = boost::algorithm::trim_copy(text);
  std::vector<std::string> items;
  if (trimmed.empty()) return items;
  std::size_t start = 0;
  // Each pass takes the text from start up to the next newline, and the part after the last
  // newline is pushed after the loop: "  PIM\nMD\n\nRT \n" trims to "PIM\nMD\n\nRT" and gives
  // "PIM", "MD", "" and "RT".
  for (std::size_t newline = trimmed.find('\n'); newline != std::string::npos;
       newline = trimmed.find('\n', start)) {
    items.push_back(trimmed.substr(start, newline - start));
    start = newline + 1;
  }
  items.push_back(trimmed.substr(start));
  return items;
}

DeviceOptionSet::DeviceOptionSet(DeviceFamily family) : family_(family) {
  options_.max_load_factor(1.0F);
}

DeviceOptionSet::DeviceOptionSet(const std::initializer_list<DeviceOption>& options,
                                 DeviceFamily family)
    : DeviceOptionSet(family) {
  for (DeviceOption option : options) insert(option);
}

void DeviceOptionSet::insert(DeviceOption option) {
  options_.insert(option);
  // A repeated insert leaves both containers as they were, because both the set and emplace ignore
  // a key that is already there.
  spellings_.emplace(toString(option, family_), option);
}

DeviceOptionSet toDeviceOptions(const std::vector<std::string>& texts, DeviceFamily family) {
  DeviceOptionSet options(family);
  for (const std::string& text : texts) {
    try {
      options.insert(toDeviceOption(text));
    } catch (const Exception&) {
      // An option the compiler does not know is no reason to refuse the instrument.
    }
  }
  return options;
}

std::string toString(const DeviceOptionSet& options, DeviceFamily family,
                     const std::string& separator) {
  std::string joined;
  bool first = true;
  // Options come in the order of the set's own family spellings but are spelled for the given
  // family; an empty set gives "".
  for (DeviceOption option : options) {
    if (!first) joined += separator;
    joined += toString(option, family);
    first = false;
  }
  return joined;
}

}  // namespace vexil
