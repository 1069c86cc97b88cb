/*
 * Checks how the built-in library dispatches a call by name: the FIFO refusal, the per-target
 * device mask, the deprecation warning, the one-number and list math functions, and the fallback
 * to the waveform functions for any other name. The kRegistered table holds the expected mask for
 * each registered name, and the first test walks every target against it. The other tests cover
 * the error text and argument index each route reports. They also cover the DIO/TLink triggering
 * claim, which is kept in a library's state across calls. Each test builds its own Library, so no
 * state carries from one test to the next.
 */
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "builtins/BuiltinTable.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::testing {
namespace {

// The six targets the table-driven test runs every registered name against.
constexpr AwgDeviceType kTargets[] = {AwgDeviceType::RASKKA, AwgDeviceType::VANTOR,
                                      AwgDeviceType::RASKTE, AwgDeviceType::KELMTE,
                                      AwgDeviceType::KELMDI, AwgDeviceType::KELMFO};

// One row of the expected dispatch table, matched by name against the library's registered
// built-ins.
struct Registered {
  const char* name;
  // Accepted targets; empty: the handler makes no device check.
  std::optional<std::uint32_t> mask;
  // The handler's name where the name shares another's handler.
  const char* handler = nullptr;
};

// The 77 registered names with the targets their handlers accept.
const std::vector<Registered> kRegistered = {
    {"setDIO", {}},
    {"getDIO", {}},
    {"getDIOTriggered", {}},
    {"getTLinkData", 62},
    {"getFeedback", 62},
    {"setID", 55},
    {"setReadoutRegisterAddress", 55, "setID"},
    {"setSeqIndex", 55, "setID"},
    {"assignWaveIndex", 55},
    {"prefetch", 2},
    {"prefetchIndexed", 0},
    {"playWave", 55},
    {"playWaveNow", 5},
    {"playWaveIndexed", 5},
    {"playWaveIndexedNow", 5},
    {"playAuxWave", 5},
    {"playAuxWaveIndexed", 5},
    {"playDIOWave", 5},
    {"playWaveDIO", 50},
    {"playWaveTLink", 50},
    {"playWaveDigTrigger", 2},
    {"playZero", 63},
    {"playHold", 50},
    {"wait", {}},
    {"waitWave", 55},
    {"waitTrigger", 5},
    {"waitAnaTrigger", 5},
    {"waitDigTrigger", {}},
    {"waitDIOTrigger", {}},
    {"waitTLinkTrigger", 62},
    {"waitCntTrigger", 2},
    {"waitOscPhaseOfDemod", 1, "waitDemodOscPhase"},
    {"waitDemodOscPhase", 1},
    {"waitSineOscPhase", 50},
    {"waitTimestamp", 2},
    {"resetOscPhase", 62},
    {"setSinePhase", 50},
    {"incrementSinePhase", 50},
    {"waitDemodSample", 1},
    {"waitPlayQueueEmpty", 2},
    {"setTrigger", {}},
    {"getTrigger", {}},
    {"getAnaTrigger", 5},
    {"getDigTrigger", {}},
    {"setInt", 7},
    {"setDouble", 7},
    {"randomSeed", 55},
    {"generate", {}},
    {"setUser", 63, "setUserReg"},
    {"getUser", 63, "getUserReg"},
    {"setUserReg", 63},
    {"getUserReg", 63},
    {"getSweeperLength", 5},
    {"setRate", 5},
    {"setPrecompClear", 2},
    {"setWaveDIO", 2},
    {"now", 5},
    {"at", 5},
    {"error", {}},
    {"info", {}},
    {"lock", 5},
    {"unlock", 5},
    {"sync", 55},
    {"getCnt", 2},
    {"waitQAResultTrigger", 4},
    {"getQAResult", 4},
    {"startQAResult", 4},
    {"startQAMonitor", 4},
    {"executeTableEntry", 50},
    {"setPRNGSeed", 50},
    {"getPRNGValue", 50},
    {"setPRNGRange", 50},
    {"startQA", 12},
    {"resetRTLoggerTimestamp", 54},
    {"configFreqSweep", 56},
    {"setSweepStep", 56},
    {"setOscFreq", 56},
};

// Names that a library in FIFO play mode refuses with message 58 before any device check, whatever
// the target.
const std::vector<std::string> kFifoRefused = {"prefetchIndexed", "playWaveNow", "playWaveIndexed",
                                               "playWaveIndexedNow", "playDIOWave"};

// Linear search. The list is short and is consulted once per name and target.
bool fifoRefused(const std::string& name) {
  return std::find(kFifoRefused.begin(), kFifoRefused.end(), name) != kFifoRefused.end();
}

// Walks 6 targets × 77 names. Each pair must end in exactly one of three outcomes: the FIFO
// refusal, the device refusal, or any result other than the device refusal.
TEST(BuiltinDispatch, EveryRegisteredNameIsRefusedExactlyOnTheTargetsOutsideItsMask) {
  // Guards the table against a dropped or added row, so that a name that goes missing is caught
  // here.
  ASSERT_EQ(kRegistered.size(), 77u);
  for (const AwgDeviceType target : kTargets) {
    const std::string device = AWGCompilerConfig::getAwgDeviceTypeString(target);
    for (const Registered& entry : kRegistered) {
      // A fresh library per call, because a call can claim DIO or TLink triggering. With one
      // shared library, later calls would fail with the "can't be mixed" text instead of their own
      // result.
      Library lib({.target = target});
      const std::string failure = anyFailure([&] { lib.call(entry.name); });
      // An alias is refused under the name of the handler it shares, e.g.
      // setReadoutRegisterAddress is refused as setID.
      const std::string handler = entry.handler ? entry.handler : entry.name;
      const std::string refusal = ErrorMessages::format(73, handler, device);
      // The same test the library applies: no mask accepts every target, otherwise mask and target
      // must share a bit. By the KELMFO test below, KELMFO has the bit of 32 and none of 31, so
      // mask 56 accepts it and mask 5 refuses it. Mask 0 (prefetchIndexed) refuses every target.
      const bool accepted = !entry.mask || (*entry.mask & toUnderlying(target)) != 0;
      // The FIFO branch comes first because the library refuses these names before the device
      // check. It uses the called name, not the shared handler's.
      if (lib.config.fifoPlayMode && fifoRefused(entry.name)) {
        EXPECT_EQ(failure, ErrorMessages::format(58, entry.name)) << entry.name;
      } else if (accepted) {
        // An accepted call may still fail on its missing arguments; it only must not fail with the
        // device refusal.
        EXPECT_NE(failure, refusal) << entry.name << " on " << device;
      } else {
        EXPECT_EQ(failure, refusal) << entry.name << " on " << device;
      }
      // A name is known to the library whether or not the target accepts it.
      EXPECT_TRUE(lib.library->functionExists(entry.name)) << entry.name;
    }
  }
}

TEST(BuiltinDispatch, FifoPlayModeRefusesItsNamesBeforeTheDeviceCheck) {
  // VANTOR plays in FIFO mode: message 58, although the target is outside the mask too.
  Library vantor({.target = AwgDeviceType::VANTOR});
  // thrownBy gives back the thrown exception so its text can be compared.
  const auto fifo =
      thrownBy<CustomFunctionsException>([&] { vantor.call("playWaveNow", {wave("w")}); });
  EXPECT_STREQ(fifo.what(),
               "function 'playWaveNow' is deprecated as not compatible with AWG FIFO architecture");

  // Without FIFO play mode the same call meets the device check.
  Library plain({.target = AwgDeviceType::VANTOR, .fifoPlayMode = false});
  // An explicit false overrides the FIFO mode VANTOR would otherwise take from its device
  // constants.
  const auto device =
      thrownBy<CustomFunctionsException>([&] { plain.call("playWaveNow", {wave("w")}); });
  EXPECT_STREQ(device.what(), "function 'playWaveNow' not supported on VANTOR devices");

  // FIFO mode refuses nothing else, and is not a device property for other names.
  Library fifoRaskka({.target = AwgDeviceType::RASKKA, .fifoPlayMode = true});
  // FIFO mode forced on a target that does not have it still refuses prefetchIndexed first,
  // although mask 0 would refuse it on the device check anyway.
  EXPECT_EQ(anyFailure([&] { fifoRaskka.call("prefetchIndexed"); }),
            ErrorMessages::format(58, "prefetchIndexed"));
  // playWave is not in kFifoRefused, so FIFO mode lets it through to its own checks.
  EXPECT_NE(anyFailure([&] { fifoRaskka.call("playWave"); }),
            ErrorMessages::format(58, "playWave"));
}

// A deprecated name warns once and then goes on through its own dispatch. The name its warning
// suggests need not be the handler that then runs.
TEST(BuiltinDispatch, DeprecatedNamesWarnThenRunTheirOwnEntry) {
  struct Case {
    const char* name;
    AwgDeviceType target;
    const char* warning;
    // What the call then gives: the entry's own refusal or the handler's.
    const char* failure;
  };
  // With no arguments an accepted call fails in its handler's argument check. An unaccepted call
  // fails the device check under its handler's name: setReadoutRegisterAddress suggests startQA
  // but is refused as setID.
  const std::vector<Case> cases = {
      {"setUser", AwgDeviceType::RASKKA,
       "function 'setUser' is deprecated, please use 'setUserReg'",
       "setUserReg expects exactly two arguments"},
      {"getUser", AwgDeviceType::KELMTE,
       "function 'getUser' is deprecated, please use 'getUserReg'",
       "getUserReg expects exactly one const argument"},
      {"getTrigger", AwgDeviceType::VANTOR,
       "function 'getTrigger' is deprecated, please use 'getDigTrigger' or 'getAnaTrigger'",
       "function 'getTrigger' expects (const) as argument"},
      // The alias is checked under the name of the handler it shares.
      {"waitOscPhaseOfDemod", AwgDeviceType::VANTOR,
       "function 'waitOscPhaseOfDemod' is deprecated, please use 'waitDemodOscPhase'",
       "function 'waitDemodOscPhase' not supported on VANTOR devices"},
      {"startQAResult", AwgDeviceType::RASKKA,
       "function 'startQAResult' is deprecated, please use 'startQA'",
       "function 'startQAResult' not supported on RASKKA devices"},
      {"startQAMonitor", AwgDeviceType::KELMTE,
       "function 'startQAMonitor' is deprecated, please use 'startQA'",
       "function 'startQAMonitor' not supported on KELMTE devices"},
      {"setReadoutRegisterAddress", AwgDeviceType::KELMTE,
       "function 'setReadoutRegisterAddress' is deprecated, please use 'startQA'",
       "function 'setID' not supported on KELMTE devices"},
      {"getTLinkData", AwgDeviceType::RASKKA,
       "function 'getTLinkData' is deprecated, please use 'getFeedback'",
       "function 'getTLinkData' not supported on RASKKA devices"},
      {"playWaveTLink", AwgDeviceType::RASKTE,
       "function 'playWaveTLink' is deprecated, please use 'executeTableEntry'",
       "function 'playWaveTLink' not supported on RASKTE devices"},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    EXPECT_EQ(anyFailure([&] { lib.call(c.name); }), c.failure) << c.name;
    // Exactly one warning per call, emitted even when the call then fails.
    EXPECT_EQ(lib.warnings, std::vector<std::string>{c.warning}) << c.name;
  }
}

TEST(BuiltinDispatch, NamesThatAreNotDeprecatedDoNotWarn) {
  Library lib({.target = AwgDeviceType::RASKTE});
  // Failures are ignored here because only the warnings are under test. The list spans device
  // built-ins, a math function and a waveform function.
  for (const char* name : {"setUserReg", "startQA", "generate", "sin", "zeros"}) {
    anyFailure([&] { lib.call(name, {constant(32)}); });
  }
  EXPECT_TRUE(lib.warnings.empty());
}

// Every built-in some target accepts reaches a handler; only a name that every
// target refuses (prefetchIndexed) may go without one.
TEST(BuiltinDispatch, EveryAcceptedBuiltinHasAHandler) {
  for (const builtin::BuiltinSpec& row : CustomFunctions::builtinTable()) {
    // An alias row reaches another row's handler, so it has none of its own to check.
    if (!row.sharedHandler.empty()) continue;
    // No mask means no device check, so the row is accepted everywhere. Mask 0 refuses every
    // target.
    const bool acceptedSomewhere = !row.deviceMask || *row.deviceMask != 0;
    // A handler must be present exactly when some target accepts the row.
    EXPECT_EQ(row.handler != nullptr, acceptedSomewhere) << row.name;
  }
}

TEST(BuiltinDispatch, OneNumberMathFunctionsNeedExactlyOneCompileTimeNumber) {
  Library lib;
  // A math call on a compile-time number is folded at compile time: one const double value, no
  // register and no emitted code.
  const auto sine = lib.call("sin", {constant(1.5)});
  ASSERT_EQ(sine->values.size(), 1u);
  EXPECT_EQ(sine->values[0].varType, TYPE_CONST);
  EXPECT_EQ(sine->values[0].subType, SUBTYPE_NONE);
  EXPECT_EQ(sine->values[0].value.valueType, Value::Double);
  EXPECT_EQ(sine->values[0].value.toDouble(), std::sin(1.5));
  EXPECT_FALSE(sine->values[0].reg.isValid());
  EXPECT_TRUE(sine->asmEntries.empty());
  // A compile-time variable counts as a compile-time number too: sqrt(16) gives 4.
  EXPECT_EQ(lib.call("sqrt", {cvar(16)})->values[0].value.toDouble(), 4.0);

  // A run-time value and a string are both refused with the same text.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("sin", {runtime()}); }).what(),
               "function 'sin' expects only const arguments");
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("sin", {text("x")}); }).what(),
               "function 'sin' expects only const arguments");
  // Another argument count is no math call: it goes on to the waveform functions.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("sin"); }).what(),
               "called function 'sin' without arguments; string or const arguments expected");
  // With two arguments sin is no math call and is unknown to the waveform functions as well, so
  // the failure is a value exception.
  EXPECT_STREQ(thrownBy<CustomFunctionsValueException>([&] {
                 lib.call("sin", {constant(1), constant(2)});
               }).what(),
               "calling unknown function 'sin'");
  // A domain error of the math function is a call error.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("acos", {constant(2)}); }).what(),
               "acos: invalid argument");
}

