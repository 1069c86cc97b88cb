// The plain play built-ins: the placeholder each emits with its routing word,
// channel mask and waves per device; merging and growing of waves and their
// sharing; dummy plays of a device group; prefetch; the digital-trigger play;
// the length checks and the play wait.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "PlayTestSupport.hpp"
#include "builtins/CustomFunctionsException.hpp"
#include "codegen/Node.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::testing {
namespace {

// Waves w1 (64 samples), w2 (32), s (20), m (40) and W (2 channels, 64).
void addTestWaves(Library& lib) {
  // Each wave is registered once per fresh Library, so every test starts from the same five table
  // entries.
  addWave(*lib.wavetable, "w1", 64);
  addWave(*lib.wavetable, "w2", 32);
  addWave(*lib.wavetable, "s", 20);
  addWave(*lib.wavetable, "m", 40);
  // addWave multiplies the length by the channel count, so W holds 128 samples in one signal of
  // two channels.
  addWave(*lib.wavetable, "W", 64, 2);
}

// One playWave call and the routing word and channel mask its PLAY node must carry; label names
// the instantiated test.
struct RoutingCase {
  const char* label;
  std::vector<EvalResultValue> args;
  std::uint32_t suppress;
  std::uint32_t channelMask;
};

class PlayRouting : public ::testing::TestWithParam<RoutingCase> {};

// A fresh Library per case keeps merges from earlier cases out of the table; the listing must stay
// a single placeholder, so routing changes only the node's config, never the emitted code.
TEST_P(PlayRouting, RoutesEachEntryOnItsChannels) {
  const RoutingCase& c = GetParam();
  Library lib;
  addTestWaves(lib);
  const auto result = lib.call("playWave", c.args);
  ASSERT_TRUE(result->node);
  EXPECT_EQ(result->node->type, Node::PLAY);
  EXPECT_EQ(result->node->details().config.suppress, c.suppress);
  EXPECT_EQ(result->node->details().config.channelMask, c.channelMask);
  EXPECT_EQ(playListing(*result), "#play\n");
}

// Row and Numbered expect the same words, so numbering channels 1 and 2 in order equals giving the
// waves by position; Crossed swaps the numbers and changes the routing word but not the mask, and
// TwoChannelWave routes like Row.
INSTANTIATE_TEST_SUITE_P(
    Forms, PlayRouting,
    ::testing::Values(
        RoutingCase{"Row", {wave("w1"), wave("w2")}, 0x3EFE, 3},
        RoutingCase{"Numbered", {constant(1), wave("w1"), constant(2), wave("w2")}, 0x3EFE, 3},
        RoutingCase{"Crossed", {constant(2), wave("w1"), constant(1), wave("w2")}, 0x3F7D, 3},
        RoutingCase{"OneWaveOnBoth", {constant(1), constant(2), wave("w1")}, 0x3FFC, 1},
        RoutingCase{"SecondOnly", {constant(2), wave("w1")}, 0x3FFD, 1},
        RoutingCase{"TwoChannelWave", {wave("W")}, 0x3EFE, 3},
        // A silent first channel: the one-channel wave plays on the second.
        RoutingCase{"SilentFirst", {constant(1), text(""), constant(2), wave("w1")}, 0x3EFF, 2}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PlayWave, ThePlayNodeCarriesTheMergedWaveLengthAndRate) {
  Library lib;
  addTestWaves(lib);
  // The constant after the waves is taken as the rate, not as a channel number, as the check of
  // config.rate shows.
  const auto result = lib.call("playWave", {wave("w1"), wave("w2"), constant(3)});
  const Node& node = *result->node;
  // With the default single device there is one wave name, the merged one.
  ASSERT_EQ(node.wavesPerDev.size(), 1u);
  ASSERT_TRUE(node.wavesPerDev[0]);
  const auto merged = lib.wavetable->getWaveformByName(node.wavesPerDev[0]);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->signal.channels, 2);
  EXPECT_EQ(merged->signal.length, 64u);
  EXPECT_TRUE(merged->load);
  EXPECT_EQ(node.deviceIndex, 0);
  EXPECT_EQ(node.details().length, 64);
  // No index offset and no length register: the length is the compile-time 64.
  EXPECT_EQ(static_cast<int>(node.indexOffsetReg), 0);
  EXPECT_FALSE(node.details().lengthReg.isValid());
  EXPECT_EQ(node.details().config.rate, 3);
  EXPECT_FALSE(node.details().config.now);
  EXPECT_FALSE(node.details().config.dummy);
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, TYPE_VOID);
  // The shorter wave was zero-filled to the longer one.
  EXPECT_NE(std::find(lib.warnings.begin(), lib.warnings.end(),
                      "the given waveforms are not of same length, shorter waveforms will be "
                      "filled with zeros to match the length of the longest waveform"),
            lib.warnings.end());
}

