/*
 * Pins the machine code, results and errors that the timing builtins (wait, waitWave,
 * waitPlayQueueEmpty, waitTimestamp, now, at, sync, resetRTLoggerTimestamp) produce for each
 * device target, as seen through the test Library. Most tests call a builtin by name and compare a
 * listing of its entries. In that listing, registers are named Ra, Rb and so on in the order they
 * are drawn, and a run-time argument is R1000. Other tests reach the library directly to check
 * getWaitTime, setWaitCyclesReg and addWaitCycles, or they inspect the result's values, entries,
 * node and line numbers.
 */
#include <string>
#include <vector>

#include "EmittedCode.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::testing {
namespace {

using Args = CustomFunctions::Arguments;

// The loads of the two wait trigger bits: 2^29 and bit 31, each split into
// its low 12 and upper 20 bits.
const std::string kWaitTriggerLoad = "addi Ra, R0, 0; addiu Ra, Ra, 131072";
// This is the same load into Rb, used by 'at' after the time value has taken Ra. With a run-time
// time, Ra is still free, and the listing spells the load out with Ra instead.
const std::string kTimeTriggerLoad = "addi Rb, R0, 0; addiu Rb, Rb, 524288";

// On Tarvik targets, a count up to six emits that many nops. From seven on, the trigger sequence
// stores the count less six, so 7 stores 1 and 100 stores 94. Monder targets store the full count
// to their wait register, even 0. The KELMTE row uses the largest count, 2147483647 = 524287·4096
// + 4095.
TEST(TimingBuiltins, WaitEmitsTheGenerationsWaitSequence) {
  expectCode({
      // Tarvik: up to the overhead of the timer sequence, plain nops.
      {AwgDeviceType::RASKTE, "wait", {constant(0)}, ""},
      {AwgDeviceType::RASKTE, "wait", {constant(1)}, "nop"},
      {AwgDeviceType::RASKKA, "wait", {constant(6)}, "nop; nop; nop; nop; nop; nop"},
      {AwgDeviceType::RASKTE,
       "wait",
       {constant(7)},
       kWaitTriggerLoad + "; addi Rb, R0, 1; st Rb, 26; wtrig Ra, Ra"},
      {AwgDeviceType::RASKKA,
       "wait",
       {cvar(100)},
       kWaitTriggerLoad + "; addi Rb, R0, 94; st Rb, 26; wtrig Ra, Ra"},
      // A run-time count is stored unreduced.
      {AwgDeviceType::RASKKA,
       "wait",
       {runtimeArgument()},
       kWaitTriggerLoad + "; st R1000, 26; wtrig Ra, Ra"},
      // Monder: the count goes to the wait register.
      {AwgDeviceType::VANTOR, "wait", {constant(100)}, "addi Ra, R0, 100; st Ra, 105"},
      {AwgDeviceType::VANTOR, "wait", {constant(0)}, "addi Ra, R0, 0; st Ra, 105"},
      {AwgDeviceType::KELMTE,
       "wait",
       {constant(2147483647)},
       "addi Ra, R0, 4095; addiu Ra, Ra, 524287; st Ra, 105"},
      {AwgDeviceType::KELMDI, "wait", {runtimeArgument()}, "st R1000, 105"},
  });
}

// A boolean argument is taken as a count of one and gives a single nop on RASKKA. It raises a
// warning rather than an error, and the result still carries one void value.
TEST(TimingBuiltins, WaitWithALogicalValueWarnsAndWaits) {
  Library lib({.target = AwgDeviceType::RASKKA});
  const auto result = lib.call("wait", {EvalResultValue(TYPE_CONST, SUBTYPE_BOOL, Value(true))});
  EXPECT_EQ(listing(result), "nop");
  EXPECT_EQ(lib.warnings, std::vector<std::string>{
                              "function 'wait' called with logical value instead of cycle count"});
  // The ASSERT stops the test before values[0] could be read from an empty vector.
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, TYPE_VOID);
}

// A SUBTYPE_ARG argument with no value makes wait emit no code at all on both generations, instead
// of failing.
TEST(TimingBuiltins, AnUnboundParameterEmitsNothing) {
  for (const AwgDeviceType target : {AwgDeviceType::RASKKA, AwgDeviceType::VANTOR}) {
    Library lib({.target = target});
    EXPECT_EQ(listing(lib.call("wait", {EvalResultValue(TYPE_CONST, SUBTYPE_ARG, Value())})), "");
  }
}