TEST(BuiltinDispatch, ListMathFunctionsTakeAnyPositiveCount) {
  Library lib;
  // pow(2, 3) = 8.
  EXPECT_EQ(lib.call("pow", {constant(2), constant(3)})->values[0].value.toDouble(), 8.0);
  // A compile-time variable among constants takes part: max(2, 9, 3) = 9.
  EXPECT_EQ(lib.call("max", {constant(2), cvar(9), constant(3)})->values[0].value.toDouble(), 9.0);
  // A single argument is enough for avg.
  EXPECT_EQ(lib.call("avg", {constant(4)})->values[0].value.toDouble(), 4.0);
  // The first argument that is no compile-time number stops the call.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] {
                 // The run-time value at index 1 stops the call before the string at index 2 is
                 // looked at.
                 lib.call("max", {constant(1), runtime(), text("x")});
               }).what(),
               "function 'max' expects only const arguments");
  // pow refuses a single argument with the library's message 137 formatted with its name, although
  // avg takes one.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("pow", {constant(2)}); }).what(),
               ErrorMessages::format(137, "pow").c_str());
}

TEST(BuiltinDispatch, UnknownNamesEndInTheWaveformFunctions) {
  Library lib;
  // A name known nowhere falls through to the waveform functions, which report it as a value
  // exception.
  const auto unknown =
      thrownBy<CustomFunctionsValueException>([&] { lib.call("frobnicate", {constant(1)}); });
  EXPECT_STREQ(unknown.what(), "calling unknown function 'frobnicate'");
  // The fault is the name, which is none of the caller's arguments.
  EXPECT_EQ(unknown.argumentIndex(), CustomFunctionsValueException::kNoArgument);
  // With no arguments the waveform functions report the missing arguments before the unknown name.
  EXPECT_STREQ(
      thrownBy<CustomFunctionsException>([&] { lib.call("frobnicate"); }).what(),
      "called function 'frobnicate' without arguments; string or const arguments expected");
  // A run-time argument is refused before the name is looked up.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] {
                 lib.call("frobnicate", {constant(1), runtime()});
               }).what(),
               "frobnicate can't be called with var arguments");
  // Falling through to the waveform functions does not make the name known.
  EXPECT_FALSE(lib.library->functionExists("frobnicate"));
}