TEST(PlayWave, IdenticalMergesShareOneWave) {
  Library lib;
  addTestWaves(lib);
  const auto first = lib.call("playWave", {wave("w1"), wave("w2")});
  // The size is taken after the first merge, so the check below proves the second call added no
  // table entry.
  const std::size_t waves = lib.wavetable->size();
  const auto second = lib.call("playWave", {constant(1), wave("w1"), constant(2), wave("w2")});
  EXPECT_EQ(first->node->wavesPerDev, second->node->wavesPerDev);
  EXPECT_EQ(lib.wavetable->size(), waves);
  // Another order is another wave.
  const auto swapped = lib.call("playWave", {wave("w2"), wave("w1")});
  // w2 first and w1 second give a different merged name, so merges are keyed by order as well as
  // by waves.
  EXPECT_NE(swapped->node->wavesPerDev, first->node->wavesPerDev);
}

TEST(PlayWave, ASingleWaveIsPlayedAsItIs) {
  Library lib;
  addTestWaves(lib);
  const std::size_t waves = lib.wavetable->size();
  // A lone wave is played under its own name and no merged copy is added.
  const auto result = lib.call("playWave", {wave("w1")});
  EXPECT_EQ(result->node->wavesPerDev[0], std::optional<std::string>("w1"));
  EXPECT_EQ(lib.wavetable->size(), waves);
}

TEST(PlayWave, ParametersWithoutValuesPlayNothing) {
  Library lib;
  // A parameter with no value yet emits nothing and creates no node, and unlike the empty-text
  // case below it raises no error.
  const auto result = lib.call("playWave", {parameter(TYPE_WAVE)});
  EXPECT_TRUE(result->asmEntries.empty());
  EXPECT_FALSE(result->node);
}

TEST(PlayWave, RefusesCallsWithoutAWaveToPlay) {
  Library lib;
  addTestWaves(lib);
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("playWave"); }).what(),
               "function 'playWave' expects at least 1 argument(s), 0 arguments given");
  // A channel number followed by empty text is silence only; the error points at argument 0.
  const auto silent = thrownBy<CustomFunctionsValueException>([&] {
    lib.call("playWave", {constant(1), text("")});
  });
  EXPECT_STREQ(silent.what(), "no waveform found in function playWave");
  EXPECT_EQ(silent.argumentIndex(), 0u);
  // A run-time value in wave position is refused at its argument.
  const auto var = thrownBy<CustomFunctionsValueException>([&] {
    lib.call("playWave", {constant(1), runtime()});
  });
  EXPECT_EQ(var.argumentIndex(), 1u);
}

TEST(PlayWave, WarnsAboutWavesThatWillBeZeroExtended) {
  // Only the KELMDI target is shown to warn here; 20 is raised to the minimum of 32, and 40 is
  // rounded up to the next multiple of 16, which is 48.
  Library lib({.target = AwgDeviceType::KELMDI});
  addTestWaves(lib);
  lib.call("playWave", {wave("s")});
  lib.call("playWave", {wave("m")});
  // The full list is compared, so each play adds exactly one warning.
  EXPECT_EQ(lib.warnings,
            (std::vector<std::string>{
                "waveform 's' size 20 is below the minimal waveform length and will be "
                "zero-extended to 32 samples",
                "waveform 'm' size 40 is not aligned to 16 samples and will be zero-extended to "
                "48 samples"}));
}