// Each row gives the target, the builtin, the arguments and the exact message expected. Text and
// wave arguments fail with the same message as a wrong argument count. A builtin that a target
// lacks names that target in its message.
TEST(TimingBuiltins, RefuseBadCallsWithTheirMessages) {
  const std::string single = "expects a single const, cvar or var argument";
  expectFailures({
      {AwgDeviceType::RASKKA, "wait", {}, "function 'wait' " + single},
      {AwgDeviceType::RASKKA, "wait", {constant(1), constant(2)}, "function 'wait' " + single},
      {AwgDeviceType::VANTOR, "wait", {text("x")}, "function 'wait' " + single},
      {AwgDeviceType::VANTOR, "wait", {wave("w")}, "function 'wait' " + single},
      {AwgDeviceType::RASKKA,
       "waitWave",
       {constant(1)},
       "function 'waitWave' expects no arguments"},
      {AwgDeviceType::KELMTE,
       "waitWave",
       {},
       "function 'waitWave' not supported on KELMTE devices"},
      {AwgDeviceType::VANTOR,
       "waitPlayQueueEmpty",
       {constant(1)},
       "function 'waitPlayQueueEmpty' expects no arguments"},
      {AwgDeviceType::RASKKA,
       "waitPlayQueueEmpty",
       {},
       "function 'waitPlayQueueEmpty' not supported on RASKKA devices"},
      {AwgDeviceType::KELMDI,
       "waitTimestamp",
       {},
       "function 'waitTimestamp' not supported on KELMDI devices"},
      {AwgDeviceType::RASKKA, "now", {constant(1)}, "function 'now' expects no arguments"},
      {AwgDeviceType::VANTOR, "now", {}, "function 'now' not supported on VANTOR devices"},
      {AwgDeviceType::RASKTE, "at", {}, "function 'at' " + single},
      {AwgDeviceType::RASKTE, "at", {text("t")}, "function 'at' " + single},
      {AwgDeviceType::RASKKA, "sync", {constant(1)}, "function 'sync' expects no arguments"},
      {AwgDeviceType::KELMTE, "sync", {}, "function 'sync' not supported on KELMTE devices"},
      {AwgDeviceType::RASKKA,
       "resetRTLoggerTimestamp",
       {},
       "function 'resetRTLoggerTimestamp' not supported on RASKKA devices"},
      {AwgDeviceType::KELMFO,
       "resetRTLoggerTimestamp",
       {constant(0)},
       "function 'resetRTLoggerTimestamp' expects no arguments"},
  });
}

// Range errors are CustomFunctionsValueException with argumentIndex 0, which ties them to the
// count argument. Negative values, even -0.5, fail as not positive. Values from 2^31 up, and NaN,
// fail the 32-bit check. The value is printed as an integer when whole and in exponent form for
// 1e300.
TEST(TimingBuiltins, CycleCountsOutsideTheInstructionsRangeAreValueErrorsOfTheArgument) {
  struct Case {
    AwgDeviceType target;
    const char* name;
    EvalResultValue count;
    std::string message;
  };
  const std::vector<Case> cases = {
      {AwgDeviceType::RASKKA, "wait", constant(-1), "wait expects a positive argument"},
      {AwgDeviceType::VANTOR, "wait", constant(-0.5), "wait expects a positive argument"},
      // From 2^31 up a count no longer fits the signed count the sequencer
      // takes; before, it wrapped to a negative count or threw without a line.
      {AwgDeviceType::VANTOR, "wait", constant(2147483648.0),
       "value 2147483648 is out of range for 32 bits"},
      {AwgDeviceType::RASKTE, "wait", constant(4294967295.0),
       "value 4294967295 is out of range for 32 bits"},
      {AwgDeviceType::KELMDI, "wait", cvar(1e10), "value 10000000000 is out of range for 32 bits"},
      {AwgDeviceType::RASKKA, "wait", constant(1e300), "value 1e+300 is out of range for 32 bits"},
      {AwgDeviceType::RASKKA, "wait", constant(std::nan("")),
       "value nan is out of range for 32 bits"},
      {AwgDeviceType::RASKKA, "at", constant(3e9), "value 3000000000 is out of range for 32 bits"},
      {AwgDeviceType::RASKTE, "at", constant(-3e9),
       "value -3000000000 is out of range for 32 bits"},
  };
  // Each case gets a fresh Library, so warnings and emitted state from one case do not reach the
  // next.
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    const auto failure =
        thrownBy<CustomFunctionsValueException>([&] { lib.call(c.name, {c.count}); });
    EXPECT_EQ(std::string(failure.what()), c.message) << c.name;
    EXPECT_EQ(failure.argumentIndex(), 0u) << c.name;
  }
}