TEST(BuiltinDispatch, AWaveformFunctionCallReturnsTheGeneratedWave) {
  Library lib;
  // zeros(64) generates a wave of 64 samples and returns it in place of folded values.
  const auto direct = lib.call("zeros", {constant(64)});
  ASSERT_EQ(direct->values.size(), 1u);
  EXPECT_EQ(direct->values[0].varType, TYPE_WAVE);
  ASSERT_TRUE(direct->waveform);
  // The returned wave value carries the generated waveform's name.
  EXPECT_EQ(direct->values[0].value.toString(), direct->waveform->name);
  EXPECT_EQ(direct->waveform->signal.length, 64u);
}

TEST(BuiltinDispatch, WaveformValueErrorsNameThePositionInTheCallersArguments) {
  struct Case {
    const char* function;
    CustomFunctions::Arguments args;
    const char* message;
    // Zero-based index into the caller's own arguments; the message counts from 1.
    std::uint64_t position;
  };
  // E.g. sinc's "argument 3" is position 2 when called directly and position 3 through generate.
  const std::vector<Case> cases = {
      {"zeros", {constant(-1)}, "argument 1 (length) of zeros must be positive", 0},
      {"ramp",
       {constant(4), constant(-2), constant(1.5)},
       "argument 2 of ramp is out of the allowed range of -1.0 to 1.0",
       1},
      {"sinc",
       {constant(8), constant(1.0), constant(-2), constant(1)},
       "argument 3 (position) of sinc must be positive",
       2},
  };
  for (const Case& c : cases) {
    Library lib;
    // Called by its own name the function's name is not among the arguments...
    const auto direct =
        thrownBy<CustomFunctionsValueException>([&] { lib.call(c.function, c.args); });
    EXPECT_STREQ(direct.what(), c.message);
    EXPECT_EQ(direct.argumentIndex(), c.position) << c.function;
    // ...while through `generate` it is argument 0.
    CustomFunctions::Arguments viaGenerate = {text(c.function)};
    // The function name goes first, then the same arguments, so every index shifts by one.
    viaGenerate.insert(viaGenerate.end(), c.args.begin(), c.args.end());
    const auto generated =
        thrownBy<CustomFunctionsValueException>([&] { lib.call("generate", viaGenerate); });
    EXPECT_STREQ(generated.what(), c.message);
    EXPECT_EQ(generated.argumentIndex(), c.position + 1) << c.function;
  }
}

