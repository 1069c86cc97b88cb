/*
 * Parses, converts and prints calendar versions held as three 64-bit parts. Text is split on dots
 * and each part goes through a strict digit parser. The decimal and packed forms squeeze the parts
 * into 32 bits by taking each part modulo its field width, and their from-functions take the
 * fields back out.
 */
#include "foundation/Version.hpp"

#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include <boost/throw_exception.hpp>

#include "foundation/CommitHash.hpp"
#include "foundation/Exception.hpp"

namespace vexil {

namespace TesselVersion {
const char* const commitHash = build::commitHash;
}  // namespace TesselVersion

namespace {

constexpr VersionTriple kTesselVersion = {24, 4, 60606};
constexpr std::size_t kShortHashLength = 12;

// Digits after at most one sign; '-' negates modulo 2^64. Nothing else passes.
std::optional<std::uint64_t> parseVersionPart(std::string_view part) {
  bool negative = false;
  if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
    negative = part.front() == '-';
    part.remove_prefix(1);
  }
  if (part.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying: value * 10 + digit overflows only when value exceeds (max -
    // digit) / 10, and such a part is rejected.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Unsigned negation wraps, so "-1" gives 2^64 - 1.
  return negative ? 0 - value : value;
}

}  // namespace

VersionTriple extractVersionTriple(const std::string& text) {
  VersionTriple triple{0, 0, 0};
  std::string_view rest = text;
  for (std::size_t position = 0; position < triple.size(); ++position) {
    const auto dot = rest.find('.');
    const auto value = parseVersionPart(rest.substr(0, dot));
    if (!value) return {0, 0, 0};
    triple[position] = *value;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return triple;
}

CalVer getTesselVersion() {
  return CalVer(kTesselVersion[0], kTesselVersion[1], kTesselVersion[2]);
}

std::string getTesselVersionWithCommitHash() {
  return std::string(TesselVersion::fullVersion) + " (" +
         std::string(TesselVersion::commitHash).substr(0, kShortHashLength) + ")";
}

bool isSet(const VersionTriple& triple) {
  return triple[0] != 0 || triple[1] != 0 || triple[2] != 0;
}
bool isSet(const CalVer& version) { return isSet(version.triple()); }

std::uint32_t asDecimal(const CalVer& version) {
  // For {24, 4, 123}: 24 * 10^7 + 4 * 10^5 + 123 = 240400123; the largest possible result,
  // 999999999, fits in 32 bits.
  return static_cast<std::uint32_t>((version.year() % 100) * 10000000 +
                                    (version.month() % 100) * 100000 + version.build() % 100000);
}

CalVer fromDecimal(std::uint32_t revision) {
  // Inverts asDecimal only while month < 100 and build < 100000, since larger parts lost their
  // high digits there.
  return CalVer(revision / 10000000 % 100, revision / 100000 % 100, revision % 100000);
}

CalVer fromDecimal(const std::string& revision) {
  if (revision.empty()) return CalVer(0, 0, 0);
  try {
    static_assert(sizeof(unsigned long) == sizeof(std::uint64_t));
    // std::stoul stops at the first non-digit, so "240400123abc" reads as 240400123.
    return fromDecimal(static_cast<std::uint32_t>(std::stoul(revision, nullptr, 10)));
  } catch (const std::logic_error&) {  // invalid_argument and out_of_range
    BOOST_THROW_EXCEPTION(Exception("Invalid revision '" + revision + "'."));
  }
}

std::uint32_t asBinary(const CalVer& version) {
  // The shifts act on the 64-bit parts before narrowing; {24, 4, 123} packs to 0x1804007B.
  return static_cast<std::uint32_t>((version.year() % 256) << 24 | (version.month() % 256) << 16 |
                                    version.build() % 65536);
}

CalVer fromBinary(std::uint32_t word) {
  return CalVer(word >> 24, (word >> 16) & 0xFF, word & 0xFFFF);
}

std::string toString(const VersionTriple& triple) {
  return std::to_string(triple[0]) + "." + std::to_string(triple[1]) + "." +
         std::to_string(triple[2]);
}
std::string toString(const CalVer& version) { return toString(version.triple()); }

std::ostream& operator<<(std::ostream& out, const CalVer& version) {
  return out << toString(version);
}

bool operator==(const CalVer& a, const CalVer& b) { return a.triple() == b.triple(); }
// std::array compares lexicographically: year first, then month, then build.
bool operator<(const CalVer& a, const CalVer& b) { return a.triple() < b.triple(); }

}  // namespace vexil
