// Reading the wave arguments of a play: both channel forms, on one device and
// on a group of two, every refusal with its argument position, and the
// trailing rate and text arguments.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "PlayTestSupport.hpp"
#include "builtins/CustomFunctionsException.hpp"
#include "builtins/PlayArgs.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::testing {
namespace {

// A RASKKA library with the waves w1, w2, w3 (1 channel, 64, 32, 96 samples),
// W (2 channels) and Q (4 channels).
class PlayArgsTest : public ::testing::Test {
 protected:
  // The waves live in the fixture library's wavetable, which make hands to every PlayArgs it
  // builds.
  PlayArgsTest() {
    addWave(*lib.wavetable, "w1", 64);
    addWave(*lib.wavetable, "w2", 32);
    addWave(*lib.wavetable, "w3", 96);
    addWave(*lib.wavetable, "W", 48, 2);
    addWave(*lib.wavetable, "Q", 16, 4);
  }

  // Sets the device count on the shared config before construction, so each PlayArgs sees its
  // test's grouping. Warnings go to lib.warnings, messages name playWave, and aux selects the
  // auxiliary channel count.
  PlayArgs make(int devices = 1, bool aux = false) {
    lib.config.deviceCount = devices;
    return PlayArgs(
        lib.config, lib.wavetable,
        [this](const std::string& text) { lib.warnings.push_back(text); }, "playWave", aux);
  }

  // Owns config, wavetable and collected warnings for the test's lifetime.
  Library lib;
};

// assignments is the describe text. Each device reads "index: wave[channels]", devices are
// separated by "|", "+" marks channels a multi-channel wave fills, and an empty name is silence.
struct ParseCase {
  const char* label;
  int devices;
  std::vector<EvalResultValue> args;
  std::string assignments;
  // Position parse returns.
  std::size_t waveEnd;
};

class PlayArgsParse : public PlayArgsTest, public ::testing::WithParamInterface<ParseCase> {};

// parse returns an iterator to the first argument it did not consume; its offset must equal
// waveEnd, and no parameter without value is present.
TEST_P(PlayArgsParse, AssignsWavesToDeviceChannels) {
  const ParseCase& c = GetParam();
  PlayArgs args = make(c.devices);
  const auto end = args.parse(c.args);
  EXPECT_EQ(describe(args), c.assignments);
  EXPECT_EQ(static_cast<std::size_t>(end - c.args.begin()), c.waveEnd);
  EXPECT_FALSE(args.hasArgValue);
}

// Across two devices w1 takes channel 1, W fills 2 and 3 (device 1's first channel shows "+") and
// w2 gets 4. Channel 3 of a two-device group is device 1 channel 1. A lone trailing number is not
// consumed, so waveEnd stops before it.
INSTANTIATE_TEST_SUITE_P(
    Forms, PlayArgsParse,
    ::testing::Values(
        ParseCase{"ImplicitRow", 1, {wave("w1"), wave("w2")}, "0: w1[1] w2[2]", 2},
        ParseCase{"StringsNameWaves", 1, {text("w1"), text("w2")}, "0: w1[1] w2[2]", 2},
        ParseCase{"TwoChannelWaveGetsAFiller", 1, {wave("W")}, "0: W[1] +[2]", 1},
        ParseCase{"ImplicitRowAcrossTwoDevices",
                  2,
                  {wave("w1"), wave("W"), wave("w2")},
                  "0: w1[1] W[2] | 1: +[1] w2[2]",
                  3},
        ParseCase{"FourChannelWaveOnTwoDevices", 2, {wave("Q")}, "0: Q[1] +[2] | 1: +[1] +[2]", 1},
        ParseCase{"ExplicitInOrder",
                  1,
                  {constant(1), wave("w1"), constant(2), wave("w2")},
                  "0: w1[1] w2[2]",
                  4},
        ParseCase{"ExplicitReversed",
                  1,
                  {constant(2), wave("w1"), constant(1), wave("w2")},
                  "0: w1[2] w2[1]",
                  4},
        ParseCase{
            "OneWaveOnTwoChannels", 1, {constant(1), constant(2), wave("w1")}, "0: w1[1,2]", 3},
        ParseCase{"ChannelsOfTwoDevices",
                  2,
                  {constant(1), constant(3), wave("w1")},
                  "0: w1[1] | 1: w1[1]",
                  3},
        ParseCase{"EmptyStringIsASilentWave",
                  1,
                  {constant(1), text(""), constant(2), wave("w1")},
                  "0: [1] w1[2]",
                  4},
        ParseCase{"OneArgumentBehindTheWavesIsLeftToTheCaller",
                  1,
                  {constant(1), wave("w1"), constant(2)},
                  "0: w1[1]",
                  2},
        ParseCase{"RateBehindImplicitWaves", 1, {wave("w1"), constant(3)}, "0: w1[1]", 1},
        ParseCase{"SameChannelInTwoGroups",
                  1,
                  {constant(1), wave("w1"), constant(1), wave("w2")},
                  "0: w1[1] w2[1]",
                  4}),
    [](const auto& info) { return std::string(info.param.label); });

// A parse that must fail, with its exact message.
struct RefusalCase {
  const char* label;
  std::vector<EvalResultValue> args;
  std::string message;
  // The argument position the value exception names.
  std::uint64_t index;
};

class PlayArgsRefusal : public PlayArgsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlayArgsRefusal, NamesTheArgumentAtFault) {
  const RefusalCase& c = GetParam();
  PlayArgs args = make();
  const auto e = thrownBy<CustomFunctionsValueException>([&] { args.parse(c.args); });
  EXPECT_EQ(std::string(e.what()), c.message);
  EXPECT_EQ(e.argumentIndex(), c.index);
}

