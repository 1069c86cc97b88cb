/*
 * Tests the oscillator builtins of the sequencer library on each device type: resetOscPhase,
 * setSinePhase and incrementSinePhase, waitSineOscPhase, setOscFreq, configFreqSweep and
 * setSweepStep. Each test builds a SequencerLibrary from a Sequencer description, which gives the
 * target, grouping, indexes, options and sample rate. It calls a builtin by name with argument
 * values made by constant, cvar, text, runtimeArgument or wave. It then compares the emitted
 * assembly text and the recorded node accesses with literal expectations. Refusals run through
 * expectRefusals, and value errors through thrownBy, which also checks the argument position the
 * exception names.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "NodeWriteTestSupport.hpp"

namespace vexil::testing {
namespace {

using Args = CustomFunctions::Arguments;
using ::testing::HasSubstr;

// Short aliases for the device types the case tables repeat; RASKKA is spelled out where it is
// used once.
constexpr auto VANTOR = AwgDeviceType::VANTOR;
constexpr auto RASKTE = AwgDeviceType::RASKTE;
constexpr auto KELMTE = AwgDeviceType::KELMTE;
constexpr auto KELMDI = AwgDeviceType::KELMDI;
constexpr auto KELMFO = AwgDeviceType::KELMFO;

// The VANTOR phase reset: the mask to the fast address 0x88 of
// "oscs/phasereset", then the reset code 5 to user register 105.
std::string vantorReset(std::uint32_t mask) {
  // The mask enters Ra as a decimal immediate from std::to_string and is stored to register 23. Ra
  // is then reused for the address 136 (0x88), stored to 22, and Rb carries the code. For mask 4
  // the text starts "addi Ra, R0, 4; st Ra, 23".
  return "addi Ra, R0, " + std::to_string(mask) +
         "; st Ra, 23; addi Ra, R0, 136; st Ra, 22; addi Rb, R0, 5; st Rb, 105";
}

TEST(OscillatorBuiltins, VantorResetMasksFollowTheGroupingAndTheOption) {
  // One row per grouping: device count, sequencer index and whether the PIM option is present; all
  // is the mask the call without argument must emit.
  struct Case {
    std::int32_t deviceCount;
    std::int32_t awgIndex;
    bool pim;
    std::uint32_t all;        // the sequencer's oscillators
    std::uint32_t forbidden;  // a mask with one oscillator of another sequencer
  };
  // Worked rows: one device at index 2 without PIM owns bit 2 (4), while bit 3 (8) is refused.
  // With PIM the same index owns bits 8 to 11 (3840) and bit 12 (4096) is refused. With two
  // devices, index 1 owns bits 2 and 3 (12) and the mask 3 is refused.
  const std::vector<Case> cases = {
      {1, 0, false, 1, 2},      {1, 2, false, 4, 8},      {1, 3, false, 8, 4},
      {1, 0, true, 15, 16},     {1, 2, true, 3840, 4096}, {1, 3, true, 61440, 2048},
      {2, 0, false, 3, 4},      {2, 1, false, 12, 3},     {2, 0, true, 255, 256},
      {2, 1, true, 65280, 128}, {4, 0, false, 15, 16},    {4, 3, true, 65535, 65536},
  };
  for (const Case& c : cases) {
    // Designated initializers leave every other Sequencer field at its default, so only grouping
    // and options vary between rows.
    const Sequencer sequencer{
        .target = VANTOR,
        .deviceCount = c.deviceCount,
        .awgIndex = c.awgIndex,
        .deviceOptions = c.pim ? std::vector<std::string>{"PIM"} : std::vector<std::string>{}};
    SequencerLibrary lib(sequencer);
    // Label streamed into each expectation so a failing row names its grouping, for example "2/1
    // PIM".
    const std::string where =
        std::to_string(c.deviceCount) + "/" + std::to_string(c.awgIndex) + (c.pim ? " PIM" : "");
    // Without an argument the builtin resets the sequencer's whole mask; passing that same mask
    // explicitly must yield identical code.
    EXPECT_EQ(code(lib.call("resetOscPhase")), vantorReset(c.all)) << where;
    EXPECT_EQ(code(lib.call("resetOscPhase", {constant(c.all)})), vantorReset(c.all)) << where;
    // The empty mask has no forbidden bit.
    EXPECT_EQ(code(lib.call("resetOscPhase", {cvar(0)})), vantorReset(0)) << where;
    // A mask holding one bit of another sequencer is refused as a whole, caught as
    // CustomFunctionsException with this exact message.
    const auto refused = thrownBy<CustomFunctionsException>(
        [&] { lib.call("resetOscPhase", {constant(c.forbidden)}); });
    EXPECT_STREQ(refused.what(), "invalid resetOscPhase argument") << where;
    // The library reports PIM as a required option exactly when the grouping was built with that
    // option.
    EXPECT_EQ(lib.library->getRequiredOptions().count("PIM"), c.pim ? 1u : 0u) << where;
    // Three successful calls plus one refused call still compare equal to a single direct record
    // of the phasereset node.
    EXPECT_EQ(lib.records(), (Records{{"oscs/phasereset", kDirect}})) << where;
  }
}

// Three grouped devices, or a sequencer index beyond a two-device grouping, own no oscillators.
// There even the constant mask 0 is refused, while the call without argument still emits the reset
// with mask 0.
TEST(OscillatorBuiltins, VantorRefusesEveryMaskInAGroupingItDoesNotHave) {
  SequencerLibrary lib({.target = VANTOR, .deviceCount = 3});
  EXPECT_THROW(lib.call("resetOscPhase", {constant(0)}), CustomFunctionsException);
  EXPECT_EQ(code(lib.call("resetOscPhase")), vantorReset(0));
  SequencerLibrary outside({.target = VANTOR, .deviceCount = 2, .awgIndex = 2});
  EXPECT_THROW(outside.call("resetOscPhase", {constant(0)}), CustomFunctionsException);
}

// RASKTE pulses register 95 with 1 then 0 and takes no argument. KELMTE stores the mask to 122, 63
// when none is given. KELMDI and KELMFO store it to 120, 255 by default on KELMDI, and then write
// the code 3 to user register 105.
TEST(OscillatorBuiltins, ResetsOnTheOtherTargets) {
  struct Case {
    AwgDeviceType target;
    Args args;
    std::string code;
  };
  const std::vector<Case> cases = {
      {RASKTE, {}, "addi Ra, R0, 1; st Ra, 95; st R0, 95"},
      {KELMTE, {}, "addi Ra, R0, 63; st Ra, 122"},
      {KELMTE, {constant(0)}, "addi Ra, R0, 0; st Ra, 122"},
      {KELMDI, {}, "addi Ra, R0, 255; st Ra, 120; addi Rb, R0, 3; st Rb, 105"},
      {KELMDI, {constant(64)}, "addi Ra, R0, 64; st Ra, 120; addi Rb, R0, 3; st Rb, 105"},
      {KELMFO, {cvar(5)}, "addi Ra, R0, 5; st Ra, 120; addi Rb, R0, 3; st Rb, 105"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = c.target});
    // deviceType is streamed so a mismatch names the row's target.
    EXPECT_EQ(code(lib.call("resetOscPhase", c.args)), c.code) << lib.config.deviceType;
    // These resets record no node access, unlike VANTOR's phasereset.
    EXPECT_TRUE(lib.library->getNodeAccessList().empty());
  }
}

// One expected failure: device description, builtin name, arguments, and the exact message.
struct Refusal {
  Sequencer sequencer;
  const char* name;
  Args args;
  std::string message;
};

// Each refusal gets a fresh library, so no records of one case reach the next; the message
// anyFailure reports for the call must equal the expected text.
void expectRefusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    SequencerLibrary lib(c.sequencer);
    EXPECT_EQ(anyFailure([&] { lib.call(c.name, c.args); }), c.message)
        << c.name << " on " << lib.config.deviceType;
  }
}

// Out-of-range masks (64 on KELMTE, negative ones, 1e12) share the message of a foreign mask. Two
// arguments, a run-time value or a string, an argument on RASKTE and a call on RASKKA each get
// their own message.
TEST(OscillatorBuiltins, ResetRefusals) {
  expectRefusals({
      {{.target = KELMTE}, "resetOscPhase", {constant(64)}, "invalid resetOscPhase argument"},
      {{.target = KELMTE}, "resetOscPhase", {constant(-1)}, "invalid resetOscPhase argument"},
      {{.target = KELMDI}, "resetOscPhase", {constant(1e12)}, "invalid resetOscPhase argument"},
      {{.target = VANTOR}, "resetOscPhase", {constant(1e12)}, "invalid resetOscPhase argument"},
      {{.target = VANTOR}, "resetOscPhase", {constant(-1)}, "invalid resetOscPhase argument"},
      {{.target = VANTOR},
       "resetOscPhase",
       {constant(1), constant(1)},
       "resetOscPhase expects a single const argument"},
      {{.target = KELMDI},
       "resetOscPhase",
       {constant(1), constant(1)},
       "resetOscPhase expects a single const argument"},
      {{.target = VANTOR},
       "resetOscPhase",
       {runtimeArgument()},
       "function 'resetOscPhase' expects (const) as argument"},
      {{.target = KELMFO},
       "resetOscPhase",
       {text("1")},
       "function 'resetOscPhase' expects (const) as argument"},
      {{.target = RASKTE},
       "resetOscPhase",
       {constant(1)},
       "function 'resetOscPhase' expects no arguments"},
      {{.target = AwgDeviceType::RASKKA},
       "resetOscPhase",
       {},
       "function 'resetOscPhase' not supported on RASKKA devices"},
  });
}

// In these rows setSinePhase stores to register 112 plus the generator index and
// incrementSinePhase to 114 plus it. On VANTOR, sequencer 1 generator 1 is sines/3, and the same
// on the second device of a pair is sines/7. The KELM targets take the phase alone and address
// sines/0 of their channel.
TEST(OscillatorBuiltins, SinePhasesGoToTheGeneratorsRegisters) {
  struct Case {
    Sequencer sequencer;
    const char* name;
    Args args;
    std::string code;
    std::string node;
  };
  // 90 degrees is the phase word 2^21, 45 degrees 2^20, -90 degrees -2^21.
  const std::vector<Case> cases = {
      {{.target = VANTOR, .awgIndex = 1},
       "setSinePhase",
       {constant(1), constant(90)},
       "addi Ra, R0, 0; addiu Ra, Ra, 512; st Ra, 113",
       "sines/3/phaseshift"},
      {{.target = VANTOR},
       "setSinePhase",
       {constant(0), cvar(-90)},
       "addi Ra, R0, 0; addiu Ra, Ra, 1048064; st Ra, 112",
       "sines/0/phaseshift"},
      {{.target = VANTOR, .deviceCount = 2, .awgIndex = 1, .deviceIndex = 1},
       "incrementSinePhase",
       {constant(1), constant(45)},
       "addi Ra, R0, 0; addiu Ra, Ra, 256; st Ra, 115",
       "sines/7/phaseshift"},
      {{.target = KELMDI},
       "setSinePhase",
       {constant(90)},
       "addi Ra, R0, 0; addiu Ra, Ra, 512; st Ra, 112",
       "sgchannels/0/sines/0/phaseshift"},
      {{.target = KELMFO, .awgIndex = 5},
       "incrementSinePhase",
       {constant(45)},
       "addi Ra, R0, 0; addiu Ra, Ra, 256; st Ra, 114",
       "sgchannels/5/sines/0/phaseshift"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib(c.sequencer);
    const auto result = lib.call(c.name, c.args);
    EXPECT_EQ(code(result), c.code) << c.node;
    // Besides its assembly the call yields a single value of void type.
    ASSERT_EQ(result->values.size(), 1u);
    EXPECT_EQ(result->values[0].varType, TYPE_VOID);
    // The phase node is recorded as a custom access, not a direct one like phasereset.
    EXPECT_EQ(lib.records(), (Records{{c.node, kCustom}}));
  }
}

// VANTOR wants a generator index 0 or 1 and two arguments, the KELM targets one argument. A
// run-time phase is refused by type, and KELMTE has no sine builtins.
TEST(OscillatorBuiltins, SinePhaseRefusals) {
  expectRefusals({
      {{.target = VANTOR},
       "setSinePhase",
       {constant(2), constant(90)},
       "setSinePhase expects a sine generator index of 0 or 1"},
      {{.target = VANTOR},
       "incrementSinePhase",
       {constant(-1), constant(90)},
       "incrementSinePhase expects a sine generator index of 0 or 1"},
      {{.target = VANTOR},
       "setSinePhase",
       {constant(90)},
       "setSinePhase expects two const arguments"},
      {{.target = VANTOR},
       "setSinePhase",
       {constant(0), runtimeArgument()},
       "function 'setSinePhase' expects (const) as argument"},
      {{.target = KELMDI},
       "setSinePhase",
       {constant(0), constant(90)},
       "setSinePhase expects one const argument"},
      {{.target = KELMDI},
       "incrementSinePhase",
       {runtimeArgument()},
       "function 'incrementSinePhase' expects (const) as argument"},
      {{.target = KELMTE},
       "setSinePhase",
       {constant(90)},
       "function 'setSinePhase' not supported on KELMTE devices"},
  });
  // A phase the word cannot hold is a value error of the phase argument.
  SequencerLibrary lib({.target = VANTOR});
  // A phase of 1e7 degrees does not fit the phase word and is blamed on argument 1, the phase, not
  // on the generator index.
  const auto failure = thrownBy<CustomFunctionsValueException>([&] {
    lib.call("setSinePhase", {constant(0), constant(1e7)});
  });
  EXPECT_THAT(failure.what(), HasSubstr("too large for a phase word"));
  EXPECT_EQ(failure.argumentIndex(), 1u);
}

// VANTOR takes the trigger index 1 or 2 and stores R0 to register 67 plus that index (68 or 69).
// KELMDI and KELMFO take no argument and store to 68. No node is recorded.
TEST(OscillatorBuiltins, WaitSineOscPhaseWaitsForTheDemodulatorTrigger) {
  struct Case {
    AwgDeviceType target;
    Args args;
    std::string code;
  };
  const std::vector<Case> cases = {
      {VANTOR, {constant(1)}, "st R0, 68"},
      {VANTOR, {cvar(2)}, "st R0, 69"},
      {KELMDI, {}, "st R0, 68"},
      {KELMFO, {}, "st R0, 68"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = c.target});
    EXPECT_EQ(code(lib.call("waitSineOscPhase", c.args)), c.code);
    EXPECT_TRUE(lib.library->getNodeAccessList().empty());
  }
  // Covers an index outside 1 and 2, a missing or run-time argument on VANTOR and an argument on
  // KELMDI. Groupings of two and four devices fail by their grouping name, even with two
  // out-of-range arguments.
  expectRefusals({
      {{.target = VANTOR},
       "waitSineOscPhase",
       {constant(3)},
       "'waitSineOscPhase' index must be 1 or 2"},
      {{.target = VANTOR},
       "waitSineOscPhase",
       {constant(1e12)},
       "'waitSineOscPhase' index must be 1 or 2"},
      {{.target = VANTOR},
       "waitSineOscPhase",
       {},
       "function 'waitSineOscPhase' expects (const) as argument"},
      {{.target = VANTOR},
       "waitSineOscPhase",
       {runtimeArgument()},
       "function 'waitSineOscPhase' expects (const) as argument"},
      {{.target = KELMDI},
       "waitSineOscPhase",
       {constant(1)},
       "function 'waitSineOscPhase' expects no arguments"},
      // The grouping is refused before the arguments are looked at.
      {{.target = VANTOR, .deviceCount = 2},
       "waitSineOscPhase",
       {constant(7), constant(7)},
       "waitSineOscPhase is not supported in 2x4 channel grouping mode"},
      {{.target = VANTOR, .deviceCount = 4},
       "waitSineOscPhase",
       {constant(1)},
       "waitSineOscPhase is not supported in 1x8 channel grouping mode"},
  });
  SequencerLibrary lib({.target = VANTOR});
  // Index 0 is a value error that names argument 0.
  EXPECT_EQ(thrownBy<CustomFunctionsValueException>([&] {
              lib.call("waitSineOscPhase", {constant(0)});
            }).argumentIndex(),
            0u);
}

// 1 MHz at the 2.0 GHz clock of the KELM targets: the word 140737488355
// (32 * 2^32 + 3314617059); its low word needs two instructions.
const std::string kOneMegahertzLow = "addi Rb, R0, 1507; addiu Rb, Rb, 805306";

// setOscFreq on KELMDI zeroes register 141, where setSweepStep puts its step. It stores the
// frequency word's low part to 142 and its high part 32 to 143, selects oscillator 7 through 140,
// and writes the code 10 to user register 105.
TEST(OscillatorBuiltins, SetOscFreqWritesTheFrequencyWordAndSelectsTheOscillator) {
  SequencerLibrary lib({.target = KELMDI});
  EXPECT_EQ(code(lib.call("setOscFreq", {constant(7), constant(1e6)})),
            "addi Ra, R0, 0; st Ra, 141; " + kOneMegahertzLow +
                "; st Rb, 142; addi Rb, R0, 32; st Rb, 143; addi Rc, R0, 7; st Rc, 140; "
                "addi Rd, R0, 10; st Rd, 105");
  // Only the frequency node of the chosen oscillator on the sequencer's channel is recorded.
  EXPECT_EQ(lib.records(), (Records{{"sgchannels/0/oscs/7/freq", kCustom}}));

  // KELMTE lists only oscillator 0 of each readout channel.
  SequencerLibrary kelmte({.target = KELMTE, .awgIndex = 2});
  // Oscillator 5 passes KELMTE's range check (6 is refused further down), and so does a negative
  // frequency, yet no node is recorded for it.
  kelmte.call("setOscFreq", {constant(5), constant(-1e6)});
  EXPECT_TRUE(kelmte.library->getNodeAccessList().empty());
  kelmte.call("setOscFreq", {constant(0), constant(1e6)});
  EXPECT_EQ(kelmte.records(), (Records{{"qachannels/2/oscs/0/freq", kCustom}}));
}

// The start word goes to 142 and 143 as in setOscFreq, and the step word, 0 here, to 144 and 145.
// Oscillator 2 is then selected and code 10 written; the record lands on sgchannels/1 because the
// sequencer index is 1.
TEST(OscillatorBuiltins, ConfigFreqSweepWritesStartAndStep) {
  SequencerLibrary lib({.target = KELMFO, .awgIndex = 1});
  EXPECT_EQ(code(lib.call("configFreqSweep", {constant(2), constant(1e6), constant(0)})),
            "addi Ra, R0, 1507; addiu Ra, Ra, 805306; st Ra, 142; addi Ra, R0, 32; st Ra, 143; "
            "addi Rb, R0, 0; st Rb, 144; addi Rb, R0, 0; st Rb, 145; addi Rc, R0, 2; st Rc, 140; "
            "addi Rd, R0, 10; st Rd, 105");
  EXPECT_EQ(lib.records(), (Records{{"sgchannels/1/oscs/2/freq", kCustom}}));
  // KELMTE records no sweep.
  SequencerLibrary kelmte({.target = KELMTE});
  // Even a valid sweep on KELMTE oscillator 0 records nothing, unlike setOscFreq there.
  kelmte.call("configFreqSweep", {constant(0), constant(1e6), constant(1e3)});
  EXPECT_TRUE(kelmte.library->getNodeAccessList().empty());
}

// A run-time step already in R1000 is stored straight to 141, while a cvar step of 1023 is first
// loaded by addi. The oscillator index is then loaded and stored to 140, and code 10 follows.
TEST(OscillatorBuiltins, SetSweepStepSelectsTheOscillatorAsItsValue) {
  SequencerLibrary lib({.target = KELMDI});
  const auto result = lib.call("setSweepStep", {constant(0), runtimeArgument()});
  EXPECT_EQ(code(result), "st R1000, 141; addi Ra, R0, 0; st Ra, 140; addi Rb, R0, 10; st Rb, 105");
  ASSERT_EQ(result->values.size(), 1u);
  // The result is a var value rather than the void of the other builtins.
  EXPECT_EQ(result->values[0].varType, TYPE_VAR);
  // The value is the register the oscillator index was loaded into (the addi destination).
  const int selected = static_cast<int>(result->values[0].reg);
  EXPECT_EQ(result->asmEntries[1].assembler.regB, AsmRegister(selected));
  EXPECT_EQ(lib.records(), (Records{{"sgchannels/0/oscs/0/freq", kCustom}}));

  EXPECT_EQ(code(lib.call("setSweepStep", {constant(3), cvar(1023)})),
            "addi Ra, R0, 1023; st Ra, 141; addi Rb, R0, 3; st Rb, 140; addi Rc, R0, 10; "
            "st Rc, 105");
}

TEST(OscillatorBuiltins, FrequencyBuiltinRefusals) {
  expectRefusals({
      {{.target = KELMDI},
       "setOscFreq",
       {constant(1)},
       "function 'setOscFreq' expects 2 arguments, 1 arguments given"},
      {{.target = KELMDI},
       "setOscFreq",
       {constant(1), runtimeArgument()},
       "function 'setOscFreq' expects (const, const) as arguments"},
      {{.target = KELMDI},
       "setOscFreq",
       {text("1"), constant(1)},
       "function 'setOscFreq' expects (const, const) as arguments"},
      {{.target = KELMDI},
       "configFreqSweep",
       {constant(1), constant(1)},
       "function 'configFreqSweep' expects 3 arguments, 2 arguments given"},
      {{.target = KELMDI},
       "configFreqSweep",
       {constant(1), constant(1), runtimeArgument()},
       "function 'configFreqSweep' expects (const, const, const) as arguments"},
      {{.target = KELMDI},
       "setSweepStep",
       {constant(1), constant(1), constant(1)},
       "function 'setSweepStep' expects 2 arguments, 3 arguments given"},
      {{.target = KELMDI},
       "setSweepStep",
       {runtimeArgument(), constant(1)},
       "function 'setSweepStep' expects (const, var) as arguments"},
      // A step that is no number at all is refused rather than dropped.
      {{.target = KELMDI},
       "setSweepStep",
       {constant(1), text("5")},
       "function 'setSweepStep' expects (const, var) as arguments"},
      {{.target = KELMDI},
       "setSweepStep",
       {constant(1), wave("w")},
       "function 'setSweepStep' expects (const, var) as arguments"},
      {{.target = VANTOR},
       "setOscFreq",
       {constant(1), constant(1)},
       "function 'setOscFreq' not supported on VANTOR devices"},
  });
}

TEST(OscillatorBuiltins, FrequencyBuiltinValueErrorsNameTheirArgument) {
  struct Case {
    Sequencer sequencer;
    const char* name;
    Args args;
    std::uint64_t position;
    std::string message;  // empty: message 110
  };
  // Oscillator indexes out of range: 8 on KELMDI, 6 on KELMTE, -1 and NaN. Also frequencies of
  // 2e9, -1.5e9 or NaN, a sweep step of -2e9, setSweepStep bounds, and a sample clock of 0 or
  // infinity, which is blamed on argument 1.
  const std::vector<Case> cases = {
      {{.target = KELMDI}, "setOscFreq", {constant(8), constant(1e6)}, 0, ""},
      {{.target = KELMTE}, "setOscFreq", {constant(6), constant(1e6)}, 0, ""},
      {{.target = KELMDI}, "setOscFreq", {constant(-1), constant(1e6)}, 0, ""},
      {{.target = KELMDI}, "setOscFreq", {constant(std::nan("")), constant(1e6)}, 0, ""},
      // The frequency is bounded like a sweep's.
      {{.target = KELMDI}, "setOscFreq", {constant(0), constant(2e9)}, 1, ""},
      {{.target = KELMDI}, "setOscFreq", {constant(0), constant(-1.5e9)}, 1, ""},
      {{.target = KELMDI}, "setOscFreq", {constant(0), constant(std::nan(""))}, 1, ""},
      {{.target = KELMDI}, "configFreqSweep", {constant(0), constant(2e9), constant(1e6)}, 1, ""},
      {{.target = KELMDI}, "configFreqSweep", {constant(0), constant(1e6), constant(-2e9)}, 2, ""},
      {{.target = KELMFO}, "configFreqSweep", {constant(8), constant(1e6), constant(1e6)}, 0, ""},
      {{.target = KELMDI}, "setSweepStep", {constant(9), constant(1)}, 0, ""},
      {{.target = KELMDI}, "setSweepStep", {constant(0), constant(-1)}, 1, ""},
      {{.target = KELMDI},
       "setSweepStep",
       {constant(0), constant(3e9)},
       1,
       "value 3000000000 is out of range for 32 bits"},
      // No frequency word without a usable sample clock.
      {{.target = KELMDI, .sampleRate = 0.0},
       "setOscFreq",
       {constant(0), constant(1e6)},
       1,
       "sample clock of 0 Hz is not a finite positive number"},
      {{.target = KELMDI, .sampleRate = INFINITY},
       "configFreqSweep",
       {constant(0), constant(1e6), constant(1e3)},
       1,
       "sample clock of inf Hz is not a finite positive number"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib(c.sequencer);
    const auto failure = thrownBy<CustomFunctionsValueException>([&] { lib.call(c.name, c.args); });
    // An empty message expects the generic text, for example "invalid value for argument 1 of
    // function setOscFreq".
    const std::string expected =
        c.message.empty()
            ? "invalid value for argument " + std::to_string(c.position) + " of function " + c.name
            : c.message;
    EXPECT_EQ(std::string(failure.what()), expected) << c.name;
    EXPECT_EQ(failure.argumentIndex(), c.position) << c.name;
    // The value error comes before any record, so the access list stays empty in every row.
    EXPECT_TRUE(lib.library->getNodeAccessList().empty());
  }
}

TEST(OscillatorBuiltins, UserFunctionParametersRecordNothing) {
  SequencerLibrary lib({.target = KELMDI});
  // A user-function parameter: a const of SUBTYPE_ARG. The calls below accept it in oscillator or
  // phase position, but no node is recorded for them.
  const EvalResultValue parameter(TYPE_CONST, SUBTYPE_ARG, Value(0));
  lib.call("setOscFreq", {parameter, constant(1e6)});
  lib.call("setSinePhase", {parameter});
  EXPECT_TRUE(lib.library->getNodeAccessList().empty());
}

}  // namespace
}  // namespace vexil::testing