// The default-target library accepts playWaveNow and sets now; a KELMDI library refuses it by
// name.
TEST(PlayWave, PlayWaveNowSetsTheNowFlagOnTarvikTargetsOnly) {
  Library tarvik;
  addTestWaves(tarvik);
  EXPECT_TRUE(tarvik.call("playWaveNow", {wave("w1")})->node->details().config.now);
  Library monder({.target = AwgDeviceType::KELMDI});
  EXPECT_STREQ(
      thrownBy<CustomFunctionsException>([&] { monder.call("playWaveNow", {wave("w1")}); }).what(),
      "function 'playWaveNow' not supported on KELMDI devices");
}

// A group of two RASKKA devices compiled for device 0.
class DeviceGroup : public ::testing::Test {
 protected:
  DeviceGroup() {
    // The count is set before any wave is added, so every call in these tests is resolved for two
    // devices.
    lib.config.deviceCount = 2;
    addTestWaves(lib);
    addWave(*lib.wavetable, "long", 100);
  }
  Library lib;
};

TEST_F(DeviceGroup, AnotherDevicesPlayIsADummyPlayAndAWait) {
  // Channel 3 lands on the second device, as the wave names show, so device 0 gets a dummy play.
  const auto result = lib.call("playWave", {constant(3), wave("long")});
  EXPECT_EQ(result->node->type, Node::DUMMYPLAY);
  EXPECT_EQ(result->node->deviceIndex, 0);
  EXPECT_EQ(result->node->wavesPerDev,
            (std::vector<std::optional<std::string>>{std::nullopt, "long"}));
  // (100 + 3) / 4 cycles of the other device's play, through the play-wait register.
  const std::string text = playListing(*result);
  EXPECT_EQ(text.substr(0, text.find('\n')), "#dummyplay");
  // 25 is 103 / 4 with the remainder dropped.
  EXPECT_NE(text.find(", R0, 25\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tst R"), std::string::npos) << text;
  // The cycles are stored with an st whose target is 30, as in the PlayWait test below.
  EXPECT_NE(text.find(", 30\n"), std::string::npos) << text;
  // The silence this device plays instead.
  const auto zeros = lib.wavetable->getWaveformByFunDescr("zeros", {Value(100)});
  ASSERT_TRUE(zeros);
  EXPECT_TRUE(zeros->load);
}

TEST_F(DeviceGroup, WithTheSingleSlotCacheTheOtherDevicesPlayIsAPlayWithoutWave) {
  // With the single-slot cache the same call becomes a plain PLAY flagged dummy, and no wait is
  // emitted.
  lib.config.singleSlotCache = true;
  const auto result = lib.call("playWave", {constant(3), wave("long")});
  EXPECT_EQ(playListing(*result), "#play\n");
  EXPECT_TRUE(result->node->details().config.dummy);
  EXPECT_EQ(result->node->details().config.suppress, 0x3FFFu);
}

TEST_F(DeviceGroup, MergesForOtherDevicesStayOutOfTheCompilersTable) {
  const std::size_t before = lib.wavetable->size();
  // Two waves per device; each device's merge gets its own name.
  const auto result = lib.call("playWave", {wave("w1"), wave("w2"), wave("w2"), wave("w1")});
  const auto& names = result->node->wavesPerDev;
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(names[0] && names[1]);
  EXPECT_TRUE(lib.wavetable->getWaveformByName(names[0]));
  EXPECT_FALSE(lib.wavetable->getWaveformByName(names[1]));
  // Only the compiled device's merge enters the table, adding exactly one entry.
  EXPECT_EQ(lib.wavetable->size(), before + 1);
  // Played again, the other device's merge is found again by its descriptor.
  const auto again = lib.call("playWave", {wave("w1"), wave("w2"), wave("w2"), wave("w1")});
  EXPECT_EQ(again->node->wavesPerDev, names);
}

