/*
 * Checks the assembly that the register builtins emit on each device type, the values they return,
 * and how they refuse bad calls. Rows for expectCode give a target, a builtin name, its arguments
 * and the expected listing; some rows add a trailing 2 for grouped cores. Rows for expectFailures
 * give the exact refusal message instead. The other tests build a fresh Library per target, call a
 * builtin by name and inspect one of three things: the result values, the thrown value exception
 * with its argument index, or the collected warnings. A fresh Library per case keeps the warnings
 * and trigger claims of one call out of the next.
 */
#include <string>
#include <vector>

#include "EmittedCode.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::testing {
namespace {

using Args = CustomFunctions::Arguments;

// The trap notice of a write to user register 3, in the register Ra.
const std::string kNoticeOf3 = "addi Ra, R0, 11; st Ra, 16; addi Ra, R0, 3; st Ra, 17";

// setUserReg stores the value at the register's own address, then stores 11 to 16 and the register
// number to 17, then traps. kNoticeOf3 is that notice written out for register 3. The rows differ
// in how the value reaches the register and in what a target adds after the trap.
TEST(RegisterBuiltins, UserRegisterWritesNotifyTheHost) {
  // The KELMTE row shows that a cvar register number is taken like a const, and that 15, the top
  // of the range, is accepted. The register 0 row checks the bottom end, where the notice carries
  // 0.
  expectCode({
      {AwgDeviceType::RASKKA,
       "setUserReg",
       {constant(3), constant(7)},
       "addi Ra, R0, 7; st Ra, 3; " + kNoticeOf3 + "; trap"},
      // VANTOR reads and writes back address 0 before the trap.
      {AwgDeviceType::VANTOR,
       "setUserReg",
       {constant(3), constant(7)},
       "addi Ra, R0, 7; st Ra, 3; " + kNoticeOf3 + "; ld Rb, 0; st Rb, 0; trap"},
      // A run-time value is stored from its own register; Ra only carries the notice.
      {AwgDeviceType::RASKTE,
       "setUserReg",
       {constant(3), runtimeArgument()},
       "st R1000, 3; " + kNoticeOf3 + "; trap"},
      {AwgDeviceType::KELMTE,
       "setUserReg",
       {cvar(15), constant(1)},
       "addi Ra, R0, 1; st Ra, 15; addi Ra, R0, 11; st Ra, 16; addi Ra, R0, 15; st Ra, 17; trap"},
      {AwgDeviceType::RASKTE,
       "setUserReg",
       {constant(0), constant(0)},
       "addi Ra, R0, 0; st Ra, 0; addi Ra, R0, 11; st Ra, 16; addi Ra, R0, 0; st Ra, 17; trap"},
      // Grouped cores synchronise after the write.
      {AwgDeviceType::VANTOR,
       "setUserReg",
       {constant(3), constant(7)},
       "addi Ra, R0, 7; st Ra, 3; " + kNoticeOf3 + "; ld Rb, 0; st Rb, 0; trap; st R0, 110",
       2},
      {AwgDeviceType::RASKKA,
       "setUserReg",
       {constant(3), constant(7)},
       "addi Ra, R0, 7; st Ra, 3; " + kNoticeOf3 + "; trap; placeholder 256",
       2},
      {AwgDeviceType::KELMDI,
       "setUserReg",
       {constant(3), constant(7)},
       "addi Ra, R0, 7; st Ra, 3; " + kNoticeOf3 + "; trap",
       2},
  });
}

// getUserReg loads the register into Ra. VANTOR appends a store of 1165 to 105, and with grouped
// cores also the store of R0 to 110. setID, setSeqIndex and setReadoutRegisterAddress all store
// their value to 33. getSweeperLength loads 35 for its const argument.
TEST(RegisterBuiltins, RegisterReadsAndTheOtherRegisters) {
  // A run-time ID or seed is stored straight from R1000, with no addi. setPRNGRange stores the
  // lower bound to 117 and stores upper minus lower plus one to 118. For example, (10, 20) gives
  // 11, (0, 65534) gives 65535 and (5, 5) gives 1.
  expectCode({
      {AwgDeviceType::RASKTE, "getUserReg", {constant(3)}, "ld Ra, 3"},
      {AwgDeviceType::VANTOR,
       "getUserReg",
       {constant(3)},
       "ld Ra, 3; addi Rb, R0, 1165; st Rb, 105"},
      {AwgDeviceType::VANTOR,
       "getUserReg",
       {constant(15)},
       "ld Ra, 15; addi Rb, R0, 1165; st Rb, 105; st R0, 110",
       2},
      {AwgDeviceType::KELMFO, "getUserReg", {constant(0)}, "ld Ra, 0"},
      {AwgDeviceType::RASKKA, "setID", {constant(2)}, "addi Ra, R0, 2; st Ra, 33"},
      {AwgDeviceType::RASKKA, "setSeqIndex", {constant(2)}, "addi Ra, R0, 2; st Ra, 33"},
      {AwgDeviceType::RASKTE,
       "setReadoutRegisterAddress",
       {constant(2)},
       "addi Ra, R0, 2; st Ra, 33"},
      {AwgDeviceType::VANTOR, "setID", {runtimeArgument()}, "st R1000, 33"},
      {AwgDeviceType::RASKKA, "getSweeperLength", {constant(1)}, "ld Ra, 35"},
      {AwgDeviceType::VANTOR, "setPRNGSeed", {constant(65535)}, "addi Ra, R0, 65535; st Ra, 116"},
      {AwgDeviceType::KELMDI, "setPRNGSeed", {cvar(1)}, "addi Ra, R0, 1; st Ra, 116"},
      {AwgDeviceType::KELMFO, "setPRNGSeed", {runtimeArgument()}, "st R1000, 116"},
      {AwgDeviceType::VANTOR,
       "setPRNGRange",
       {constant(10), constant(20)},
       "addi Ra, R0, 10; st Ra, 117; addi Ra, R0, 11; st Ra, 118"},
      {AwgDeviceType::VANTOR,
       "setPRNGRange",
       {constant(0), constant(65534)},
       "addi Ra, R0, 0; st Ra, 117; addi Ra, R0, 65535; st Ra, 118"},
      {AwgDeviceType::KELMDI,
       "setPRNGRange",
       {constant(5), constant(5)},
       "addi Ra, R0, 5; st Ra, 117; addi Ra, R0, 1; st Ra, 118"},
      {AwgDeviceType::KELMFO, "getPRNGValue", {}, "ld Ra, 119"},
  });
}

// Checks the shape of each builtin's result: one TYPE_VOID value for a write, one TYPE_VAR value
// for a read, and no value at all for setID.
TEST(RegisterBuiltins, ResultsAreVoidVarOrNothing) {
  struct Case {
    AwgDeviceType target;
    const char* name;
    Args args;
    // Left empty when the call must return no value at all.
    std::optional<VarType> type;
  };
  const std::vector<Case> cases = {
      {AwgDeviceType::RASKKA, "setUserReg", {constant(1), constant(1)}, TYPE_VOID},
      {AwgDeviceType::RASKKA, "getUserReg", {constant(1)}, TYPE_VAR},
      {AwgDeviceType::RASKKA, "setID", {constant(1)}, std::nullopt},
      {AwgDeviceType::RASKTE, "getSweeperLength", {constant(1)}, TYPE_VAR},
      {AwgDeviceType::VANTOR, "setPRNGSeed", {constant(1)}, TYPE_VOID},
      {AwgDeviceType::VANTOR, "setPRNGRange", {constant(1), constant(2)}, TYPE_VOID},
      {AwgDeviceType::VANTOR, "getPRNGValue", {}, TYPE_VAR},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    const auto result = lib.call(c.name, c.args);
    if (!c.type) {
      EXPECT_TRUE(result->values.empty()) << c.name;
      continue;
    }
    // Exactly one value is required before its type is read, so that values[0] is in range.
    ASSERT_EQ(result->values.size(), 1u) << c.name;
    EXPECT_EQ(result->values[0].varType, *c.type) << c.name;
    // A read's value must sit in the regB register of its first assembly entry, which is the load.
    if (c.type == TYPE_VAR) {
      EXPECT_EQ(result->values[0].reg, result->asmEntries.at(0).assembler.regB) << c.name;
    }
  }
}

// Kind, count and device errors are compared by their exact message text. setSeqIndex reports
// under setID's name, both for a bad argument kind and for an unsupported device.
TEST(RegisterBuiltins, RefuseBadCallsWithTheirMessages) {
  const std::vector<FailureCase> cases = {
      {AwgDeviceType::RASKKA,
       "setUserReg",
       {constant(3)},
       "setUserReg expects exactly two arguments"},
      {AwgDeviceType::RASKKA,
       "setUserReg",
       {runtimeArgument(), constant(3)},
       "setUserReg expects a const as first argument"},
      {AwgDeviceType::RASKKA,
       "setUserReg",
       {constant(3), text("a")},
       "setUserReg expects a var or const as second argument"},
      {AwgDeviceType::RASKKA, "getUserReg", {}, "getUserReg expects exactly one const argument"},
      {AwgDeviceType::RASKKA,
       "getUserReg",
       {runtimeArgument()},
       "function 'getUserReg' expects (const) as argument"},
      {AwgDeviceType::RASKKA,
       "setID",
       {},
       "function 'setID' expects a single const, cvar or var argument"},
      {AwgDeviceType::RASKKA,
       "setSeqIndex",
       {text("x")},
       "function 'setID' expects a single const, cvar or var argument"},
      // The device check names the handler, whatever name was called.
      {AwgDeviceType::KELMTE,
       "setID",
       {constant(2)},
       "function 'setID' not supported on KELMTE devices"},
      {AwgDeviceType::KELMTE,
       "setSeqIndex",
       {constant(2)},
       "function 'setID' not supported on KELMTE devices"},
      {AwgDeviceType::RASKKA,
       "getSweeperLength",
       {},
       "getSweeperLength expects zero arguments or a single const argument"},
      {AwgDeviceType::RASKKA,
       "getSweeperLength",
       {runtimeArgument()},
       "function 'getSweeperLength' expects (const) as argument"},
      {AwgDeviceType::VANTOR,
       "getSweeperLength",
       {constant(1)},
       "function 'getSweeperLength' not supported on VANTOR devices"},
      {AwgDeviceType::VANTOR,
       "setPRNGSeed",
       {constant(1), constant(2)},
       "function 'setPRNGSeed' expects a single const, cvar or var argument"},
      // A text seed used to be dropped without a word.
      {AwgDeviceType::VANTOR,
       "setPRNGSeed",
       {text("7")},
       "function 'setPRNGSeed' expects a single const, cvar or var argument"},
      {AwgDeviceType::KELMDI,
       "setPRNGSeed",
       {wave("w")},
       "function 'setPRNGSeed' expects a single const, cvar or var argument"},
      {AwgDeviceType::VANTOR, "setPRNGRange", {constant(20), constant(10)}, errMsg[206]},
      {AwgDeviceType::VANTOR, "setPRNGRange", {constant(1)}, errMsg[206]},
      {AwgDeviceType::VANTOR, "setPRNGRange", {runtimeArgument(), constant(10)}, errMsg[206]},
      {AwgDeviceType::VANTOR, "setPRNGRange", {constant(1), text("9")}, errMsg[206]},
      {AwgDeviceType::VANTOR,
       "getPRNGValue",
       {constant(1)},
       "function 'getPRNGValue' expects no arguments"},
  };
  expectFailures(cases);
  // Even when called with no arguments, each PRNG builtin fails with a device message on these
  // targets. The device check therefore runs before the argument count is checked.
  for (const AwgDeviceType target :
       {AwgDeviceType::RASKKA, AwgDeviceType::RASKTE, AwgDeviceType::KELMTE}) {
    Library lib({.target = target});
    for (const char* name : {"setPRNGSeed", "setPRNGRange", "getPRNGValue"}) {
      // Only the fragment is matched, because the full message also names the function and the
      // target.
      EXPECT_NE(anyFailure([&] { lib.call(name); }).find("not supported on"), std::string::npos)
          << name;
    }
  }
}

// Range errors arrive as CustomFunctionsValueException, which carries the zero-based index of the
// offending argument. Both the message and that index are compared.
TEST(RegisterBuiltins, ValueErrorsNameTheirArgument) {
  struct Case {
    AwgDeviceType target;
    const char* name;
    Args args;
    std::string message;
    // Defaults to 0, the register or seed argument; only the 32-bit value overflow points at
    // argument 1.
    std::uint64_t position = 0;
  };
  // Register numbers outside 0 to 15 are refused for both writes and reads. The values -1, 16, 17,
  // 1023 and 1024 cover both sides of the range, and the last one goes through the old setUser
  // name.
  const std::string setRange = "setUserReg register must be in the range of 0 to 15";
  const std::string getRange = "getUserReg register arguments must be in the range of 0 to 15";
  // The seed must lie between 1 and 65535, and a fractional 65535.5 counts as above the maximum.
  // The range (0, 65535) is refused, while (0, 65534), whose stored count is 65535, is accepted. A
  // negative lower bound is refused as well.
  const std::vector<Case> cases = {
      {AwgDeviceType::RASKKA, "setUserReg", {constant(-1), constant(0)}, setRange},
      // 16 and 17 hold the trap notice that follows the write: a value there
      // would be overwritten at once.
      {AwgDeviceType::RASKKA, "setUserReg", {constant(16), constant(0)}, setRange},
      {AwgDeviceType::VANTOR, "setUserReg", {constant(17), constant(0)}, setRange},
      {AwgDeviceType::KELMFO, "setUserReg", {constant(1023), constant(0)}, setRange},
      {AwgDeviceType::RASKKA, "setUser", {constant(1024), constant(0)}, setRange},
      {AwgDeviceType::RASKKA,
       "setUserReg",
       {constant(3), constant(1e12)},
       "value 1000000000000 is out of range for 32 bits",
       1},
      {AwgDeviceType::RASKTE, "getUserReg", {constant(16)}, getRange},
      {AwgDeviceType::RASKTE, "getUserReg", {constant(-3)}, getRange},
      {AwgDeviceType::RASKKA,
       "getSweeperLength",
       {constant(2)},
       "getSweeperLength argument must be 1"},
      {AwgDeviceType::VANTOR, "setPRNGSeed", {constant(-5)}, "PRNG seed expected to be positve"},
      {AwgDeviceType::VANTOR, "setPRNGSeed", {constant(0)}, "PRNG seed equal to zero is not valid"},
      {AwgDeviceType::VANTOR,
       "setPRNGSeed",
       {constant(65536)},
       "PRNG seed exceeded maximum of 65535 (0xFFFF)"},
      {AwgDeviceType::VANTOR,
       "setPRNGSeed",
       {constant(65535.5)},
       "PRNG seed exceeded maximum of 65535 (0xFFFF)"},
      {AwgDeviceType::VANTOR, "setPRNGRange", {constant(0), constant(65535)}, errMsg[206]},
      {AwgDeviceType::VANTOR, "setPRNGRange", {constant(-1), constant(5)}, errMsg[206]},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    // The call must throw the value exception, not some other error; its message and argument
    // index are then compared.
    const auto failure = thrownBy<CustomFunctionsValueException>([&] { lib.call(c.name, c.args); });
    EXPECT_EQ(std::string(failure.what()), c.message) << c.name;
    EXPECT_EQ(failure.argumentIndex(), c.position) << c.name;
  }
}

// Deprecated names still work and each warns once, naming its replacement; getUser emits the same
// load as getUserReg. setSeqIndex is an alias that gives no warning, which is why the list holds
// three entries for four calls.
TEST(RegisterBuiltins, OldNamesWarnWithTheirReplacement) {
  Library lib;
  EXPECT_EQ(listing(lib.call("getUser", {constant(2)})), "ld Ra, 2");
  lib.call("setUser", {constant(2), constant(1)});
  lib.call("setReadoutRegisterAddress", {constant(1)});
  lib.call("setSeqIndex", {constant(1)});
  EXPECT_EQ(lib.warnings,
            (std::vector<std::string>{
                "function 'getUser' is deprecated, please use 'getUserReg'",
                "function 'setUser' is deprecated, please use 'setUserReg'",
                "function 'setReadoutRegisterAddress' is deprecated, please use 'startQA'"}));
}

// A const with SUBTYPE_ARG is an unbound parameter, and its -1 would fail every range check below.
// Even so, each call emits an empty listing instead of throwing, whether the parameter stands for
// the register, the value, the seed or the range's upper bound.
TEST(RegisterBuiltins, UnboundParametersLeaveTheValueChecksToTheCall) {
  // Out of range as a stand-in: only the call knows the real value.
  const EvalResultValue parameter(TYPE_CONST, SUBTYPE_ARG, Value(-1));
  Library lib;
  EXPECT_EQ(listing(lib.call("getUserReg", {parameter})), "");
  EXPECT_EQ(listing(lib.call("getSweeperLength", {parameter})), "");
  EXPECT_EQ(listing(lib.call("setUserReg", {parameter, constant(1)})), "");
  EXPECT_EQ(listing(lib.call("setUserReg", {constant(3), parameter})), "");
  // The value's kind is still checked.
  EXPECT_EQ(anyFailure([&] { lib.call("setUserReg", {parameter, text("a")}); }),
            "setUserReg expects a var or const as second argument");
  // The PRNG builtins are checked on VANTOR, where they are supported.
  Library vantor({.target = AwgDeviceType::VANTOR});
  EXPECT_EQ(listing(vantor.call("setPRNGSeed", {parameter})), "");
  EXPECT_EQ(listing(vantor.call("setPRNGRange", {constant(10), parameter})), "");
}

}  // namespace
}  // namespace vexil::testing
