// The indexed plays: the window checks against the merged wave, the
// set-variable placeholder of a compile-time offset and the play that follows
// it, a run-time offset, the auxiliary variant's interleaving and rates, and
// the dummy play of a device without waves.

#include <gtest/gtest.h>

#include <cstdint>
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

// Waves w (100 samples), a1..a4 (64) and W (2 channels, 64) on RASKTE.
void addIndexedWaves(Library& lib) {
  addWave(*lib.wavetable, "w", 100);
  for (const char* name : {"a1", "a2", "a3", "a4"}) addWave(*lib.wavetable, name, 64);
  // W has two channels so that the auxiliary variant's one-channel check can be hit.
  addWave(*lib.wavetable, "W", 64, 2);
}

// One window case of playWaveIndexed on wave w, which has 100 samples.
struct WindowCase {
  const char* label;
  std::vector<EvalResultValue> args;
  // Empty: the call plays.
  std::string failure;
  // Zero-based index of the argument the value exception names. Ignored when the call plays.
  std::uint64_t argIndex = 0;
};

class IndexedWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(IndexedWindow, IsCheckedAgainstTheMergedWave) {
  const WindowCase& c = GetParam();
  Library lib({.target = AwgDeviceType::RASKTE});
  addIndexedWaves(lib);
  if (c.failure.empty()) {
    const auto result = lib.call("playWaveIndexed", c.args);
    // Offset 80 plus length 20 ends exactly at w's 100 samples. The constant offset is loaded into
    // a fresh register, followed by the set-variable and play placeholders.
    EXPECT_EQ(playListing(*result), "\taddi R1, R0, 80\n#setvar\n#play\n");
    return;
  }
  // Window errors are value exceptions, so they carry the index of the offending argument.
  const auto e = thrownBy<CustomFunctionsValueException>(
      [&] { lib.call("playWaveIndexed", c.args); });
  EXPECT_EQ(e.what(), c.failure);
  EXPECT_EQ(e.argumentIndex(), c.argIndex);
}

const std::string kOffsetTooHigh = "playWaveIndexed offset is higher than the waveform length itself";
const std::string kTooLong = "playWaveIndexed length is too long for the given offset";

// Offset 101 exceeds the 100 samples (index 1). Offset 90 with length 20 reaches 110 (index 2).
// With a run-time offset, length 101 alone is already too long. A negative offset is reported as
// too high and a negative length as too long. A fifth argument is read as channel numbering and
// refused at index 3.
INSTANTIATE_TEST_SUITE_P(
    Windows, IndexedWindow,
    ::testing::Values(
        WindowCase{"Fits", {wave("w"), constant(80), constant(20)}, "", 0},
        WindowCase{"OffsetBeyondTheWave", {wave("w"), constant(101), constant(10)}, kOffsetTooHigh, 1},
        WindowCase{"WindowBeyondTheWave", {wave("w"), constant(90), constant(20)}, kTooLong, 2},
        WindowCase{"LengthBeyondTheWave", {wave("w"), runtime(), constant(101)}, kTooLong, 2},
        // With a rate behind the window the errors still name the window's arguments.
        WindowCase{"OffsetWithRate", {wave("w"), constant(101), constant(10), constant(1)}, kOffsetTooHigh, 1},
        WindowCase{"WindowWithRate", {wave("w"), constant(90), constant(20), constant(1)}, kTooLong, 2},
        WindowCase{"NegativeOffset", {wave("w"), constant(-8), constant(16)}, kOffsetTooHigh, 1},
        WindowCase{"NegativeLength", {wave("w"), constant(0), constant(-16)}, kTooLong, 2},
        WindowCase{"HugeLength", {wave("w"), constant(0), constant(1e12)}, kTooLong, 2},
        WindowCase{"TwoArgumentsBehindTheLength",
                   {wave("w"), constant(0), constant(64), constant(1), constant(2)},
                   "mixing of numbered and unnumbered channels [ playWaveIndexed(1,w1,w2) ] is not allowed", 3}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IndexedPlay, ACompileTimeOffsetSetsARegisterThePlayFollows) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addIndexedWaves(lib);
  const auto result = lib.call("playWaveIndexed", {wave("w"), constant(80), constant(20), constant(2)});
  ASSERT_TRUE(result->node);
  // A compile-time offset yields a set-variable node first; the play is its successor.
  EXPECT_EQ(result->node->type, Node::SETVAR);
  const auto play = result->node->next;
  ASSERT_TRUE(play);
  EXPECT_EQ(play->type, Node::PLAY);
  // The play reads its offset from the register the set-variable node writes.
  EXPECT_EQ(play->indexOffsetReg, result->node->indexOffsetReg);
  EXPECT_EQ(play->details().length, 20);
  // The fourth argument is the play's rate.
  EXPECT_EQ(play->details().config.rate, 2);
  EXPECT_EQ(play->waveName(), "w");
  // The played wave is marked for loading.
  EXPECT_TRUE(lib.wavetable->getWaveformByName("w")->load);
}

TEST(IndexedPlay, ARunTimeOffsetPlaysFromItsOwnRegister) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addIndexedWaves(lib);
  // The offset already lives in register 9, so no set-variable node is made.
  const auto result = lib.call("playWaveIndexedNow", {wave("w"), runtime(9), constant(64)});
  EXPECT_EQ(playListing(*result), "#play\n");
  // The play reads register 9 directly.
  EXPECT_EQ(result->node->indexOffsetReg, AsmRegister(9));
  EXPECT_TRUE(result->node->details().config.now);
  EXPECT_EQ(result->node->details().config.suppress, 0x3FFEu);
}

