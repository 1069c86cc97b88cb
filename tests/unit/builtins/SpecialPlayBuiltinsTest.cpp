// The special plays: zero and hold lengths per target, the auxiliary and DIO
// plays with their rates, the cache locks, and the rate and precompensation
// settings of the plays that follow, with the rate range of every rate taken.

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

// One playZero or playHold call on a target: the length given, and the length and warnings
// expected once the builtin has adjusted it.
struct ZeroCase {
  // Also used as the name of the instantiated test.
  const char* label;
  AwgDeviceType target;
  const char* name;
  double length;
  // The sample count the play node must carry after the length is raised and aligned.
  int played;
  // Expected warnings in order; empty when the length is kept as given.
  std::vector<std::string> warnings;
};

class SilenceLength : public ::testing::TestWithParam<ZeroCase> {};

// A silence play must come out as a PLAY node with lengthReg R0, because its length is constant.
// Its config must be a dummy, with hold set only for playHold.
TEST_P(SilenceLength, IsRaisedToTheMinimumAndAligned) {
  const ZeroCase& c = GetParam();
  Library lib({.target = c.target});
  const auto result = lib.call(c.name, {constant(c.length)});
  ASSERT_TRUE(result->node);
  EXPECT_EQ(result->node->type, Node::PLAY);
  EXPECT_EQ(result->node->details().length, c.played);
  EXPECT_EQ(result->node->details().lengthReg, AsmRegister(0));
  EXPECT_TRUE(result->node->details().config.dummy);
  EXPECT_EQ(result->node->details().config.hold, std::string(c.name) == "playHold");
  EXPECT_EQ(lib.warnings, c.warnings);
}

// Lengths below 32 rise to 32, and other lengths round up to a multiple of 16, each change giving
// one warning. For example, 10 gives 32, 40 gives 48, and 72 gives 80 on KELMDI. 131064 is the
// largest multiple of 16 below the RASKTE limit of 131072.
INSTANTIATE_TEST_SUITE_P(
    Targets, SilenceLength,
    ::testing::Values(
        ZeroCase{"BelowTheMinimum", AwgDeviceType::VANTOR, "playZero", 10, 32,
                 {"play length 10 is below minimum of 32 samples, will be extended"}},
        ZeroCase{"Unaligned", AwgDeviceType::VANTOR, "playZero", 40, 48,
                 {"play length 40 is not aligned to 16 samples and will be extended to 48 samples"}},
        ZeroCase{"Exact", AwgDeviceType::VANTOR, "playZero", 48, 48, {}},
        ZeroCase{"NoUpperBoundOnVantor", AwgDeviceType::VANTOR, "playZero", 1 << 20, 1 << 20, {}},
        ZeroCase{"JustBelowTheCache", AwgDeviceType::RASKTE, "playZero", 131064, 131064, {}},
        ZeroCase{"HoldOnVantor", AwgDeviceType::VANTOR, "playHold", 1024, 1024, {}},
        ZeroCase{"HoldOnKelmdi", AwgDeviceType::KELMDI, "playHold", 72, 80,
                 {"play length 72 is not aligned to 16 samples and will be extended to 80 samples"}}),
    [](const auto& info) { return std::string(info.param.label); });

// RASKTE refuses a length of 131072. On VANTOR the bound is 2147483632: 2147483640 would round up
// to 2147483648, one past the largest 32-bit signed value, so it is refused. The aligned
// 2147483616 plays unchanged.
TEST(PlayZero, LengthsTheAlignmentCannotHoldAreRefused) {
  Library raskte({.target = AwgDeviceType::RASKTE});
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { raskte.call("playZero", {constant(131072)}); }).what(),
               "function 'playZero' expects argument 1 to be less than 131072");
  // Near the 32-bit limit the rounding up would wrap: refused, not played negative.
  Library vantor({.target = AwgDeviceType::VANTOR});
  // The same bound applies to both builtins, including inputs such as 1e15 that are already past
  // the 32-bit range.
  for (const double huge : {2147483647.0, 2147483640.0, 1e15}) {
    const auto e = thrownBy<CustomFunctionsException>([&] { vantor.call("playZero", {constant(huge)}); });
    EXPECT_STREQ(e.what(), "function 'playZero' expects argument 1 to be less than 2147483632");
    EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { vantor.call("playHold", {constant(huge)}); }).what(),
                 "function 'playHold' expects argument 1 to be less than 2147483632");
  }
  EXPECT_EQ(vantor.call("playZero", {constant(2147483616)})->node->details().length, 2147483616);
}

