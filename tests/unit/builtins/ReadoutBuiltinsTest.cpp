/*
 * Checks what the readout built-ins emit on each target, what values they return, how refused
 * calls are reported and that the deprecated starters warn. The emit and failure cases are
 * collected as tables and handed to expectCode and expectFailures. Each expected instruction
 * string is compared as written, with the two local helpers building the repeated RASKTE sequences
 * so the table rows show only their words.
 */
#include <string>
#include <vector>

#include "EmittedCode.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::testing {
namespace {

using Args = CustomFunctions::Arguments;

// The two-instruction load of a full 32-bit word into Ra.
std::string load32(std::uint32_t word) {
  // The low 12 bits go into the addi and the rest, shifted down by 12, into the addiu; for example
  // 0x03FF0010 gives "addi Ra, R0, 16; addiu Ra, Ra, 16368".
  return "addi Ra, R0, " + std::to_string(word & 0xFFF) + "; addiu Ra, Ra, " +
         std::to_string(word >> 12);
}

// RASKTE: the register address to 33, then the trigger word pulsed on 34.
std::string raskteStart(std::uint32_t address, std::uint32_t triggerWord, std::uint32_t trigger) {
  // The address is stored to 33 and the full trigger word to 34; then the plain trigger value is
  // stored to 34 again, so the word on 34 is followed by the trigger value alone.
  return "addi Ra, R0, " + std::to_string(address) + "; st Ra, 33; " + load32(triggerWord) +
         "; st Ra, 34; addi Ra, R0, " + std::to_string(trigger) + "; st Ra, 34";
}

TEST(ReadoutBuiltins, StartQaBuildsTheReadoutWordsOfEachTarget) {
  // In the 5, 1, 31, 255 case ORing 0x30 into 0x000500FF changes nothing, because 255 already
  // holds those bits; the word stays 0x000500FF.
  const std::vector<EmitCase> cases = {
      // All ten integration units and the integration flag.
      {AwgDeviceType::RASKTE, "startQA", {}, raskteStart(0, 0x03FF0010, 0)},
      // No integration unit: the integration flag stays clear.
      {AwgDeviceType::RASKTE, "startQA", {constant(0)}, raskteStart(0, 0, 0)},
      {AwgDeviceType::RASKTE,
       "startQA",
       {constant(5), constant(1), constant(31), constant(255)},
       raskteStart(31, 0x000500FF | 0x30, 255)},
      // Trigger bits shared with the flags are ORed, not carried: 16 | 16 stays 16.
      {AwgDeviceType::RASKTE,
       "startQA",
       {constant(1), constant(0), constant(0), constant(16)},
       raskteStart(0, 0x00010010, 16)},
      {AwgDeviceType::RASKTE,
       "startQA",
       {constant(1), constant(1), constant(0), constant(48)},
       raskteStart(0, 0x00010030, 48)},
      {AwgDeviceType::KELMTE,
       "startQA",
       {constant(1)},
       "addi Ra, R0, 1; st Ra, 120; "
       "addi Rb, R0, 4095; addiu Rb, Rb, 262159; st Rb, 121"},
      {AwgDeviceType::KELMTE,
       "startQA",
       {constant(65535), constant(65535), constant(1), constant(31), constant(0)},
       "addi Ra, R0, 65535; st Ra, 120; addi Rb, R0, 4095; addiu Rb, Rb, 818191; st Rb, 121"},
      {AwgDeviceType::KELMTE,
       "startQA",
       {constant(2), constant(0), constant(0), constant(1), constant(255)},
       "addi Ra, R0, 2; addiu Ra, Ra, 1044480; st Ra, 120; addi Rb, R0, 0; addiu Rb, Rb, 1024; "
       "st Rb, 121"},
      // The deprecated starters add their flag to the trigger value.
      {AwgDeviceType::RASKTE,
       "startQAResult",
       {},
       "addi Ra, R0, 16; addiu Ra, Ra, 16368; st Ra, 34; addi Ra, R0, 0; st Ra, 34"},
      {AwgDeviceType::RASKTE,
       "startQAResult",
       {constant(1), constant(2)},
       "addi Ra, R0, 65554; st Ra, 34; addi Ra, R0, 2; st Ra, 34"},
      {AwgDeviceType::RASKTE,
       "startQAMonitor",
       {},
       "addi Ra, R0, 32; st Ra, 34; addi Ra, R0, 0; st Ra, 34"},
      {AwgDeviceType::RASKTE,
       "startQAMonitor",
       {cvar(3)},
       "addi Ra, R0, 35; st Ra, 34; addi Ra, R0, 3; st Ra, 34"},
      {AwgDeviceType::RASKTE, "getQAResult", {}, "ld Ra, 97"},
      {AwgDeviceType::RASKTE, "waitQAResultTrigger", {}, "addi Ra, R0, 32; wtrig Ra, Ra"},
  };
  // Each row gives a target, a built-in, its arguments and the exact instruction text expected,
  // with instructions separated by "; ".
  expectCode(cases);
}

// Only startQA and the plain readers return a value; the two deprecated starters return an empty
// list.
TEST(ReadoutBuiltins, ResultsOfTheReadoutBuiltins) {
  Library lib({.target = AwgDeviceType::RASKTE});
  const auto start = lib.call("startQA");
  ASSERT_EQ(start->values.size(), 1u);
  EXPECT_EQ(start->values[0].varType, TYPE_VOID);
  EXPECT_TRUE(lib.call("startQAResult")->values.empty());
  EXPECT_TRUE(lib.call("startQAMonitor")->values.empty());
  const auto read = lib.call("getQAResult");
  ASSERT_EQ(read->values.size(), 1u);
  EXPECT_EQ(read->values[0].varType, TYPE_VAR);
  // The read value lives in the register the first emitted entry names as regB, so later code uses
  // the loaded result without a copy.
  EXPECT_EQ(read->values[0].reg, read->asmEntries.at(0).assembler.regB);
  EXPECT_EQ(lib.call("waitQAResultTrigger")->values.at(0).varType, TYPE_VOID);
}

TEST(ReadoutBuiltins, RefuseBadCallsWithTheirMessages) {
  // The argument number in these messages counts from 1.
  const std::string invalid = "invalid value for argument ";
  // The largest arguments accepted elsewhere are 65535 for the first KELMTE argument, and 31 for
  // the address and 255 for the trigger on RASKTE; each value one above is refused here, as is a
  // negative one.
  const std::vector<FailureCase> cases = {
      {AwgDeviceType::KELMTE,
       "startQA",
       {},
       "function 'startQA' expects 1 to 5 arguments, 0 argument(s) given"},
      {AwgDeviceType::RASKTE, "startQA", Args(5, constant(0)),
       "function 'startQA' expects 0 to 4 arguments, 5 argument(s) given"},
      // The count is checked before the kinds.
      {AwgDeviceType::KELMTE, "startQA", Args(6, runtimeArgument()),
       "function 'startQA' expects 1 to 5 arguments, 6 argument(s) given"},
      {AwgDeviceType::RASKTE,
       "startQA",
       {runtimeArgument()},
       "function 'startQA' expects (const) as argument"},
      {AwgDeviceType::VANTOR, "startQA", {}, "function 'startQA' not supported on VANTOR devices"},
      {AwgDeviceType::KELMTE, "startQA", {constant(65536)}, invalid + "1 of function startQA"},
      {AwgDeviceType::KELMTE, "startQA", {constant(-1)}, invalid + "1 of function startQA"},
      {AwgDeviceType::RASKTE, "startQA", {constant(1024)}, invalid + "1 of function startQA"},
      {AwgDeviceType::KELMTE,
       "startQA",
       {constant(1), constant(65536)},
       invalid + "2 of function startQA"},
      {AwgDeviceType::RASKTE,
       "startQA",
       {constant(1), constant(0), constant(32)},
       invalid + "3 of function startQA"},
      {AwgDeviceType::RASKTE,
       "startQA",
       {constant(1), constant(0), constant(31), constant(256)},
       invalid + "4 of function startQA"},
      // A negative address or trigger would spill into the neighbouring fields.
      {AwgDeviceType::RASKTE,
       "startQA",
       {constant(1), constant(0), constant(-1)},
       invalid + "3 of function startQA"},
      {AwgDeviceType::KELMTE,
       "startQA",
       {constant(1), constant(1), constant(0), constant(-2)},
       invalid + "4 of function startQA"},
      {AwgDeviceType::RASKTE,
       "startQA",
       {constant(1), constant(0), constant(0), constant(-16)},
       invalid + "4 of function startQA"},
      {AwgDeviceType::KELMTE,
       "startQA",
       {constant(1), constant(1), constant(0), constant(0), constant(-1)},
       invalid + "5 of function startQA"},
      {AwgDeviceType::RASKTE, "startQAResult", Args(3, constant(0)),
       "function 'startQAResult' expects 2 or fewer argument(s), 3 arguments given"},
      {AwgDeviceType::RASKTE,
       "startQAResult",
       {constant(1), text("x")},
       "function 'startQAResult' expects (const) as argument"},
      {AwgDeviceType::RASKTE,
       "startQAMonitor",
       {constant(1), constant(2)},
       "function 'startQAMonitor' expects 1 or fewer argument(s), 2 arguments given"},
      {AwgDeviceType::RASKTE,
       "startQAMonitor",
       {runtimeArgument()},
       "function 'startQAMonitor' expects (const) as argument"},
      {AwgDeviceType::RASKTE,
       "getQAResult",
       {constant(1)},
       "function 'getQAResult' expects no arguments"},
      {AwgDeviceType::KELMTE,
       "getQAResult",
       {},
       "function 'getQAResult' not supported on KELMTE devices"},
      {AwgDeviceType::RASKTE,
       "waitQAResultTrigger",
       {constant(1)},
       "function 'waitQAResultTrigger' expects no arguments"},
  };
  // Each row must throw with exactly its message for the given target.
  expectFailures(cases);
}

// The whole warning list is compared, so each call adds exactly one warning and nothing else
// warns.
TEST(ReadoutBuiltins, TheDeprecatedStartersWarn) {
  Library lib({.target = AwgDeviceType::RASKTE});
  lib.call("startQAResult");
  lib.call("startQAMonitor");
  EXPECT_EQ(lib.warnings, (std::vector<std::string>{
                              "function 'startQAResult' is deprecated, please use 'startQA'",
                              "function 'startQAMonitor' is deprecated, please use 'startQA'"}));
}

}  // namespace
}  // namespace vexil::testing