TEST_F(DeviceGroup, AWaveShorterThanTheGroupsLongestIsGrownToIt) {
  // s plays on device 0 and w1 on device 1, so s, at 20 samples, is grown to 64 under a new name.
  const auto result = lib.call("playWave", {constant(1), wave("s"), constant(3), wave("w1")});
  const auto grown = lib.wavetable->getWaveformByName(result->node->wavesPerDev[0]);
  ASSERT_TRUE(grown);
  EXPECT_NE(grown->name, "s");
  EXPECT_EQ(grown->signal.length, 64u);
  EXPECT_EQ(grown->signal.channels, 1);
  EXPECT_EQ(result->node->details().length, 64);
  // The grown wave is shared by the next identical play.
  const auto again = lib.call("playWave", {constant(1), wave("s"), constant(3), wave("w1")});
  EXPECT_EQ(again->node->wavesPerDev[0], result->node->wavesPerDev[0]);
}

TEST_F(DeviceGroup, TheRoutingWordIsTheCompiledDevicesOwn) {
  // The routing word equals SecondOnly's from the single-device cases, so channel 3 on the other
  // device leaves device 0's word untouched.
  const auto result = lib.call("playWave", {constant(2), constant(3), wave("w1")});
  EXPECT_EQ(result->node->details().config.suppress, 0x3FFDu);
}

TEST(Prefetch, LoadsTheMergedWaveWithTheSingleSlotCacheOnly) {
  Library lib({.target = AwgDeviceType::VANTOR});
  addTestWaves(lib);
  // Without the single-slot cache a VANTOR library refuses an explicit prefetch.
  EXPECT_STREQ(
      thrownBy<CustomFunctionsException>([&] { lib.call("prefetch", {wave("w1")}); }).what(),
      "explicit prefetch is not supported on this HW type");

  lib.config.singleSlotCache = true;
  const auto result = lib.call("prefetch", {wave("w1"), wave("w2")});
  // Prefetch emits a load placeholder for the merged 64-sample wave and marks it for loading.
  EXPECT_EQ(playListing(*result), "#plainload\n");
  ASSERT_TRUE(result->node->wavesPerDev[0]);
  EXPECT_EQ(result->node->deviceIndex, 0);
  EXPECT_EQ(result->node->details().length, 64);
  EXPECT_TRUE(lib.wavetable->getWaveformByName(result->node->wavesPerDev[0])->load);
}

TEST(Prefetch, WithoutAWaveForTheCompiledDeviceDoesNothing) {
  Library lib({.target = AwgDeviceType::VANTOR});
  lib.config.deviceCount = 2;
  addTestWaves(lib);
  // The only wave sits on channel 3, on the second device, so device 0 has nothing to load and
  // nothing is emitted.
  const auto result = lib.call("prefetch", {constant(3), wave("w1")});
  EXPECT_TRUE(result->asmEntries.empty());
  EXPECT_FALSE(result->node);
}

TEST(PlayWaveDigTrigger, TakesTheTriggerInFrontOfTheWaves) {
  Library lib({.target = AwgDeviceType::VANTOR});
  addWave(*lib.wavetable, "t", 128);
  addWave(*lib.wavetable, "short", 64);
  const auto result = lib.call("playWaveDigTrigger", {constant(2), wave("t")});
  EXPECT_EQ(result->node->details().config.trigger, 2u);

  const auto refused = [&](const std::vector<EvalResultValue>& args) {
    return std::string(
        thrownBy<CustomFunctionsException>([&] { lib.call("playWaveDigTrigger", args); }).what());
  };
  // 3 is out of range, text is not a constant, and 64 samples are below the trigger play's minimum
  // of 128.
  EXPECT_EQ(refused({constant(3), wave("t")}), "'playWaveDigTrigger' index must be 1 or 2");
  EXPECT_EQ(refused({text("x"), wave("t")}),
            "function 'playWaveDigTrigger' expects (const) as argument");
  EXPECT_EQ(refused({constant(1), wave("short")}),
            "minimal waveform length for playWaveDigTrigger() command is 128 samples");

  // Positions after the trigger count in the list without it.
  const auto unknown = thrownBy<CustomFunctionsValueException>([&] {
    lib.call("playWaveDigTrigger", {constant(1), wave("t"), wave("nope")});
  });
  // wave("nope") is at position 2 of the full call but reported as 1.
  EXPECT_EQ(unknown.argumentIndex(), 1u);

  // A parameter without a value is no trigger yet: nothing plays, nothing is refused.
  const auto parameterTrigger = lib.call("playWaveDigTrigger", {parameter(TYPE_CONST), wave("t")});
  EXPECT_TRUE(parameterTrigger->asmEntries.empty());
  // A value-less parameter is skipped only when declared const; a var parameter is still refused.
  EXPECT_EQ(refused({parameter(TYPE_VAR), wave("t")}),
            "function 'playWaveDigTrigger' expects (const) as argument");

  // The device count is raised last, so the earlier checks run in single-device mode.
  lib.config.deviceCount = 2;
  EXPECT_EQ(refused({constant(1), wave("t")}),
            "function 'playWaveDigTrigger' is not supported in multi-core mode");
}