// A run-time length leaves the constant length at 0 and names the register instead, here R5, with
// no warning because there is no value to adjust. RASKKA refuses this form.
TEST(PlayZero, ARunTimeLengthIsPlayedFromItsRegister) {
  Library raskte({.target = AwgDeviceType::RASKTE});
  const auto result = raskte.call("playZero", {runtime(5)});
  EXPECT_EQ(result->node->details().length, 0);
  EXPECT_EQ(result->node->details().lengthReg, AsmRegister(5));
  EXPECT_TRUE(raskte.warnings.empty());
  Library raskka({.target = AwgDeviceType::RASKKA});
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { raskka.call("playZero", {runtime(5)}); }).what(),
               "playZero can't be called with var arguments");
}

// playZero takes one or two arguments; the optional second one is a const sample rate, stored as
// config.rate. An unbound const parameter yields no assembly entries. playHold is refused on
// RASKTE.
TEST(PlayZero, ArgumentCountsAndRates) {
  Library lib({.target = AwgDeviceType::VANTOR});
  const auto refusal = [&](const std::vector<EvalResultValue>& args) {
    return std::string(anyFailure([&] { lib.call("playZero", args); }));
  };
  EXPECT_EQ(refusal({}), "function 'playZero' expects at least 1 argument(s), 0 arguments given");
  EXPECT_EQ(refusal({constant(32), constant(1), constant(2)}),
            "function 'playZero' expects 2 or fewer argument(s), 3 arguments given");
  EXPECT_EQ(refusal({constant(32), runtime()}),
            "playZero sample rate can only be described with a const, not with a var");
  EXPECT_EQ(lib.call("playZero", {constant(512), constant(2)})->node->details().config.rate, 2);
  EXPECT_TRUE(lib.call("playZero", {parameter(TYPE_CONST)})->asmEntries.empty());
  Library raskte({.target = AwgDeviceType::RASKTE});
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { raskte.call("playHold", {constant(64)}); }).what(),
               "function 'playHold' not supported on RASKTE devices");
}

// Every rate lands in the 4-bit rate field: one it cannot hold is refused
// where it is given, naming its argument.
struct RateCase {
  const char* label;
  AwgDeviceType target;
  const char* name;
  std::vector<EvalResultValue> args;
  // Zero-based position of the rate among the arguments; the message shows this same number.
  std::uint64_t argIndex;
};

class RateRange : public ::testing::TestWithParam<RateCase> {};

// Each builtin must throw a value exception that names the rate's argument. The 64-sample wave w
// exists so that only the rate can be at fault.
TEST_P(RateRange, RefusesRatesTheFieldCannotHold) {
  const RateCase& c = GetParam();
  Library lib({.target = c.target});
  addWave(*lib.wavetable, "w", 64);
  const auto e = thrownBy<CustomFunctionsValueException>([&] { lib.call(c.name, c.args); });
  EXPECT_EQ(e.what(), "invalid value for argument " + std::to_string(c.argIndex) + " of function " + c.name);
  EXPECT_EQ(e.argumentIndex(), c.argIndex);
}

