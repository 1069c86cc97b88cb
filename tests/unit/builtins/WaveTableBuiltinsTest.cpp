// The wave-table built-ins: the DIO-selected play, the waves of DIO table
// entries with their cache usage, and fixed wave indices and names.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "PlayTestSupport.hpp"
#include "builtins/CustomFunctionsException.hpp"
#include "codegen/Node.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::testing {
namespace {

// playWaveDIO takes no arguments and emits one wvfet on R0. Its immediate is the first code past
// the table indices: 1024 on VANTOR, 4096 on KELMDI. The call also switches the library's external
// triggering to DIO.
TEST(PlayWaveDIO, PlaysTheCodeJustPastTheTableIndices) {
  Library vantor({.target = AwgDeviceType::VANTOR});
  EXPECT_EQ(playListing(*vantor.call("playWaveDIO")), "\twvfet R0, 1024\n");
  EXPECT_EQ(vantor.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::Dio);
  EXPECT_EQ(anyFailure([&] { vantor.call("playWaveDIO", {constant(1)}); }),
            "function 'playWaveDIO' expects no arguments");
  Library kelmdi({.target = AwgDeviceType::KELMDI});
  EXPECT_EQ(playListing(*kelmdi.call("playWaveDIO")), "\twvfet R0, 4096\n");
}

// Two waves and a rate are merged into one two-channel waveform. The placeholder keeps table index
// 3, the longer length of 64 and rate 2, and it switches triggering to DIO.
TEST(SetWaveDIO, PlacesATablePlaceholderWithTheMergedWave) {
  Library lib({.target = AwgDeviceType::VANTOR});
  addWave(*lib.wavetable, "w1", 64);
  addWave(*lib.wavetable, "w2", 32);
  const auto result = lib.call("setWaveDIO", {constant(3), wave("w1"), wave("w2"), constant(2)});
  EXPECT_EQ(playListing(*result), "#table\n");
  const Node& node = *result->node;
  EXPECT_EQ(node.details().tableIndex, 3);
  EXPECT_EQ(node.details().length, 64);
  EXPECT_EQ(node.details().config.rate, 2);
  EXPECT_EQ(node.details().config.suppress, 0x3EFEu);
  // The node names the merged waveform, which must be in the wave table and marked for loading.
  const auto merged = lib.wavetable->getWaveformByName(node.waveName());
  ASSERT_TRUE(merged);
  EXPECT_TRUE(merged->load);
  EXPECT_EQ(merged->signal.channels, 2);
  EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::Dio);
}

TEST(SetWaveDIO, IndexAndArgumentsAreChecked) {
  Library lib({.target = AwgDeviceType::VANTOR});
  addWave(*lib.wavetable, "w", 64);
  // A single argument fails the count check before the index type is looked at.
  EXPECT_EQ(anyFailure([&] { lib.call("setWaveDIO", {constant(3)}); }),
            "function 'setWaveDIO' expects at least 2 argument(s), 1 arguments given");
  // A variable index is refused like a runtime value; only a constant passes.
  EXPECT_EQ(anyFailure([&] { lib.call("setWaveDIO", {cvar(3), wave("w")}); }),
            "setWaveDIO expects a const as the first argument");
  EXPECT_EQ(anyFailure([&] { lib.call("setWaveDIO", {runtime(), wave("w")}); }),
            "setWaveDIO expects a const as the first argument");
  // The table has 1024 entries on VANTOR; other indices would overwrite its
  // configuration and size words or lie before it.
  for (const double index : {-1.0, 1024.0, 1e12}) {
    // Each refusal is a value exception naming argument 0, and 1e12, far outside int range, fails
    // with the same message.
    const auto e = thrownBy<CustomFunctionsValueException>(
        [&] { lib.call("setWaveDIO", {constant(index), wave("w")}); });
    EXPECT_STREQ(e.what(), "invalid value for argument 0 of function setWaveDIO");
    EXPECT_EQ(e.argumentIndex(), 0u);
  }
  // 1023, the last entry on VANTOR, is accepted.
  EXPECT_EQ(lib.call("setWaveDIO", {constant(1023), wave("w")})->node->details().tableIndex, 1023);
  // Inside a user function whose parameter is the index, nothing is placed yet.
  EXPECT_TRUE(lib.call("setWaveDIO", {parameter(TYPE_CONST), wave("w")})->asmEntries.empty());
}

TEST(SetWaveDIO, TableUsageCountsEachIndexOnceAndStopsAtTheCache) {
  Library lib({.target = AwgDeviceType::VANTOR});
  // 2-byte samples: 256 Ki samples are half of the 1 MiB cache.
  addWave(*lib.wavetable, "half", 256 * 1024);
  // Index 2 is counted once however often it is set, so after two calls half the cache is in use.
  lib.call("setWaveDIO", {constant(2), wave("half")});
  lib.call("setWaveDIO", {constant(2), wave("half")});
  // The new index 3 adds a second half, and this call is refused.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>(
                   [&] { lib.call("setWaveDIO", {constant(3), wave("half")}); })
                   .what(),
               "setWaveDIO waveform too long; cache memory full");
}