TEST(PlayLengthChecks, ExtendLengthsAndWarn) {
  Library vantor({.target = AwgDeviceType::VANTOR});
  // 17 is rounded up to the next multiple of 16, which is 32; 32 already fits and does not warn.
  EXPECT_EQ(vantor.library->checkPlayAlignment(17), 32);
  EXPECT_EQ(vantor.library->checkPlayAlignment(32), 32);
  // 8 is raised to the minimum of 32; 48 already meets it and does not warn.
  EXPECT_EQ(vantor.library->checkPlayMinLength(8), 32);
  EXPECT_EQ(vantor.library->checkPlayMinLength(48), 48);
  EXPECT_EQ(vantor.warnings,
            (std::vector<std::string>{
                "play length 17 is not aligned to 16 samples and will be extended to 32 samples",
                "play length 8 is below minimum of 32 samples, will be extended"}));
}

TEST(PlayLengthChecks, OffspecWavesWarnWithTheirExtendedLength) {
  Library lib({.target = AwgDeviceType::VANTOR});
  addWave(*lib.wavetable, "m", 40);
  const auto wave = lib.wavetable->getWaveformByName("m");
  lib.library->checkOffspecWaveLength(wave, 32);
  // A minimal length above the rounded one wins.
  wave->minLengthSamples = 64;
  // 40 would round to 48, but the wave's own minimum of 64 is larger and is used.
  lib.library->checkOffspecWaveLength(wave, 32);
  // A null wave is ignored and adds no warning, as the two-entry list shows.
  lib.library->checkOffspecWaveLength(nullptr, 32);
  EXPECT_EQ(lib.warnings,
            (std::vector<std::string>{
                "waveform 'm' size 40 is not aligned to 16 samples and will be zero-extended to "
                "48 samples",
                "waveform 'm' size 40 is not aligned to 16 samples and will be zero-extended to "
                "64 samples"}));
}

TEST(PlayWait, StoresTheCyclesToThePlayWaitRegisterEvenForZero) {
  Library lib;
  // Zero cycles still emit the load and the store to 30, two entries in all.
  const auto wait = lib.library->waitPlay(0, lib.scopes.global);
  ASSERT_EQ(wait->asmEntries.size(), 2u);
  const std::string text = playListing(*wait);
  EXPECT_NE(text.find(", R0, 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find(", 30\n"), std::string::npos) << text;
}

TEST(PlayWait, ADummyPlayOnVantorWaitsForItsEightSampleCycles) {
  Library lib({.target = AwgDeviceType::VANTOR});
  lib.config.deviceCount = 2;
  addWave(*lib.wavetable, "long", 100);
  // Channel 3 again puts the wave on the second device, so device 0 waits through a dummy play.
  const auto result = lib.call("playWave", {constant(3), wave("long")});
  // t = (100 + 7) / 8 = 13 cycles, less the 3 of the wait itself.
  EXPECT_NE(playListing(*result).find(", R0, 10\n"), std::string::npos) << playListing(*result);
}

}  // namespace
}  // namespace vexil::testing