// The rates 16, 99 and negatives are refused wherever they are given. playAuxWave keeps two below
// its given rate, as 17 becoming 15 shows further down, so 18 would need 16.
INSTANTIATE_TEST_SUITE_P(
    Rates, RateRange,
    ::testing::Values(
        RateCase{"SetRateNegative", AwgDeviceType::RASKTE, "setRate", {constant(-1)}, 0},
        RateCase{"SetRateTooSlow", AwgDeviceType::RASKTE, "setRate", {constant(16)}, 0},
        RateCase{"SetRateHuge", AwgDeviceType::RASKTE, "setRate", {constant(1e12)}, 0},
        RateCase{"PlayWaveNegative", AwgDeviceType::VANTOR, "playWave", {wave("w"), constant(-3)}, 1},
        RateCase{"PlayWaveTooSlow", AwgDeviceType::VANTOR, "playWave", {wave("w"), constant(16)}, 1},
        RateCase{"PlayZeroTooSlow", AwgDeviceType::VANTOR, "playZero", {constant(32), constant(40)}, 1},
        RateCase{"AuxTooSlow", AwgDeviceType::RASKTE, "playAuxWave", {wave("w"), constant(18)}, 1},
        RateCase{"AuxNegative", AwgDeviceType::RASKTE, "playAuxWave", {wave("w"), constant(-2147483648.0)}, 1},
        RateCase{"IndexedTooSlow", AwgDeviceType::RASKTE, "playWaveIndexed",
                 {wave("w"), constant(0), constant(32), constant(16)}, 3},
        RateCase{"DioTooSlow", AwgDeviceType::RASKTE, "playDIOWave", {wave("w"), constant(99)}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// 0 and 15 are the two ends of the field. playAuxWave's 17 is stored as 15, two below the given
// rate.
TEST(RateRange, TheFieldsEndsAreAccepted) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addWave(*lib.wavetable, "w", 64);
  EXPECT_EQ(lib.call("setRate", {constant(15)})->node->details().globalRate, 15);
  EXPECT_EQ(lib.call("setRate", {constant(0)})->node->details().globalRate, 0);
  EXPECT_EQ(lib.call("playWave", {wave("w"), constant(15)})->node->details().config.rate, 15);
  EXPECT_EQ(lib.call("playAuxWave", {wave("w"), constant(17)})->node->details().config.rate, 15);
}

// Two waves give a four-channel play with suppress mask 0x3FC3 and, when no rate is given, field
// rate 5. Four waves add exactly one wave to the table, and the node names that wave.
TEST(PlayAuxWave, InterleavesFourSlotsAndChecksItsRate) {
  Library lib({.target = AwgDeviceType::RASKTE});
  for (const char* name : {"a1", "a2", "a3", "a4"}) addWave(*lib.wavetable, name, 64);
  const auto two = lib.call("playAuxWave", {wave("a1"), wave("a2")});
  EXPECT_EQ(two->node->details().config.suppress, 0x3FC3u);
  EXPECT_TRUE(two->node->details().config.is4Channel);
  EXPECT_EQ(two->node->details().config.rate, 5);
  const std::size_t before = lib.wavetable->size();
  const auto four = lib.call("playAuxWave", {wave("a1"), wave("a2"), wave("a3"), wave("a4")});
  // One new wave: the interleaved one, no zeros.
  EXPECT_EQ(lib.wavetable->size(), before + 1);
  EXPECT_EQ(four->node->waveName(), lib.wavetable->getWaveformByName(four->node->waveName())->name);

  // A given rate of 6 is refused with the 14.0 MHz message. 7 is stored as 5, and 9 as 7: each is
  // two below the given value.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("playAuxWave", {wave("a1"), constant(6)}); }).what(),
               "playAuxWave sample rate can not be greater than 14.0 MHz");
  EXPECT_EQ(lib.call("playAuxWave", {wave("a1"), constant(7)})->node->details().config.rate, 5);
  // In this form constants and waves alternate, and the trailing 9 is the rate.
  EXPECT_EQ(lib.call("playAuxWave", {constant(1), wave("a1"), constant(3), wave("a3"), constant(9)})
                ->node->details()
                .config.rate,
            7);
}

// A DIO play needs a rate: without one the call is refused, yet the DIO trigger claim has already
// been recorded. With rate 2 the node keeps that rate, plays the wave's 64 samples and uses
// suppress mask 0x3FFE.
TEST(PlayDIOWave, NeedsARateAndClaimsTheDioPort) {
  Library lib({.target = AwgDeviceType::RASKKA});
  addWave(*lib.wavetable, "w", 64);
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("playDIOWave", {wave("w")}); }).what(),
               "playDIOWave sample rate can not be greater than 450 MHz");
  EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::Dio);
  const auto result = lib.call("playDIOWave", {wave("w"), constant(2)});
  EXPECT_EQ(result->node->details().config.rate, 2);
  EXPECT_EQ(result->node->details().length, 64);
  EXPECT_EQ(result->node->details().config.suppress, 0x3FFEu);
}