// waitWave and waitPlayQueueEmpty each emit a single instruction. waitTimestamp, now,
// resetRTLoggerTimestamp and VANTOR's sync store R0 to a fixed address, and
// resetRTLoggerTimestamp's address differs between RASKTE and the Monder targets. 'at' first
// stores the time and then waits on the time trigger bit. sync emits nothing on RASKTE and KELMDI.
TEST(TimingBuiltins, TheOtherWaitsAndTimeBases) {
  expectCode({
      {AwgDeviceType::RASKKA, "waitWave", {}, "wwvf"},
      {AwgDeviceType::KELMFO, "waitWave", {}, "wwvf"},
      {AwgDeviceType::VANTOR, "waitPlayQueueEmpty", {}, "wprf"},
      // Its arguments are not read.
      {AwgDeviceType::VANTOR, "waitTimestamp", {constant(1), constant(2), text("x")}, "st R0, 27"},
      {AwgDeviceType::RASKTE, "now", {}, "st R0, 28"},
      {AwgDeviceType::RASKKA,
       "at",
       {constant(5000)},
       "addi Ra, R0, 5000; st Ra, 29; " + kTimeTriggerLoad + "; wtrig Rb, Rb"},
      {AwgDeviceType::RASKTE,
       "at",
       {runtimeArgument()},
       "st R1000, 29; addi Ra, R0, 0; addiu Ra, Ra, 524288; wtrig Ra, Ra"},
      {AwgDeviceType::RASKTE, "resetRTLoggerTimestamp", {}, "st R0, 98"},
      {AwgDeviceType::VANTOR, "resetRTLoggerTimestamp", {}, "st R0, 109"},
      {AwgDeviceType::KELMFO, "resetRTLoggerTimestamp", {}, "st R0, 109"},
      {AwgDeviceType::VANTOR, "sync", {}, "st R0, 110"},
      {AwgDeviceType::RASKTE, "sync", {}, ""},
      {AwgDeviceType::KELMDI, "sync", {}, ""},
  });
}

// isVoid marks builtins whose result holds exactly one TYPE_VOID value. The rest here,
// waitTimestamp, now and at, return no values at all, so a caller must not index them.
TEST(TimingBuiltins, ResultsAreVoidOrEmptyAsEachBuiltinGives) {
  struct Case {
    AwgDeviceType target;
    const char* name;
    Args args;
    bool isVoid;
  };
  const std::vector<Case> cases = {
      {AwgDeviceType::RASKKA, "wait", {constant(3)}, true},
      {AwgDeviceType::RASKKA, "waitWave", {}, true},
      {AwgDeviceType::VANTOR, "waitPlayQueueEmpty", {}, true},
      {AwgDeviceType::VANTOR, "waitTimestamp", {}, false},
      {AwgDeviceType::RASKKA, "now", {}, false},
      {AwgDeviceType::RASKKA, "at", {constant(1)}, false},
      {AwgDeviceType::VANTOR, "sync", {}, true},
      {AwgDeviceType::KELMDI, "resetRTLoggerTimestamp", {}, true},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    const auto result = lib.call(c.name, c.args);
    // The void branch asserts the size first, so values[0] is read only when it exists.
    if (c.isVoid) {
      ASSERT_EQ(result->values.size(), 1u) << c.name;
      EXPECT_EQ(result->values[0].varType, TYPE_VOID) << c.name;
    } else {
      EXPECT_TRUE(result->values.empty()) << c.name;
    }
  }
}

// On RASKKA, sync emits no instruction, only a single placeholder entry whose node is SYNC_TARVIK.
// The result's node is that same node, and the entry takes the line that was current in
// asmCommands at the call.
TEST(TimingBuiltins, SyncOnRaskkaLeavesTheTarvikPlaceholderAsTheResultsNode) {
  Library lib({.target = AwgDeviceType::RASKKA});
  lib.asmCommands->lineNr = 12;
  const auto result = lib.call("sync");
  ASSERT_EQ(result->asmEntries.size(), 1u);
  const AsmList::Asm& entry = result->asmEntries[0];
  ASSERT_TRUE(entry.isPlaceholder());
  EXPECT_EQ(entry.node->type, Node::SYNC_TARVIK);
  EXPECT_EQ(entry.line, 12);
  EXPECT_EQ(result->node, entry.node);
}