TEST(IndexedPlay, ZeroLengthWarnsAndPlaysNothing) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addIndexedWaves(lib);
  // Offset 100 equals w's length and is not refused when the length is 0.
  const auto result = lib.call("playWaveIndexed", {wave("w"), constant(100), constant(0)});
  EXPECT_TRUE(result->asmEntries.empty());
  // No node and no code; only the warning records the call.
  EXPECT_FALSE(result->node);
  EXPECT_EQ(lib.warnings, std::vector<std::string>{"playWaveIndexed length is 0, no wave will be played"});
}

TEST(IndexedPlay, ArgumentShapesAreRefusedBeforeAnyWaveIsPlayed) {
  // RASKKA here, so the checks are those of a target other than the one addIndexedWaves names.
  Library lib({.target = AwgDeviceType::RASKKA});
  addIndexedWaves(lib);
  const auto refusal = [&](const std::string& name, const std::vector<EvalResultValue>& args) {
    return std::string(thrownBy<CustomFunctionsException>([&] { lib.call(name, args); }).what());
  };
  // The count is checked first: fewer than three arguments never reach the window checks.
  EXPECT_EQ(refusal("playWaveIndexed", {wave("w"), constant(0)}),
            "function 'playWaveIndexed' expects at least 3 argument(s), 2 arguments given");
  // Two waves followed by one number leave an offset with no length.
  EXPECT_EQ(refusal("playWaveIndexed", {wave("a1"), wave("a2"), constant(0)}),
            "playWaveIndexed expects an offset and a length, just one parameter given");
  // The length must be known at compile time, while the offset may be a run-time value.
  EXPECT_EQ(refusal("playWaveIndexed", {wave("w"), constant(0), runtime()}),
            "playWaveIndexed expects the number of samples to play as a const argument");
  // The auxiliary variant refuses rate 6 on RASKKA.
  EXPECT_EQ(refusal("playAuxWaveIndexed", {wave("a1"), constant(0), constant(64), constant(6)}),
            "playAuxWaveIndexed sample rate can not be greater than 14.0 MHz");
  // The same wave with a valid window plays on RASKKA.
  EXPECT_NO_THROW(lib.call("playWaveIndexed", {wave("w"), constant(0), constant(64)}));
}

TEST(IndexedPlay, AuxiliaryWavesAreInterleavedWithZerosForMissingChannels) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addIndexedWaves(lib);
  // Three auxiliary waves, a run-time offset in register 4, 64 samples and rate 7.
  const auto result = lib.call("playAuxWaveIndexed",
                               {wave("a1"), wave("a2"), wave("a3"), runtime(4), constant(64), constant(7)});
  const auto& play = *result->node;
  EXPECT_TRUE(play.details().config.is4Channel);
  // The rate stored on the play is not the rate argument of 7.
  EXPECT_EQ(play.details().config.suppress, 0x3FC3u);
  EXPECT_EQ(play.details().config.rate, 5);
  const auto merged = lib.wavetable->getWaveformByName(play.waveName());
  ASSERT_TRUE(merged);
  // Four channels interleaved into one: 4 x 64 samples.
  EXPECT_EQ(merged->signal.length * merged->signal.channels, 4u * 64u);
  // The fourth slot holds zeros as long as the first wave.
  bool zerosMade = false;
  // The fill is a generated zeros wave, found by scanning the wave table for its generating
  // function.
  for (const auto& w : *lib.wavetable) zerosMade |= w->genFunc == "zeros";
  EXPECT_TRUE(zerosMade);
}

TEST(IndexedPlay, AnAuxiliaryWaveOfSeveralChannelsIsRefused) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addIndexedWaves(lib);
  const auto e = thrownBy<CustomFunctionsValueException>(
      [&] { lib.call("playAuxWaveIndexed", {wave("W"), constant(0), constant(64)}); });
  // Each auxiliary wave must have exactly one channel.
  EXPECT_STREQ(e.what(), "wave 'W' expected to have 1 channel(s) but has 2");
}

TEST(IndexedPlay, ADeviceWithoutWavesPlaysADummyAndWaits) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addIndexedWaves(lib);
  lib.config.deviceCount = 2;
  lib.config.deviceIndex = 1;
  // Channel 1 is on device 0: device 1 waits (64 + 3) / 4 + 3 = 19 cycles.
  const auto result = lib.call("playWaveIndexed", {constant(1), wave("w"), runtime(), constant(64)});
  // Integer division: (64 + 3) / 4 = 16, plus 3 gives 19. The wait count is loaded into a fresh
  // register and stored.
  EXPECT_EQ(playListing(*result), "#dummyplay\n\taddi R1, R0, 19\n\tst R1, 30\n");
  // Four times over for the auxiliary variant, at its default rate 5:
  // ((64 + 3) x 2^5 / 4 + 3) x 4.
  const auto aux = lib.call("playAuxWaveIndexed", {constant(1), wave("a1"), runtime(), constant(64)});
  // (64 + 3) × 32 / 4 = 536, plus 3 is 539, times 4 gives 2156. The register is R2 because the
  // earlier call on the same library drew R1.
  EXPECT_EQ(playListing(*aux), "#dummyplay\n\taddi R2, R0, 2156\n\tst R2, 30\n");
}

}  // namespace
}  // namespace vexil::testing
