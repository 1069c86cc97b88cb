/*
 * Checks the version helpers: parsing dotted text into a triple, the product's own version and its
 * text forms, a nine-digit decimal revision, a 32-bit packed word, and ordering. Parsing accepts a
 * leading plus sign and ignores anything after a third component. It rejects empty components,
 * leading spaces and text glued to a number. A rejected text yields the zero triple, which isSet
 * reports as unset.
 */
#include "foundation/Version.hpp"

#include <limits>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// The decimal form of 24.4.60606: 24 × 10^7 + 4 × 10^5 + 60606 = 240460606, which fits an unsigned
// 32-bit value.
constexpr std::uint32_t kProductRevision = 24 * 10000000 + 4 * 100000 + 60606;

struct ParseCase {
  std::string text;
  VersionTriple expected;
};

class VersionParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(VersionParseTest, ReadsTheTriple) {
  const auto& c = GetParam();
  EXPECT_EQ(extractVersionTriple(c.text), c.expected);
  const CalVer version(c.text);
  EXPECT_EQ(version.triple(), c.expected);
  EXPECT_EQ(isSet(version), c.expected != (VersionTriple{0, 0, 0}));
}

// A minus sign wraps as unsigned arithmetic, so "-1" reads as the 64-bit maximum; one past that
// maximum overflows and the whole text is rejected.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParseTest,
    testing::Values(ParseCase{"24.04.60606", {24, 4, 60606}}, ParseCase{"24.4", {24, 4, 0}},
                    ParseCase{"24", {24, 0, 0}}, ParseCase{"24.4.60606.7", {24, 4, 60606}},
                    ParseCase{"24.4.1.junk", {24, 4, 1}}, ParseCase{"+24.4.1", {24, 4, 1}},
                    ParseCase{"-1.0.0", {kMax, 0, 0}},
                    ParseCase{"18446744073709551615.1", {kMax, 1, 0}},
                    ParseCase{"18446744073709551616.1", {0, 0, 0}}, ParseCase{"", {0, 0, 0}},
                    ParseCase{"24..1", {0, 0, 0}}, ParseCase{"24.4.", {0, 0, 0}},
                    ParseCase{" 24.4.1", {0, 0, 0}}, ParseCase{"V24.4.1", {0, 0, 0}},
                    ParseCase{"24.4.1rc1", {0, 0, 0}}, ParseCase{"24.x", {0, 0, 0}},
                    ParseCase{"+.1", {0, 0, 0}}, ParseCase{"+-1", {0, 0, 0}}));

TEST(VersionTest, ProductVersion) {
  const auto version = getTesselVersion();
  EXPECT_EQ(version, CalVer(24, 4, 60606));
  EXPECT_EQ(CalVer(TesselVersion::fullVersion), version) << "text and triple disagree";
  EXPECT_EQ(toString(version), "24.4.60606");
  std::ostringstream out;
  out << version;
  EXPECT_EQ(out.str(), "24.4.60606");
  EXPECT_EQ(toString(VersionTriple{1, 2, 3}), "1.2.3");
}

TEST(VersionTest, VersionWithCommitHash) {
  EXPECT_TRUE(std::regex_match(std::string(TesselVersion::commitHash), std::regex("[0-9a-f]{40}")));
  const auto text = getTesselVersionWithCommitHash();
  EXPECT_EQ(text.size(), 26u);
  // The text keeps the zero-padded minor "04" and appends the first 12 hex digits of the hash: 11
  // + 2 + 12 + 1 = 26 characters.
  EXPECT_EQ(text, std::string("24.04.60606 (") +
                      std::string(TesselVersion::commitHash).substr(0, 12) + ")");
}

TEST(VersionTest, DecimalRevision) {
  EXPECT_EQ(asDecimal(getTesselVersion()), kProductRevision);
  EXPECT_EQ(fromDecimal(kProductRevision), getTesselVersion());
  // Fields are reduced before packing: major and minor modulo 100, patch modulo 100000. So
  // 124.104.160606 gives the product's value, and the 64-bit maximum leaves 15, 15 and 51615.
  EXPECT_EQ(asDecimal(CalVer(124, 104, 160606)), kProductRevision);
  EXPECT_EQ(asDecimal(CalVer(kMax, kMax, kMax)), 15u * 10000000 + 15 * 100000 + 51615);
  // Unpacking divides by 10^7 and then by 10^5, so 999999999 splits into 99, 99 and 99999.
  EXPECT_EQ(fromDecimal(std::uint32_t{999999999}), CalVer(99, 99, 99999));
}

TEST(VersionTest, DecimalRevisionFromText) {
  EXPECT_EQ(fromDecimal(std::string()), CalVer(0, 0, 0));
  EXPECT_EQ(fromDecimal(std::to_string(kProductRevision) + "abc"), getTesselVersion());
  EXPECT_EQ(fromDecimal("  " + std::to_string(kProductRevision)), getTesselVersion());
  // Only the low 32 bits of a number within 64 bits count.
  EXPECT_EQ(fromDecimal(std::to_string((std::uint64_t{1} << 32) + kProductRevision)),
            getTesselVersion());
  for (const std::string bad : {"abc", "99999999999999999999999", " "}) {
    try {
      fromDecimal(bad);
      ADD_FAILURE() << "no exception for '" << bad << "'";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid revision '" + bad + "'.");
      EXPECT_EQ(e.code().value(), 0x8000);
    }
  }
}

TEST(VersionTest, PackedWord) {
  const auto word = asBinary(getTesselVersion());
  EXPECT_EQ(word, (24u << 24) | (4u << 16) | 60606u);
  EXPECT_EQ(fromBinary(word), getTesselVersion());
  // Major and minor keep their low 8 bits and the patch its low 16 bits, so 280 becomes 24 and
  // 126142 becomes 60606.
  EXPECT_EQ(asBinary(CalVer(256 + 24, 4, 65536 + 60606)), word);
  EXPECT_EQ(fromBinary(0xFFFFFFFFu), CalVer(255, 255, 65535));
}

TEST(VersionTest, Order) {
  const auto version = getTesselVersion();
  EXPECT_TRUE(version < CalVer(24, 5, 0));
  EXPECT_TRUE(version < CalVer(25, 0, 0));
  EXPECT_FALSE(CalVer(24, 5, 0) < version);
  EXPECT_FALSE(version < CalVer(24, 4, 60606));
  EXPECT_FALSE(CalVer(24, 4, 60606) < version);
  EXPECT_TRUE(CalVer(1, 0, 0) < CalVer(kMax, 0, 0));
}

}  // namespace
}  // namespace vexil