TEST(BuiltinDispatch, FunctionExistsForEveryKindOfLibraryName) {
  Library lib;
  // Covers each dispatch route: device built-ins, deprecated aliases, a name every target refuses,
  // one-number and list math, and waveform functions.
  for (const char* known : {"playWave", "setUser", "getTrigger", "prefetchIndexed", "info", "sin",
                            "floor", "pow", "avg", "zeros", "sine", "gauss", "join"}) {
    EXPECT_TRUE(lib.library->functionExists(known)) << known;
  }
  // Matching is exact and case-sensitive, and a constant's name is no function.
  for (const char* unknown : {"", "myFunction", "Sin", "playwave", "DEVICE_SAMPLE_RATE"}) {
    EXPECT_FALSE(lib.library->functionExists(unknown)) << unknown;
  }
}

TEST(BuiltinDispatch, DeviceCheckTestsEveryBitOfTheTarget) {
  Library kelmfo({.target = AwgDeviceType::KELMFO});
  // The mask is tested bit by bit: 32 and 63 share KELMFO's bit, 31 and 0 do not.
  EXPECT_NO_THROW(kelmfo.library->checkFunctionSupported("f", 32));
  EXPECT_NO_THROW(kelmfo.library->checkFunctionSupported("f", 63));
  // The refusal uses the device's display string, which here differs from the bare enum name.
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] {
                 kelmfo.library->checkFunctionSupported("f", 31);
               }).what(),
               "function 'f' not supported on KELMFO (SG) devices");
  EXPECT_THROW(kelmfo.library->checkFunctionSupported("f", 0), CustomFunctionsException);
}

