/*
 * Tests PlayConfig's packing of its fields into the configuration word through encodeCwvf, its
 * inequality operator, and its JSON conversion. The packing cases form a table: each row gives a
 * config, the default rate passed to encodeCwvf and the expected word, and each row becomes one
 * parameterized test. The comparison tests pin down which fields make two configs differ. The JSON
 * tests fix the key order and check that a round trip keeps every field, how numbers are coerced,
 * and that malformed input is rejected.
 */
#include "codegen/PlayConfig.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace vexil {
namespace {

// One row of the packing table; the name also becomes the generated test's name, and defaultRate
// is the argument given to encodeCwvf.
struct PackCase {
  const char* name;
  PlayConfig config;
  int defaultRate;
  std::uint32_t word;
};

PlayConfig withRate(int rate) {
  PlayConfig config;
  config.rate = rate;
  return config;
}

PlayConfig holdPlay() {
  PlayConfig config;
  config.channelMask = 1;
  config.hold = true;
  return config;
}

PlayConfig everyField() {
  PlayConfig config;
  config.channelMask = 2;
  config.rate = 5;
  config.suppress = 0x3FFF;
  config.is4Channel = true;
  config.markerBits = 0xF;
  config.trigger = 3;
  config.precompFlags = 3;
  return config;
}

PlayConfig dummyPlay() {
  PlayConfig config;
  config.channelMask = 3;
  config.dummy = true;
  config.suppress = 5;
  return config;
}

// Each field is set wider than its slot, so the expected word in the table shows the excess bits
// dropped rather than spilling into neighbouring fields.
PlayConfig oversizedFields() {
  PlayConfig config;
  config.channelMask = 0x7;   // two bits reach the word
  config.markerBits = 0x1F;   // four bits
  config.trigger = 0x7;       // two bits
  config.suppress = 0x7FFFF;  // fourteen bits
  return config;
}

// From the rows: a default config packs to 0x3 whatever the argument. A rate of -1 takes the
// argument, so 3 gives 0xF, while -1 sets a flag bit instead (0x400003). A rate of 16 packs like
// rate 0.
const PackCase kPackCases[] = {
    {"DefaultIgnoresArgument", PlayConfig{}, 7, 0x3},
    {"DefaultWithNegativeArgument", PlayConfig{}, -1, 0x3},
    {"NegativeRateUsesDefaultFlag", withRate(-1), -1, 0x400003},
    {"NegativeRateTakesArgument", withRate(-1), 3, 0xF},
    {"HoldPlay", holdPlay(), -1, 0x809F01},
    {"EveryField", everyField(), -1, 0xFF2FFFD6},
    {"RateWiderThanField", withRate(16), -1, 0x3},
    {"DummyPlayOneChannel", dummyPlay(), -1, 0x800141},
    {"FieldsCutToWidth", oversizedFields(), -1, 0x3F0FFFC3},
};

class PlayWordPacking : public testing::TestWithParam<PackCase> {};

TEST_P(PlayWordPacking, PacksWord) {
  // The streamed hex value shows the actual word on failure, next to the decimal values the
  // assertion prints.
  EXPECT_EQ(GetParam().config.encodeCwvf(GetParam().defaultRate), GetParam().word)
      << std::hex << GetParam().config.encodeCwvf(GetParam().defaultRate);
}

INSTANTIATE_TEST_SUITE_P(PlayConfig, PlayWordPacking, testing::ValuesIn(kPackCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayConfigComparison, NowNeverMatters) {
  PlayConfig a, b;
  b.now = true;
  EXPECT_FALSE(a != b);
}

// With the default rate, hold leaves the configs equal; once both rates are 3, hold alone makes
// them differ.
TEST(PlayConfigComparison, HoldMattersOnlyWithExplicitRate) {
  PlayConfig a, b;
  b.hold = true;
  EXPECT_FALSE(a != b);
  a.rate = b.rate = 3;
  EXPECT_TRUE(a != b);
}

TEST(PlayConfigComparison, EveryWordFieldMatters) {
  const auto differsIn = [](auto change) {
    PlayConfig a, b;
    change(b);
    return a != b;
  };
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.channelMask = 1; }));
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.rate = -1; }));
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.suppress = 1; }));
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.is4Channel = true; }));
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.markerBits = 1; }));
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.trigger = 1; }));
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.precompFlags = 1; }));
  EXPECT_TRUE(differsIn([](PlayConfig& c) { c.dummy = true; }));
}

// Checks every field one by one, now included, because operator!= ignores now and so cannot
// confirm a round trip.
void expectSameFields(const PlayConfig& a, const PlayConfig& b) {
  EXPECT_EQ(a.channelMask, b.channelMask);
  EXPECT_EQ(a.rate, b.rate);
  EXPECT_EQ(a.suppress, b.suppress);
  EXPECT_EQ(a.is4Channel, b.is4Channel);
  EXPECT_EQ(a.markerBits, b.markerBits);
  EXPECT_EQ(a.trigger, b.trigger);
  EXPECT_EQ(a.precompFlags, b.precompFlags);
  EXPECT_EQ(a.now, b.now);
  EXPECT_EQ(a.hold, b.hold);
  EXPECT_EQ(a.dummy, b.dummy);
}

TEST(PlayConfigJson, KeysInFixedOrder) {
  EXPECT_EQ(boost::json::serialize(PlayConfig{}.toJson()),
            R"({"channelMask":4294967295,"rate":0,"suppress":0,"is4Channel":false,)"
            R"("markerBits":0,"trigger":0,"precompFlags":0,"now":false,"hold":false,)"
            R"("dummy":false})");
}

TEST(PlayConfigJson, RoundTripKeepsEveryField) {
  PlayConfig config = everyField();
  config.rate = -1;
  config.now = true;
  config.hold = true;
  config.dummy = true;
  const std::string text = boost::json::serialize(config.toJson());
  expectSameFields(PlayConfig::fromJson(boost::json::parse(text)), config);
}

// Unsigned fields accept a double with an integral value, and a wider integer keeps only its low
// 32 bits.
TEST(PlayConfigJson, AcceptsIntegralFloatsForUnsignedFields) {
  boost::json::object json = PlayConfig{}.toJson();
  json["suppress"] = 12.0;
  json["channelMask"] = 8589934593LL;  // 2^33 + 1: the low 32 bits count
  const PlayConfig config = PlayConfig::fromJson(json);
  EXPECT_EQ(config.suppress, 12u);
  EXPECT_EQ(config.channelMask, 1u);
}

// Each lambda damages one copy of a valid object: a missing key, an int for a bool, a float or
// string for rate, a negative unsigned value, a fractional trigger. A non-object input must throw
// too.
TEST(PlayConfigJson, RejectsMissingKeysAndWrongKinds) {
  const boost::json::object valid = PlayConfig{}.toJson();
  const auto rejected = [&](auto change) {
    boost::json::object json = valid;
    change(json);
    EXPECT_ANY_THROW(PlayConfig::fromJson(json)) << boost::json::serialize(json);
  };
  rejected([](boost::json::object& j) { j.erase("dummy"); });
  rejected([](boost::json::object& j) { j["hold"] = 1; });
  rejected([](boost::json::object& j) { j["rate"] = 1.0; });
  rejected([](boost::json::object& j) { j["rate"] = "1"; });
  rejected([](boost::json::object& j) { j["suppress"] = -1; });
  rejected([](boost::json::object& j) { j["trigger"] = 1.5; });
  EXPECT_ANY_THROW(PlayConfig::fromJson(boost::json::array{}));
}

}  // namespace
}  // namespace vexil