// lock and unlock emit a placeholder that names the wave rather than code. Each takes exactly one
// wave argument, and an unknown wave is a value error at argument 0.
TEST(CacheLocks, PlaceAPlaceholderForAnExistingWave) {
  Library lib({.target = AwgDeviceType::RASKTE});
  addWave(*lib.wavetable, "w", 64);
  const auto locked = lib.call("lock", {wave("w")});
  EXPECT_EQ(playListing(*locked), "#lock\n");
  EXPECT_EQ(locked->node->waveName(), "w");
  EXPECT_EQ(playListing(*lib.call("unlock", {wave("w")})), "#unlock\n");
  const auto refusal = [&](const std::string& name, const std::vector<EvalResultValue>& args) {
    return anyFailure([&] { lib.call(name, args); });
  };
  EXPECT_EQ(refusal("lock", {text("w")}), "it's just possible to lock variables of type wave");
  EXPECT_EQ(refusal("unlock", {text("w")}), "it's just possible to unlock variables of type wave");
  EXPECT_EQ(refusal("lock", {wave("w"), wave("w")}), "lock expects exactly one argument");
  EXPECT_EQ(refusal("unlock", {}), "unlock expects exactly one argument");
  const auto missing = thrownBy<CustomFunctionsValueException>([&] { lib.call("lock", {wave("nope")}); });
  EXPECT_STREQ(missing.what(), "waveform 'nope' does not exist");
  EXPECT_EQ(missing.argumentIndex(), 0u);
}

// setRate emits a rate placeholder that carries its const as globalRate. setPrecompClear turns any
// non-zero const into flag 1 and zero into 0. Both refuse a run-time argument and a wrong argument
// count.
TEST(PlaySettings, RateAndPrecompensationPlaceholders) {
  Library raskte({.target = AwgDeviceType::RASKTE});
  const auto rate = raskte.call("setRate", {constant(2)});
  EXPECT_EQ(playListing(*rate), "#rate\n");
  EXPECT_EQ(rate->node->details().globalRate, 2);
  EXPECT_EQ(anyFailure([&] { raskte.call("setRate", {runtime()}); }), "setRate expects a const argument");
  EXPECT_EQ(anyFailure([&] { raskte.call("setRate", {}); }), "setRate expects just one const argument");

  Library vantor({.target = AwgDeviceType::VANTOR});
  EXPECT_EQ(vantor.call("setPrecompClear", {constant(5)})->node->details().defaultPrecompFlags, 1u);
  EXPECT_EQ(vantor.call("setPrecompClear", {constant(0)})->node->details().defaultPrecompFlags, 0u);
  EXPECT_EQ(anyFailure([&] { vantor.call("setPrecompClear", {runtime()}); }),
            "setPrecompClear expects a const argument");
  EXPECT_EQ(anyFailure([&] { vantor.call("setPrecompClear", {constant(1), constant(1)}); }),
            "setPrecompClear expects just one const argument");
}

}  // namespace
}  // namespace vexil::testing