TEST(BuiltinDispatch, ExternalTriggerClaimsExcludeTheOtherSource) {
  // getDIO claims DIO before anything else, even though its handler refuses the call.
  Library lib({.target = AwgDeviceType::VANTOR});
  // Any failure will do; what matters is the claim the call leaves behind.
  EXPECT_NE(anyFailure([&] { lib.call("getDIO", {constant(1)}); }), "");
  EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::Dio);
  const std::string mixed = "DIO and TLink external triggering can't be mixed in the same program";
  // Once DIO is claimed, every TLink user fails with the mixing text, whether it reads or plays.
  EXPECT_EQ(anyFailure([&] { lib.call("getFeedback"); }), mixed);
  EXPECT_EQ(anyFailure([&] { lib.call("playWaveTLink"); }), mixed);
  // A second DIO user is not refused for mixing.
  EXPECT_NE(anyFailure([&] { lib.call("waitDIOTrigger"); }), mixed);
  EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::Dio);

  // A TLink user claims only after its device check has passed.
  Library raskka;
  // getFeedback's mask 62 refuses RASKKA before the TLink claim would be made, so nothing is
  // claimed.
  EXPECT_EQ(anyFailure([&] { raskka.call("getFeedback"); }),
            "function 'getFeedback' not supported on RASKKA devices");
  EXPECT_EQ(raskka.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::None);

  // A DIO user claims before its device check: the claim outlives the refusal.
  Library kelmdi({.target = AwgDeviceType::KELMDI});
  // playDIOWave's mask 5 refuses KELMDI, yet the DIO claim made before the check stays.
  EXPECT_EQ(anyFailure([&] { kelmdi.call("playDIOWave"); }),
            "function 'playDIOWave' not supported on KELMDI devices");
  // waitTLinkTrigger passes KELMDI's device check and then meets the DIO claim.
  EXPECT_EQ(anyFailure([&] { kelmdi.call("waitTLinkTrigger"); }), mixed);

  Library tlink({.target = AwgDeviceType::KELMDI});
  // The failure is ignored; only the TLink claim the call makes is checked.
  anyFailure([&] { tlink.call("waitTLinkTrigger"); });
  EXPECT_EQ(tlink.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::TLink);
  EXPECT_EQ(anyFailure([&] { tlink.call("setDIO", {constant(1)}); }), mixed);
  // Claiming the source already held again is accepted.
  EXPECT_NO_THROW(tlink.library->claimExternalTriggering(CustomFunctions::ExternalTrigger::TLink));
}

TEST(BuiltinExceptions, TheTwoKindsAreUnrelatedAndKeepTheirFields) {
  // The two exception types share no base either way, so a handler catching one never sees the
  // other.
  static_assert(!std::is_base_of_v<CustomFunctionsException, CustomFunctionsValueException>);
  static_assert(!std::is_base_of_v<CustomFunctionsValueException, CustomFunctionsException>);
  // An empty message is replaced by the default text.
  EXPECT_STREQ(CustomFunctionsException("").what(), "CustomFunctions Exception");
  EXPECT_STREQ(CustomFunctionsException("bad").what(), "bad");
  CustomFunctionsValueException value("", 3);
  EXPECT_STREQ(value.what(), "CustomFunctions Exception");
  EXPECT_EQ(value.argumentIndex(), 3u);
  // The variable name starts empty until set.
  EXPECT_EQ(value.getVarName(), "");
  value.setVarName("amplitude");
  EXPECT_EQ(value.getVarName(), "amplitude");
}

}  // namespace
}  // namespace vexil::testing
