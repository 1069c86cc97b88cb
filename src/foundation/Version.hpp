#pragma once
// The product version: a calendar version {year, month, build}, its text, the
// source revision it was built from, and its decimal and packed forms.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace vexil {

namespace TesselVersion {

inline constexpr char fullVersion[] = "24.04.60606";
// The source revision this build comes from (40 hex digits).
extern const char* const commitHash;

}  // namespace TesselVersion

using VersionTriple = std::array<std::uint64_t, 3>;

// Reads "year.month.build"; missing parts count as 0, parts after the third
// are ignored. Any part that is not a number (digits after at most one sign,
// within 64 bits) makes the whole result {0, 0, 0}; never throws.
VersionTriple extractVersionTriple(const std::string& text);

class CalVer {
 public:
  // {0, 0, 0}, the missing version, when the text cannot be read.
  explicit CalVer(const std::string& text) : triple_(extractVersionTriple(text)) {}
  CalVer(std::uint64_t year, std::uint64_t month, std::uint64_t build)
      : triple_{year, month, build} {}

  std::uint64_t year() const { return triple_[0]; }
  std::uint64_t month() const { return triple_[1]; }
  std::uint64_t build() const { return triple_[2]; }
  const VersionTriple& triple() const { return triple_; }

 private:
  VersionTriple triple_;
};

// {24, 4, 60606}; the same release as TesselVersion::fullVersion.
CalVer getTesselVersion();
// The version text, a blank and the first 12 digits of the commit hash in parentheses.
std::string getTesselVersionWithCommitHash();

// Whether the version is not the missing version {0, 0, 0}.
bool isSet(const CalVer& version);
bool isSet(const VersionTriple& triple);

// Decimal revision number: year (mod 100) * 10^7 + month (mod 100) * 10^5 + build (mod 10^5).
std::uint32_t asDecimal(const CalVer& version);
CalVer fromDecimal(std::uint32_t revision);
// Reads the number as strtoul does (its low 32 bits count); an empty text is
// {0, 0, 0}; throws Exception "Invalid revision '<text>'." when no number can be read.
CalVer fromDecimal(const std::string& revision);

// Packed word: year in bits 31-24, month in bits 23-16, build in bits 15-0.
std::uint32_t asBinary(const CalVer& version);
CalVer fromBinary(std::uint32_t word);

// "year.month.build" in decimal, without leading zeros.
std::string toString(const CalVer& version);
std::string toString(const VersionTriple& triple);
std::ostream& operator<<(std::ostream& out, const CalVer& version);

bool operator==(const CalVer& a, const CalVer& b);
bool operator<(const CalVer& a, const CalVer& b);

}  // namespace vexil