// Positions name the argument that broke the rule. With W filling channels 1 and 2 on one device,
// w1 at position 1 would be channel 3, and a four-channel Q overflows at its own position 0. Too
// many groups blame position 0, and channels with no wave blame position 2, one past the end. A
// cvar in wave position is looked up by its number as the name '1'.
INSTANTIATE_TEST_SUITE_P(
    Errors, PlayArgsRefusal,
    ::testing::Values(
        RefusalCase{"WaveBeyondTheChannels",
                    {wave("W"), wave("w1")},
                    "can't play channel 3, valid values for channel are from 1 to 2",
                    1},
        RefusalCase{"FillerBeyondTheChannels",
                    {wave("Q")},
                    "can't play channel 3, valid values for channel are from 1 to 2",
                    0},
        RefusalCase{"NumberAmongImplicitWaves",
                    {wave("w1"), constant(2), wave("w2")},
                    "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not "
                    "allowed",
                    1},
        RefusalCase{"VarAmongImplicitWaves",
                    {wave("w1"), runtime(), wave("w2")},
                    "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not "
                    "allowed",
                    1},
        // A run-time value has no name to look up: the argument is refused, not the compilation.
        RefusalCase{"VarInPlaceOfTheWave",
                    {runtime()},
                    "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not "
                    "allowed",
                    0},
        RefusalCase{"VarAfterAChannelNumber",
                    {constant(1), runtime()},
                    "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not "
                    "allowed",
                    1},
        RefusalCase{"GroupStartingWithAWave",
                    {constant(1), wave("w1"), wave("w2")},
                    "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not "
                    "allowed",
                    2},
        RefusalCase{"TooManyAssignments",
                    {constant(1), wave("w1"), constant(1), wave("w2"), constant(1), wave("w3")},
                    "playWave expects at most 2 channels, 3 given",
                    0},
        RefusalCase{"ChannelsWithoutWave",
                    {constant(1), constant(2)},
                    "no waveform found in function playWave",
                    2},
        RefusalCase{"ChannelZero",
                    {constant(0), wave("w1")},
                    "can't play channel 0, valid values for channel are from 1 to 2",
                    0},
        RefusalCase{"ChannelBeyondTheGroup",
                    {constant(1), constant(3), wave("w1")},
                    "can't play channel 3, valid values for channel are from 1 to 2",
                    1},
        RefusalCase{"ChannelThatIsNoNumber",
                    {constant(std::nan("")), wave("w1")},
                    "can't play channel nan, valid values for channel are from 1 to 2",
                    0},
        RefusalCase{"ChannelTwiceInAGroup",
                    {constant(2), constant(2), wave("w1")},
                    "Channel 2 has been defined multiple times",
                    1},
        RefusalCase{"MultiChannelWaveOnNumberedChannels",
                    {constant(1), wave("W")},
                    "wave 'W' expected to have 1 channel(s) but has 2",
                    1},
        RefusalCase{"UnknownWave", {wave("nope")}, "waveform 'nope' does not exist", 0},
        RefusalCase{"EmptyNameInTheImplicitForm", {text("")}, "waveform '' does not exist", 0},
        RefusalCase{"CvarInPlaceOfTheWave", {cvar(1)}, "waveform '1' does not exist", 0}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty list fails as a whole with a CustomFunctionsException asking for a waveform name.
TEST_F(PlayArgsTest, AnEmptyListIsRefusedAsAWhole) {
  PlayArgs args = make();
  const auto e = thrownBy<CustomFunctionsException>([&] { args.parse({}); });
  EXPECT_STREQ(e.what(), "playWave expects the name of the waveform as a string or wave");
}

// An auxiliary play counts four channels per device and at most four on one device, so Q fills
// channels 1 to 4 without overflow.
TEST_F(PlayArgsTest, AuxiliaryPlaysCountFourChannelsPerDevice) {
  PlayArgs args = make(1, /*aux=*/true);
  EXPECT_EQ(args.channelsPerDevice, 4);
  EXPECT_EQ(args.maxChannels, 4);
  args.parse({wave("Q")});
  EXPECT_EQ(describe(args), "0: Q[1] +[2] +[3] +[4]");
}

TEST_F(PlayArgsTest, ParametersWithoutValuesAreMarkedAndNeverLoaded) {
  PlayArgs implicit = make();
  // A wave parameter without a value shows as "?" yet still takes channel 1, pushing w1 to channel
  // 2.
  implicit.parse({parameter(TYPE_WAVE), wave("w1")});
  EXPECT_TRUE(implicit.hasArgValue);
  EXPECT_EQ(describe(implicit), "0: ?[1] w1[2]");

  // A parameter in channel position is skipped; one in rate position still marks the call.
  PlayArgs explicitForm = make();
  explicitForm.parse({parameter(TYPE_CONST), constant(2), wave("w1")});
  EXPECT_TRUE(explicitForm.hasArgValue);
  EXPECT_EQ(describe(explicitForm), "0: w1[2]");

  PlayArgs rate = make();
  rate.parse({wave("w1"), parameter(TYPE_CONST)});
  EXPECT_TRUE(rate.hasArgValue);

  // A var parameter in wave position is no mixing: it only has no value yet.
  PlayArgs var = make();
  EXPECT_NO_THROW(var.parse({parameter(TYPE_VAR)}));
  EXPECT_TRUE(var.hasArgValue);
}

TEST_F(PlayArgsTest, MaxSampleLengthSpansAllDevicesAndSkipsFillersAndSilence) {
  PlayArgs args = make(2);
  // w3 (96 samples) on channel 4, device 1, outweighs w1 (64) on device 0; silent channels and
  // fillers add nothing, so a play of silence alone has length 0.
  args.parse({constant(1), text(""), constant(2), wave("w1"), constant(4), wave("w3")});
  EXPECT_EQ(args.getMaxSampleLength(), 96);

  PlayArgs none = make();
  none.parse({constant(1), text("")});
  EXPECT_EQ(none.getMaxSampleLength(), 0);
}

TEST_F(PlayArgsTest, MaxSampleLengthRefusesADeclaredButUndefinedWave) {
  const auto declared = lib.wavetable->newEmptyWaveform("x");
  PlayArgs args = make();
  // A name from newEmptyWaveform parses, but asking for its length is a value error at argument 0.
  args.parse({wave(declared->name)});
  const auto e = thrownBy<CustomFunctionsValueException>([&] { args.getMaxSampleLength(); });
  EXPECT_STREQ(e.what(), "tried to access uninitialized waveform");
  EXPECT_EQ(e.argumentIndex(), 0u);
}

TEST_F(PlayArgsTest, ANameTwoFilesRegisteredWarnsWithThePathUsed) {
  const Signal samples(std::size_t{32}, 0.25, 0, 1);
  // Two files registered under one name: parse uses the first path and reports it through the
  // warning sink.
  lib.wavetable->newWaveformFromFile("twice", samples, "/data/a/twice.csv", Waveform::Type::Csv);
  lib.wavetable->newWaveformFromFile("twice", samples, "/data/b/twice.csv", Waveform::Type::Csv);
  PlayArgs args = make();
  args.parse({wave("twice")});
  EXPECT_EQ(lib.warnings,
            std::vector<std::string>{"wave twice is not unique, /data/a/twice.csv used"});
}

TEST_F(PlayArgsTest, AnUnreadableWaveFileIsRefusedAtItsArgument) {
  lib.wavetable->newWaveformFromFile("missing", "/nonexistent/missing.csv", Waveform::Type::Csv);
  PlayArgs args = make();
  // The unreadable file is refused during parse at its own position 1, after w1 succeeded; the
  // message only has to be non-empty.
  const auto e = thrownBy<CustomFunctionsValueException>([&] {
    args.parse({wave("w1"), wave("missing")});
  });
  EXPECT_NE(std::string(e.what()), "");
  EXPECT_EQ(e.argumentIndex(), 1u);
}

// addChannelWave takes a channel counted across the whole group and reports whether it fit. On two
// devices 3 lands on device 1 channel 2, while 4 and -1 return false and leave the assignments
// unchanged.
TEST_F(PlayArgsTest, AddChannelWaveRefusesChannelsOutsideTheGroup) {
  PlayArgs args = make(2);
  EXPECT_TRUE(args.addChannelWave(3, wave("w1")));
  EXPECT_FALSE(args.addChannelWave(4, wave("w1")));
  EXPECT_FALSE(args.addChannelWave(-1, wave("w1")));
  EXPECT_EQ(describe(args), "0: | 1: w1[2]");
}

// The argument at the wave end is the rate: playWave gets 3 there and -1 when nothing follows,
// playAuxWave gets 1 and 5 for the same cases. Two trailing arguments are a mixing error at
// position 2.
TEST(PlayRate, TheArgumentBehindTheWavesIsTheRate) {
  const std::vector<EvalResultValue> one = {wave("w"), constant(3)};
  EXPECT_EQ(parseOptionalRate(one.begin(), one.end(), one.begin() + 1, "playWave", false), 3);
  EXPECT_EQ(parseOptionalRate(one.begin(), one.end(), one.begin() + 1, "playAuxWave", true), 1);
  EXPECT_EQ(parseOptionalRate(one.begin(), one.end(), one.end(), "playWave", false), -1);
  EXPECT_EQ(parseOptionalRate(one.begin(), one.end(), one.end(), "playAuxWave", true), 5);

  const std::vector<EvalResultValue> two = {wave("w1"), wave("w2"), constant(3), constant(4)};
  const auto e = thrownBy<CustomFunctionsValueException>(
      [&] { parseOptionalRate(two.begin(), two.end(), two.begin() + 2, "playWave", false); });
  EXPECT_STREQ(e.what(),
               "mixing of numbered and unnumbered channels [ playWave(1,w1,w2) ] is not allowed");
  EXPECT_EQ(e.argumentIndex(), 2u);
}

// Only compile-time numbers give a rate: cvar 2 does, var and string rates are refused by type,
// and 1e12 is out of 32-bit range.
TEST(PlayRate, OnlyACompileTimeNumberIsARate) {
  EXPECT_EQ(getPlayRate(cvar(2), "playWave", false), 2);
  // A parameter without a value gives no rate; its call plays nothing anyway.
  EXPECT_EQ(getPlayRate(parameter(TYPE_CONST), "playWave", false), -1);
  // A cvar parameter on playAuxWave returns 5, as an aux play with no rate does.
  EXPECT_EQ(getPlayRate(parameter(TYPE_CVAR), "playAuxWave", true), 5);
  EXPECT_STREQ(
      thrownBy<CustomFunctionsException>([] { getPlayRate(runtime(), "playWave", false); }).what(),
      "playWave sample rate can only be described with a const, not with a var");
  EXPECT_STREQ(
      thrownBy<CustomFunctionsException>([] { getPlayRate(text("x"), "playWave", false); }).what(),
      "playWave sample rate can only be described with a const, not with a string");
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([] {
                 getPlayRate(constant(1e12), "playWave", false);
               }).what(),
               "value 1000000000000 is out of range for 32 bits");
}

// parseOptionalString pops a trailing text argument and returns it; without one the vector keeps
// its size and nullopt comes back.
TEST(PlayOptionalString, TakesOnlyATrailingString) {
  std::vector<EvalResultValue> withText = {wave("w"), text("label")};
  EXPECT_EQ(parseOptionalString(withText), std::optional<std::string>("label"));
  EXPECT_EQ(withText.size(), 1u);

  std::vector<EvalResultValue> withoutText = {wave("w")};
  EXPECT_EQ(parseOptionalString(withoutText), std::nullopt);
  EXPECT_EQ(withoutText.size(), 1u);
}

}  // namespace
}  // namespace vexil::testing