// The trailing constant is the index: the merged wave gets index 10, is marked for loading and
// gets a nonzero play word. Its listing is "#load".
TEST(AssignWaveIndex, GivesTheMergedWaveItsIndexPlayWordAndMinimum) {
  Library lib({.target = AwgDeviceType::VANTOR});
  addWave(*lib.wavetable, "w1", 64);
  addWave(*lib.wavetable, "w2", 64);
  const auto result = lib.call("assignWaveIndex", {wave("w1"), wave("w2"), constant(10)});
  EXPECT_EQ(playListing(*result), "#load\n");
  const auto merged = lib.wavetable->getWaveformByName(result->node->waveName());
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->waveIndex, 10);
  EXPECT_TRUE(merged->load);
  EXPECT_EQ(merged->minLengthSamples, 32);
  EXPECT_NE(merged->playConfig, 0);
}

// A trailing name makes a new waveform "pulse" that takes index 4. The user's "w" keeps -1,
// meaning no index, and still plays by its own name.
TEST(AssignWaveIndex, ANameGoesToACopyAndTheUsersWaveKeepsWorking) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addWave(*lib.wavetable, "w", 64);
  const auto result = lib.call("assignWaveIndex", {wave("w"), constant(4), text("pulse")});
  EXPECT_EQ(result->node->waveName(), "pulse");
  const auto named = lib.wavetable->getWaveformByName("pulse");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->waveIndex, 4);
  const auto own = lib.wavetable->getWaveformByName("w");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->waveIndex, -1);
  EXPECT_EQ(lib.call("playWave", {wave("w")})->node->waveName(), "w");
}

TEST(AssignWaveIndex, IndexAndNameRules) {
  Library lib({.target = AwgDeviceType::VANTOR});
  addWave(*lib.wavetable, "w", 64);
  addWave(*lib.wavetable, "v", 64);
  // Runs assignWaveIndex with the given arguments and returns its failure message.
  const auto failure = [&](const std::vector<EvalResultValue>& args) {
    return anyFailure([&] { lib.call("assignWaveIndex", args); });
  };
  const std::string badName =
      "invalid waveform name encountered. Please make sure that the waveform name supplied "
      "contains only alphanumeric characters or underscores and does not start with a digit.";
  // The naming rule rejects a leading digit, a hyphen and an empty name alike.
  EXPECT_EQ(failure({wave("w"), constant(1), text("9lives")}), badName);
  EXPECT_EQ(failure({wave("w"), constant(1), text("a-b")}), badName);
  EXPECT_EQ(failure({wave("w"), constant(1), text("")}), badName);
  // A missing index and a runtime index share one message, and a number in the name's place is
  // "unexpected".
  EXPECT_EQ(failure({wave("w")}), "assignWaveIndex: only const waveform index allowed");
  EXPECT_EQ(failure({wave("w"), runtime()}), "assignWaveIndex: only const waveform index allowed");
  EXPECT_EQ(failure({wave("w"), constant(5), constant(6)}), "assignWaveIndex: unexpected arguments");
  EXPECT_EQ(failure({}), "function 'assignWaveIndex' expects at least 1 argument(s), 0 arguments given");

  // A lone string is the name; with no wave left the call fails, the name stays taken.
  EXPECT_EQ(failure({text("lonely")}), "assignWaveIndex expects the name of the waveform as a string or wave");
  EXPECT_EQ(failure({wave("v"), constant(6), text("lonely")}),
            "waveform name lonely is already in use, please make sure to use unique waveform names.");

  // Giving the same index twice is accepted; a different index afterwards is refused.
  lib.call("assignWaveIndex", {wave("w"), constant(5)});
  lib.call("assignWaveIndex", {wave("w"), constant(5)});
  EXPECT_EQ(lib.wavetable->getWaveformByName("w")->waveIndex, 5);
  EXPECT_EQ(failure({wave("w"), constant(6)}), "waveform w has already assigned index");

  // -1 would read as "no index yet": refused like every negative index.
  for (const double index : {-1.0, -7.0}) {
    // The index is argument 1, after the wave.
    const auto e = thrownBy<CustomFunctionsValueException>(
        [&] { lib.call("assignWaveIndex", {wave("v"), constant(index)}); });
    EXPECT_STREQ(e.what(), "invalid value for argument 1 of function assignWaveIndex");
    EXPECT_EQ(e.argumentIndex(), 1u);
  }
  // After the refusals, "v" still has no index.
  EXPECT_EQ(lib.wavetable->getWaveformByName("v")->waveIndex, -1);
}

// On RASKTE 12 samples fall below the minimum and are padded to 16. On VANTOR 40 is not a multiple
// of 16 and rounds up to 48, that is 3 × 16.
TEST(AssignWaveIndex, ShortWavesWarnWithTheTargetsMinimum) {
  Library raskte({.target = AwgDeviceType::RASKTE});
  addWave(*raskte.wavetable, "s", 12);
  raskte.call("assignWaveIndex", {wave("s"), constant(1)});
  EXPECT_EQ(raskte.warnings, std::vector<std::string>{
      "waveform 's' size 12 is below the minimal waveform length and will be zero-extended to 16 samples"});
  Library vantor({.target = AwgDeviceType::VANTOR});
  addWave(*vantor.wavetable, "m", 40);
  vantor.call("assignWaveIndex", {wave("m"), constant(1)});
  EXPECT_EQ(vantor.warnings, std::vector<std::string>{
      "waveform 'm' size 40 is not aligned to 16 samples and will be zero-extended to 48 samples"});
}

}  // namespace
}  // namespace vexil::testing