// getWaitTime is called directly on the library with a sample count and a rate. Each row gives the
// expected result on VANTOR and on RASKTE. Zero samples give zero on both targets, and the results
// differ per target for every nonzero row.
TEST(TimingBuiltins, WaitTimeOfAPlayPerTarget) {
  struct Case {
    int samples;
    int rate;
    int vantor;
    int others;
  };
  const std::vector<Case> cases = {
      {100, -1, 10, 25}, {16, 2, 8, 19}, {16, 0, 0, 4},    {0, 0, 0, 0},
      {1, 0, 0, 1},      {32, 0, 1, 8},  {64, 3, 68, 134},
  };
  // Both libraries serve every row, so the rows hold only if getWaitTime keeps no state between
  // calls.
  Library vantor({.target = AwgDeviceType::VANTOR});
  Library raskte({.target = AwgDeviceType::RASKTE});
  for (const Case& c : cases) {
    EXPECT_EQ(vantor.library->getWaitTime(c.samples, c.rate), c.vantor) << c.samples;
    EXPECT_EQ(raskte.library->getWaitTime(c.samples, c.rate), c.others) << c.samples;
  }
}

// setWaitCyclesReg returns the very result it was handed. On Monder targets it stores its second
// argument to the wait-cycles address, loading a constant first and storing a run-time register
// directly. With no second argument, or on a Tarvik target, it adds nothing.
TEST(TimingBuiltins, WaitCyclesRegisterTakesTheSecondArgumentOnMonderTargets) {
  struct Case {
    AwgDeviceType target;
    Args args;
    std::string code;
  };
  const std::vector<Case> cases = {
      {AwgDeviceType::VANTOR, {constant(0), constant(100)}, "addi Ra, R0, 100; st Ra, 111"},
      {AwgDeviceType::KELMTE, {constant(0), runtimeArgument()}, "st R1000, 111"},
      {AwgDeviceType::KELMFO, {constant(0), cvar(0)}, "addi Ra, R0, 0; st Ra, 111"},
      {AwgDeviceType::VANTOR, {constant(0)}, ""},
      {AwgDeviceType::RASKTE, {constant(0), constant(100)}, ""},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    auto result = std::make_shared<EvalResults>();
    EXPECT_EQ(lib.library->setWaitCyclesReg(c.args, result, lib.scopes.global, "f"), result);
    EXPECT_EQ(listing(result), c.code);
  }
}

// Errors in the cycle count carry argumentIndex 1, the second argument, and name the function
// passed in, here getFeedback. A count from 2^31 up fails the 32-bit check. A negative count must
// be positive, and a string is refused by its kind.
TEST(TimingBuiltins, WaitCyclesThatNoCountCanBeAreRefusedAtTheirArgument) {
  struct Case {
    EvalResultValue cycles;
    std::string message;
  };
  const std::vector<Case> cases = {
      {constant(2147483648.0), "value 2147483648 is out of range for 32 bits"},
      {constant(-1), "argument 2 of getFeedback must be positive"},
      {text("x"),
       "invalid argument type string in function 'getFeedback'; expects argument '2' to be "
       "const or var"},
  };
  for (const Case& c : cases) {
    Library lib({.target = AwgDeviceType::VANTOR});
    const auto failure = thrownBy<CustomFunctionsValueException>([&] {
      lib.library->setWaitCyclesReg({constant(0), c.cycles}, std::make_shared<EvalResults>(),
                                    lib.scopes.global, "getFeedback");
    });
    EXPECT_EQ(std::string(failure.what()), c.message);
    EXPECT_EQ(failure.argumentIndex(), 1u);
  }
}

// Each addWaitCycles call draws a new register and appends to the same result. 7 fits a single
// addi. 600000 = 146·4096 + 1984 is loaded as its low part 1984 and then its upper part 146. Both
// values are stored to the same address that wait uses on Monder targets.
TEST(TimingBuiltins, FixedWaitCyclesGoToTheMonderWaitRegister) {
  Library lib({.target = AwgDeviceType::KELMDI});
  auto result = std::make_shared<EvalResults>();
  lib.library->addWaitCycles(7, result, lib.scopes.global);
  lib.library->addWaitCycles(600000, result, lib.scopes.global);
  EXPECT_EQ(listing(result),
            "addi Ra, R0, 7; st Ra, 105; addi Rb, R0, 1984; addiu Rb, Rb, 146; st Rb, 105");
}

// Every entry a call adds takes the line number set in asmCommands at the time of the call, not
// only the first entry.
TEST(TimingBuiltins, EntriesCarryTheCallsLine) {
  Library lib({.target = AwgDeviceType::RASKKA});
  lib.asmCommands->lineNr = 42;
  const auto result = lib.call("wait", {constant(50)});
  ASSERT_FALSE(result->asmEntries.empty());
  for (const AsmList::Asm& entry : result->asmEntries) EXPECT_EQ(entry.line, 42);
}

}  // namespace
}  // namespace vexil::testing
