/*
 * Checks the defaults of a fresh AWGCompilerConfig, the two-way mapping between target codes and
 * names, the error raised for an unknown name, and the channel grouping string that follows from
 * device type and count. Each test builds its own config or calls the static lookups, so no state
 * is shared between tests.
 */
#include "device/AWGCompilerConfig.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

TEST(AWGCompilerConfig, DefaultsAreThoseOfAPlainCompilation) {
  const AWGCompilerConfig config;
  EXPECT_TRUE(std::isnan(config.sampleRate));
  EXPECT_EQ(config.channelCounts[0], 2);
  EXPECT_EQ(config.channelCounts[1], 4);
  EXPECT_EQ(config.deviceCount, 1);
  EXPECT_EQ(config.deviceIndex, 0);
  EXPECT_EQ(config.optMode, 0xFFu);
  EXPECT_EQ(config.debugPrint, 0u);
  EXPECT_EQ(config.maxUnrollIterations, 131072);
  EXPECT_FALSE(config.assemblerDumpPath.has_value());
  EXPECT_FALSE(config.wavetableDumpPath.has_value());
  EXPECT_EQ(config.waveformCacheSize, 0);
}

TEST(AWGCompilerConfig, ModelNamesOfTargets) {
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeString(1), "RASKKA");
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeString(2), "VANTOR");
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeString(16), "KELMDI");
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeString(32), "KELMFO (SG)");
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeString(AwgDeviceType::KELMTE), "KELMTE");
  // Codes 0, 3 and 64 name no target, so the lookup must return an empty string rather than throw.
  for (int notATarget : {0, 3, 64})
    EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeString(notATarget), "");
}

TEST(AWGCompilerConfig, GenerationNamesIgnoreLetterCase) {
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeFromString("Monder"), AwgDeviceType::VANTOR);
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeFromString("OSTREL_QC_SG"), AwgDeviceType::KELMFO);
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeFromString("selvane"), AwgDeviceType::RASKTE);
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeFromString("tArViK"), AwgDeviceType::RASKKA);
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeFromString("ostrel_qa"), AwgDeviceType::KELMTE);
  EXPECT_EQ(AWGCompilerConfig::getAwgDeviceTypeFromString("Ostrel_SG"), AwgDeviceType::KELMDI);
}

TEST(AWGCompilerConfig, UnknownGenerationNameQuotesTheTextUnchanged) {
  try {
    // "Ostrel" is only the start of accepted names such as "Ostrel_SG", so it is refused, and the
    // message keeps its letter case.
    AWGCompilerConfig::getAwgDeviceTypeFromString("Ostrel");
    FAIL() << "no exception";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "unknown target device 'Ostrel'");
  }
}

TEST(AWGCompilerConfig, ChannelGroupingOnlyForVantor) {
  AWGCompilerConfig config;
  config.deviceType = 2;
  // For deviceType 2 the expected strings follow 4/count by 2*count, for example count 2 gives
  // "2x4". Counts 3 and 8 have no grouping and give an empty string.
  const std::pair<int, const char*> cases[] = {
      {1, "4x2"}, {2, "2x4"}, {4, "1x8"}, {3, ""}, {8, ""}};
  for (const auto& [count, expected] : cases) {
    config.deviceCount = count;
    EXPECT_EQ(config.getChannelGroupingModeString(), expected) << count;
  }
  // Any other device type gives no grouping, even with a count that works for type 2.
  config.deviceType = 8;
  config.deviceCount = 1;
  EXPECT_EQ(config.getChannelGroupingModeString(), "");
}

}  // namespace
}  // namespace vexil
