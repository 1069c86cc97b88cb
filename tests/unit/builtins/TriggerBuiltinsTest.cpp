/*
 * Pins the code, results, warnings and errors of the trigger, DIO, counter and feedback builtins
 * for each device target. Tarvik targets wait with wtrig on a mask and an expected value, and read
 * by masking the trigger word. Monder targets mostly store R0 to, or load from, an address chosen
 * by the trigger, counter or data-type number. Listings are checked through expectCode, and
 * messages through expectFailures or anyFailure. Other tests read the library's node access list,
 * its external-triggering claim and the warnings gathered by the test Library. The DIO/TLink claim
 * persists across calls on one Library, so those cases build one Library per row.
 */
#include <string>
#include <utility>
#include <vector>

#include "EmittedCode.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::testing {
namespace {

using Args = CustomFunctions::Arguments;
using Trigger = CustomFunctions::ExternalTrigger;

// 2^28, the mapped-trigger bit, split into its low 12 and upper 20 bits.
const std::string kMapTriggerWait = "addi Ra, R0, 0; addiu Ra, Ra, 65536; wtrig Ra, Ra";

// waitTrigger loads its mask. When the expected value equals the mask, it waits with the mask as
// both operands; otherwise it loads the expected value into a second register. Digital indices 1
// and 2 use masks 4 and 8, and an expected 0 waits against R0. Analog waits always load both
// registers: a nonzero expected value, 1 or 0.5, becomes the mask itself, and 0 stays 0.
TEST(TriggerBuiltins, TarvikWaitsLoadAMaskAndWaitOnTheMaskedInputs) {
  // waitDemodOscPhase with index n waits on 2^(n+3), so 3 gives 64 and 8 gives 2048.
  // waitDemodSample with index n uses 2^(n+12) and waits for the bit set, then for it clear. Its
  // index 8 mask, 256·4096, is built from addi and addiu.
  expectCode({
      {AwgDeviceType::RASKKA,
       "waitTrigger",
       {constant(3), constant(3)},
       "addi Ra, R0, 3; wtrig Ra, Ra"},
      {AwgDeviceType::RASKTE,
       "waitTrigger",
       {constant(3), cvar(1)},
       "addi Ra, R0, 3; addi Rb, R0, 1; wtrig Ra, Rb"},
      {AwgDeviceType::RASKKA,
       "waitAnaTrigger",
       {constant(2), constant(0)},
       "addi Ra, R0, 2; addi Rb, R0, 0; wtrig Ra, Rb"},
      // Both loads also when the expected value is the mask.
      {AwgDeviceType::RASKKA,
       "waitAnaTrigger",
       {constant(2), constant(1)},
       "addi Ra, R0, 2; addi Rb, R0, 2; wtrig Ra, Rb"},
      {AwgDeviceType::RASKTE,
       "waitAnaTrigger",
       {constant(1), constant(0.5)},
       "addi Ra, R0, 1; addi Rb, R0, 1; wtrig Ra, Rb"},
      {AwgDeviceType::RASKKA,
       "waitDigTrigger",
       {constant(1), constant(1)},
       "addi Ra, R0, 4; wtrig Ra, Ra"},
      {AwgDeviceType::RASKTE,
       "waitDigTrigger",
       {constant(2), constant(0)},
       "addi Ra, R0, 8; wtrig Ra, R0"},
      {AwgDeviceType::RASKKA, "waitDIOTrigger", {}, kMapTriggerWait},
      {AwgDeviceType::RASKTE, "waitTLinkTrigger", {}, kMapTriggerWait},
      {AwgDeviceType::RASKKA, "waitDemodOscPhase", {constant(3)}, "addi Ra, R0, 64; wtrig Ra, Ra"},
      {AwgDeviceType::RASKKA,
       "waitDemodOscPhase",
       {constant(8)},
       "addi Ra, R0, 2048; wtrig Ra, Ra"},
      {AwgDeviceType::RASKKA,
       "waitDemodSample",
       {constant(1)},
       "addi Ra, R0, 8192; addi Rb, R0, 8192; addi Rc, R0, 0; wtrig Ra, Rb; wtrig Ra, Rc"},
      {AwgDeviceType::RASKKA,
       "waitDemodSample",
       {constant(8)},
       "addi Ra, R0, 0; addiu Ra, Ra, 256; addi Rb, R0, 0; addiu Rb, Rb, 256; addi Rc, R0, 0; "
       "wtrig Ra, Rb; wtrig Ra, Rc"},
  });
}

// On Monder targets, each wait is a store of R0 whose address depends on the choice. Digital
// triggers 1 and 2 use 66 and 67, and counters 0 and 1 use 90 and 91. waitDIOTrigger uses 92 on
// all four Monder targets. waitTLinkTrigger also uses 92 on VANTOR but 89 on the KELM targets.
TEST(TriggerBuiltins, MonderWaitsStoreToTheTriggerIndexAddress) {
  expectCode({
      {AwgDeviceType::VANTOR, "waitDigTrigger", {constant(1)}, "st R0, 66"},
      {AwgDeviceType::KELMDI, "waitDigTrigger", {cvar(2)}, "st R0, 67"},
      {AwgDeviceType::VANTOR, "waitDIOTrigger", {}, "st R0, 92"},
      {AwgDeviceType::KELMTE, "waitDIOTrigger", {}, "st R0, 92"},
      {AwgDeviceType::KELMDI, "waitDIOTrigger", {}, "st R0, 92"},
      {AwgDeviceType::KELMFO, "waitDIOTrigger", {}, "st R0, 92"},
      {AwgDeviceType::VANTOR, "waitTLinkTrigger", {}, "st R0, 92"},
      {AwgDeviceType::KELMTE, "waitTLinkTrigger", {}, "st R0, 89"},
      {AwgDeviceType::KELMDI, "waitTLinkTrigger", {}, "st R0, 89"},
      {AwgDeviceType::KELMFO, "waitTLinkTrigger", {}, "st R0, 89"},
      {AwgDeviceType::VANTOR, "waitCntTrigger", {constant(0)}, "st R0, 90"},
      {AwgDeviceType::VANTOR, "waitCntTrigger", {constant(1)}, "st R0, 91"},
  });
}

// Each masked read loads the mask into Rb, loads the trigger word at 34 into Ra and ands them.
// getTrigger keeps the raw masked bits. The analog and digital reads append the normalise tail,
// which leaves Ra at 0 when the masked bits are 0 and sets it to 1 otherwise. The DIO word, the
// triggered DIO word and the counters are single loads; getDIOTriggered reads 96 on Tarvik targets
// and 104 on Monder targets.
TEST(TriggerBuiltins, ReadsOfTriggersDioCountersAndFeedback) {
  const std::string normalise = "; brz Ra, atzero#; addi Ra, R0, 1; atzero#:";
  expectCode({
      // The masked trigger inputs, raw; the result register is drawn first.
      {AwgDeviceType::RASKKA,
       "getTrigger",
       {constant(12)},
       "addi Rb, R0, 12; ld Ra, 34; andr Ra, Rb"},
      {AwgDeviceType::RASKTE,
       "getAnaTrigger",
       {constant(1)},
       "addi Rb, R0, 1; ld Ra, 34; andr Ra, Rb" + normalise},
      {AwgDeviceType::RASKKA,
       "getAnaTrigger",
       {constant(2)},
       "addi Rb, R0, 2; ld Ra, 34; andr Ra, Rb" + normalise},
      {AwgDeviceType::VANTOR,
       "getDigTrigger",
       {constant(1)},
       "addi Rb, R0, 4; ld Ra, 34; andr Ra, Rb" + normalise},
      {AwgDeviceType::KELMFO,
       "getDigTrigger",
       {constant(2)},
       "addi Rb, R0, 8; ld Ra, 34; andr Ra, Rb" + normalise},
      {AwgDeviceType::RASKKA, "getDIO", {}, "ld Ra, 32"},
      {AwgDeviceType::RASKKA, "getDIOTriggered", {}, "ld Ra, 96"},
      {AwgDeviceType::RASKTE, "getDIOTriggered", {}, "ld Ra, 96"},
      {AwgDeviceType::VANTOR, "getDIOTriggered", {}, "ld Ra, 104"},
      {AwgDeviceType::KELMTE, "getDIOTriggered", {}, "ld Ra, 104"},
      {AwgDeviceType::VANTOR, "getCnt", {constant(0)}, "ld Ra, 100"},
      {AwgDeviceType::VANTOR, "getCnt", {constant(1)}, "ld Ra, 101"},
  });
}

// Each data type is written as an offset from the target's TLINK_DATA_RAW in its global scope.
// KELMTE accepts only raw itself, 0. VANTOR accepts raw and raw+1 but not raw+3. KELMFO accepts
// raw+3 and raw+4 through getFeedback but refuses raw+3 through getTLinkData. With a second
// argument, the wait-cycle store comes first and the read draws the next register.
TEST(TriggerBuiltins, FeedbackReadsTheSourceOfItsDataType) {
  // TLINK_DATA_RAW is 0 on RASKTE and KELMTE, 2^tableIndexBits elsewhere;
  // the others follow it.
  const auto raw = [](AwgDeviceType target) {
    Library lib({.target = target});
    return lib.scopes.global->readConst("TLINK_DATA_RAW", eINOUT).value.toInt();
  };
  const int vantorRaw = raw(AwgDeviceType::VANTOR);
  const int kelmfoRaw = raw(AwgDeviceType::KELMFO);
  EXPECT_EQ(raw(AwgDeviceType::RASKTE), 0);
  EXPECT_EQ(raw(AwgDeviceType::KELMTE), 0);
  // Only VANTOR's value is checked to be positive; the KELMFO and KELMDI values are used as they
  // come.
  EXPECT_GT(vantorRaw, 0);
  expectCode({
      {AwgDeviceType::KELMTE, "getFeedback", {constant(0)}, "ld Ra, 106"},
      {AwgDeviceType::RASKTE, "getFeedback", {constant(0)}, "ld Ra, 96"},
      {AwgDeviceType::RASKTE, "getTLinkData", {constant(0)}, "ld Ra, 96"},
      {AwgDeviceType::VANTOR, "getFeedback", {constant(vantorRaw)}, "ld Ra, 104"},
      {AwgDeviceType::VANTOR, "getFeedback", {constant(vantorRaw + 1)}, "ld Ra, 108"},
      {AwgDeviceType::KELMDI,
       "getTLinkData",
       {constant(raw(AwgDeviceType::KELMDI) + 2)},
       "ld Ra, 107"},
      {AwgDeviceType::KELMFO, "getFeedback", {constant(kelmfoRaw + 3)}, "ld Ra, 192"},
      {AwgDeviceType::KELMFO, "getFeedback", {constant(kelmfoRaw + 4)}, "ld Ra, 193"},
      // The wait-cycle count comes first.
      {AwgDeviceType::VANTOR,
       "getFeedback",
       {constant(vantorRaw), constant(100)},
       "addi Ra, R0, 100; st Ra, 111; ld Rb, 104"},
      {AwgDeviceType::KELMTE,
       "getFeedback",
       {constant(0), runtimeArgument()},
       "st R1000, 111; ld Ra, 106"},
  });

  // anyFailure gives back the message of whatever the call throws, and these data-type refusals
  // are compared by that message alone.
  Library kelmfo({.target = AwgDeviceType::KELMFO});
  EXPECT_EQ(anyFailure([&] { kelmfo.call("getTLinkData", {constant(kelmfoRaw + 3)}); }),
            "Invalid TLink data_type provided");
  Library vantor({.target = AwgDeviceType::VANTOR});
  EXPECT_EQ(anyFailure([&] { vantor.call("getFeedback", {constant(vantorRaw + 3)}); }),
            "Invalid Feedback data_type provided");
  Library kelmte({.target = AwgDeviceType::KELMTE});
  EXPECT_EQ(anyFailure([&] { kelmte.call("getFeedback", {constant(1)}); }),
            "Invalid Feedback data_type provided");
}

// Every read returns one TYPE_VAR value in a valid register. That register must be the regB field
// of the instruction that loads the word.
TEST(TriggerBuiltins, ReadsYieldARuntimeValueInTheirFirstRegister) {
  struct Case {
    AwgDeviceType target;
    const char* name;
    Args args;
  };
  const std::vector<Case> cases = {
      {AwgDeviceType::RASKKA, "getTrigger", {constant(1)}},
      {AwgDeviceType::RASKKA, "getAnaTrigger", {constant(1)}},
      {AwgDeviceType::VANTOR, "getDigTrigger", {constant(1)}},
      {AwgDeviceType::VANTOR, "getDIO", {}},
      {AwgDeviceType::VANTOR, "getDIOTriggered", {}},
      {AwgDeviceType::VANTOR, "getCnt", {constant(1)}},
      {AwgDeviceType::KELMTE, "getFeedback", {constant(0)}},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    const auto result = lib.call(c.name, c.args);
    ASSERT_EQ(result->values.size(), 1u) << c.name;
    EXPECT_EQ(result->values[0].varType, TYPE_VAR) << c.name;
    ASSERT_TRUE(result->values[0].reg.isValid()) << c.name;
    // The value register is the one the code loads.
    const AsmList::Asm& load = result->asmEntries.at(result->asmEntries.size() > 2 ? 1 : 0);
    EXPECT_EQ(load.assembler.regB, result->values[0].reg) << c.name;
  }
}

// Two normalising reads on one Library get different labels, each starting with "atzero". Entry 3,
// the brz after the mask, load and and, names the same label that the last entry defines.
TEST(TriggerBuiltins, EveryTriggerBitReadHasItsOwnLabel) {
  Library lib({.target = AwgDeviceType::RASKKA});
  const auto first = lib.call("getAnaTrigger", {constant(1)});
  const auto second = lib.call("getDigTrigger", {constant(1)});
  const std::string firstLabel = first->asmEntries.back().assembler.label.str();
  EXPECT_EQ(firstLabel.rfind("atzero", 0), 0u);
  EXPECT_NE(firstLabel, second->asmEntries.back().assembler.label);
  EXPECT_EQ(first->asmEntries[3].assembler.label, firstLabel);
}

// setTrigger stores the value, or the run-time register, to 34. setDIO always loads a constant as
// an addi followed by an addiu, even 5, whose upper part is 0. 4294967295 = 1048575·4096 + 4095
// fills both parts.
TEST(TriggerBuiltins, WritesDriveTheTriggerAndDioOutputs) {
  expectCode({
      {AwgDeviceType::RASKKA, "setTrigger", {constant(1)}, "addi Ra, R0, 1; st Ra, 34"},
      {AwgDeviceType::KELMTE, "setTrigger", {runtimeArgument()}, "st R1000, 34"},
      // The DIO word is always loaded in full, both halves kept by the optimiser.
      {AwgDeviceType::RASKKA,
       "setDIO",
       {constant(5)},
       "addi Ra, R0, 5; addiu Ra, Ra, 0; st Ra, 32"},
      {AwgDeviceType::VANTOR,
       "setDIO",
       {constant(4294967295.0)},
       "addi Ra, R0, 4095; addiu Ra, Ra, 1048575; st Ra, 32"},
      {AwgDeviceType::KELMDI, "setDIO", {runtimeArgument()}, "st R1000, 32"},
  });
  // This Library is built with no target given. disableOpt is checked on the two load entries
  // directly, because the listing does not show it.
  Library lib;
  const auto result = lib.call("setDIO", {constant(5)});
  ASSERT_EQ(result->asmEntries.size(), 3u);
  EXPECT_TRUE(result->asmEntries[0].disableOpt);
  EXPECT_TRUE(result->asmEntries[1].disableOpt);
}

// On RASKKA and VANTOR, setDIO records one node access with mode Custom. A second call, this time
// with a run-time value, adds no further entry or mode. On the other four targets, the same code
// is emitted with no node recorded and no warning.
TEST(TriggerBuiltins, SetDioRecordsTheDioOutputWhereTheTargetHasIt) {
  for (const AwgDeviceType target : {AwgDeviceType::RASKKA, AwgDeviceType::VANTOR}) {
    Library lib({.target = target});
    lib.call("setDIO", {constant(1)});
    lib.call("setDIO", {runtimeArgument()});
    ASSERT_EQ(lib.library->getNodeAccessList().size(), 1u);
    const NodeMapItem& node = lib.library->getNodeAccessList()[0];
    EXPECT_EQ(lib.library->getNodeToModeMap().at(node), std::set<AccessMode>{AccessMode::Custom});
  }
  for (const AwgDeviceType target : {AwgDeviceType::RASKTE, AwgDeviceType::KELMTE,
                                     AwgDeviceType::KELMDI, AwgDeviceType::KELMFO}) {
    Library lib({.target = target});
    EXPECT_EQ(listing(lib.call("setDIO", {constant(1)})),
              "addi Ra, R0, 1; addiu Ra, Ra, 0; st Ra, 32");
    EXPECT_TRUE(lib.library->getNodeAccessList().empty());
    EXPECT_TRUE(lib.warnings.empty());
  }
}

// The rows cover argument count and kind, per-target support and index ranges. The two generations
// differ for waitDigTrigger: Tarvik takes (const, const) and Monder takes (const), and the wording
// of its range message differs too. waitCntTrigger and getCnt refuse a run-time index by kind.
// getFeedback takes only one argument on RASKTE and one or two elsewhere.
TEST(TriggerBuiltins, RefuseBadCallsWithTheirMessages) {
  const std::vector<FailureCase> cases = {
      {AwgDeviceType::RASKKA,
       "waitTrigger",
       {constant(1)},
       "function 'waitTrigger' expects (const, const) as arguments"},
      {AwgDeviceType::RASKKA,
       "waitTrigger",
       {constant(1), runtimeArgument()},
       "function 'waitTrigger' expects (const, const) as arguments"},
      {AwgDeviceType::VANTOR,
       "waitTrigger",
       {constant(1), constant(1)},
       "function 'waitTrigger' not supported on VANTOR devices"},
      {AwgDeviceType::RASKTE,
       "waitAnaTrigger",
       {constant(3), constant(1)},
       "'waitAnaTrigger' index must be 1 or 2"},
      {AwgDeviceType::RASKKA,
       "waitAnaTrigger",
       {text("a"), constant(1)},
       "function 'waitAnaTrigger' expects (const, const) as arguments"},
      // The two generations take different arguments.
      {AwgDeviceType::VANTOR,
       "waitDigTrigger",
       {constant(1), constant(1)},
       "function 'waitDigTrigger' expects (const) as argument"},
      {AwgDeviceType::VANTOR,
       "waitDigTrigger",
       {runtimeArgument()},
       "function 'waitDigTrigger' expects (const) as argument"},
      {AwgDeviceType::RASKKA,
       "waitDigTrigger",
       {constant(1)},
       "function 'waitDigTrigger' expects (const, const) as arguments"},
      {AwgDeviceType::RASKKA,
       "waitDigTrigger",
       {constant(3), constant(1)},
       "'waitDigTrigger' index must be 1 or 2"},
      {AwgDeviceType::KELMDI,
       "waitDigTrigger",
       {constant(3)},
       "'waitDigTrigger' index must be either 1 or 2"},
      {AwgDeviceType::VANTOR,
       "waitDIOTrigger",
       {constant(1)},
       "function 'waitDIOTrigger' expects no arguments"},
      {AwgDeviceType::KELMTE,
       "waitTLinkTrigger",
       {constant(1)},
       "function 'waitTLinkTrigger' expects no arguments"},
      {AwgDeviceType::RASKKA,
       "waitTLinkTrigger",
       {},
       "function 'waitTLinkTrigger' not supported on RASKKA devices"},
      {AwgDeviceType::VANTOR,
       "waitCntTrigger",
       {},
       "function 'waitCntTrigger' expects a single const, cvar or var argument"},
      {AwgDeviceType::VANTOR,
       "waitCntTrigger",
       {runtimeArgument()},
       "function 'waitCntTrigger' expects (const) as argument"},
      {AwgDeviceType::VANTOR,
       "waitCntTrigger",
       {constant(2)},
       "'waitCntTrigger' index must be either 0 or 1"},
      {AwgDeviceType::VANTOR,
       "waitCntTrigger",
       {constant(-1)},
       "'waitCntTrigger' index must be either 0 or 1"},
      {AwgDeviceType::RASKKA,
       "waitDemodOscPhase",
       {},
       "function 'waitDemodOscPhase' expects (const) as argument"},
      {AwgDeviceType::RASKKA,
       "waitDemodOscPhase",
       {constant(1), constant(2), constant(3)},
       "function 'waitDemodOscPhase' expects (const) as argument"},
      {AwgDeviceType::RASKKA,
       "waitDemodSample",
       {runtimeArgument()},
       "function 'waitDemodSample' expects (const) as argument"},
      {AwgDeviceType::RASKKA,
       "getTrigger",
       {},
       "function 'getTrigger' expects (const) as argument"},
      {AwgDeviceType::RASKKA,
       "getAnaTrigger",
       {constant(0)},
       "'getAnaTrigger' index must be 1 or 2"},
      // No mask exists for a third digital trigger on any target: refused,
      // where VANTOR once read a constant 0.
      {AwgDeviceType::VANTOR,
       "getDigTrigger",
       {constant(3)},
       "'getDigTrigger' index must be 1 or 2"},
      {AwgDeviceType::VANTOR,
       "getDigTrigger",
       {constant(8)},
       "'getDigTrigger' index must be 1 or 2"},
      {AwgDeviceType::VANTOR,
       "getDigTrigger",
       {constant(9)},
       "'getDigTrigger' index must be 1 or 2"},
      {AwgDeviceType::RASKTE,
       "getDigTrigger",
       {constant(3)},
       "'getDigTrigger' index must be 1 or 2"},
      {AwgDeviceType::VANTOR,
       "getDigTrigger",
       {constant(1), constant(1)},
       "function 'getDigTrigger' expects (const) as argument"},
      {AwgDeviceType::VANTOR, "getDIO", {constant(1)}, "function 'getDIO' expects no arguments"},
      {AwgDeviceType::VANTOR,
       "getDIOTriggered",
       {constant(1)},
       "function 'getDIOTriggered' expects no arguments"},
      {AwgDeviceType::VANTOR,
       "getCnt",
       {},
       "function 'getCnt' expects a single const, cvar or var argument"},
      {AwgDeviceType::VANTOR,
       "getCnt",
       {runtimeArgument()},
       "function 'getCnt' expects (const) as argument"},
      {AwgDeviceType::RASKTE,
       "getFeedback",
       {constant(0), constant(100)},
       "function 'getFeedback' expects 1 argument(s), 2 argument(s) given"},
      {AwgDeviceType::VANTOR,
       "getFeedback",
       {},
       "function 'getFeedback' expects 1 or 2 arguments, 0 argument(s) given"},
      {AwgDeviceType::KELMDI,
       "getTLinkData",
       {constant(0), constant(1), constant(2)},
       "function 'getTLinkData' expects 1 or 2 arguments, 3 argument(s) given"},
      // A data type is a named constant, not a cvar holding its number.
      {AwgDeviceType::KELMTE,
       "getFeedback",
       {cvar(0)},
       "function 'getFeedback' expects (const) as argument"},
      {AwgDeviceType::RASKTE, "getTLinkData", {constant(5)}, "Invalid TLink data_type provided"},
      {AwgDeviceType::RASKKA,
       "setTrigger",
       {},
       "setTrigger expects a single const or var argument"},
      {AwgDeviceType::RASKKA,
       "setTrigger",
       {text("x")},
       "setTrigger expects a single const or var argument"},
      {AwgDeviceType::RASKKA,
       "setDIO",
       {text("x")},
       "function 'setDIO' expects a single const, cvar or var argument"},
      {AwgDeviceType::RASKKA,
       "setDIO",
       {constant(1), constant(2)},
       "function 'setDIO' expects a single const, cvar or var argument"},
      // Words beyond 32 bits are refused at their argument.
      {AwgDeviceType::RASKKA,
       "setTrigger",
       {constant(4294967296.0)},
       "value 4294967296 is out of range for 32 bits"},
      {AwgDeviceType::RASKKA,
       "waitTrigger",
       {constant(1), constant(-1e10)},
       "value -10000000000 is out of range for 32 bits"},
  };
  expectFailures(cases);
}

// These range errors must be CustomFunctionsValueException with argumentIndex 0. Demodulator
// indices run from 1 to 8, and getCnt counters are 0 or 1.
TEST(TriggerBuiltins, ValueErrorsNameTheFirstArgument) {
  const std::vector<FailureCase> cases = {
      {AwgDeviceType::RASKKA,
       "waitDemodOscPhase",
       {constant(9)},
       "'waitDemodOscPhase' index must be between 1 and 8"},
      {AwgDeviceType::RASKKA,
       "waitDemodSample",
       {constant(0)},
       "'waitDemodSample' index must be between 1 and 8"},
      {AwgDeviceType::VANTOR,
       "getCnt",
       {constant(2)},
       "getCnt counter argument must be either 0 or 1"},
      {AwgDeviceType::VANTOR,
       "getCnt",
       {constant(-1)},
       "getCnt counter argument must be either 0 or 1"},
  };
  for (const FailureCase& c : cases) {
    Library lib({.target = c.target});
    const auto failure = thrownBy<CustomFunctionsValueException>([&] { lib.call(c.name, c.args); });
    EXPECT_EQ(std::string(failure.what()), c.message) << c.name;
    EXPECT_EQ(failure.argumentIndex(), 0u) << c.name;
  }
}

// A SUBTYPE_ARG argument holding 9 is out of range for every index checked here. Yet no call
// fails, and the waits emit nothing on both generations.
TEST(TriggerBuiltins, UnboundParametersLeaveTheNumberCheckToTheCall) {
  // A number no trigger, counter or demodulator has: only the call knows the real one.
  const EvalResultValue parameter(TYPE_CONST, SUBTYPE_ARG, Value(9));
  Library raskka;
  EXPECT_EQ(listing(raskka.call("waitDemodOscPhase", {parameter})), "");
  EXPECT_EQ(listing(raskka.call("waitDemodSample", {parameter})), "");
  EXPECT_EQ(listing(raskka.call("waitAnaTrigger", {parameter, constant(1)})), "");
  EXPECT_EQ(listing(raskka.call("waitDigTrigger", {constant(1), parameter})), "");
  Library vantor({.target = AwgDeviceType::VANTOR});
  EXPECT_EQ(listing(vantor.call("waitDigTrigger", {parameter})), "");
  EXPECT_EQ(listing(vantor.call("waitCntTrigger", {parameter})), "");
  // A read still yields its run-time value, so that the checked body goes on.
  for (const auto& [lib, name] : {std::pair<Library*, const char*>{&raskka, "getAnaTrigger"},
                                  {&raskka, "getDigTrigger"},
                                  {&vantor, "getCnt"},
                                  {&vantor, "getFeedback"}}) {
    const auto read = lib->call(name, {parameter});
    EXPECT_EQ(listing(read), "") << name;
    ASSERT_EQ(read->values.size(), 1u) << name;
    EXPECT_EQ(read->values[0].varType, TYPE_VAR) << name;
  }
  // The kinds are checked all the same.
  EXPECT_EQ(anyFailure([&] { raskka.call("getDigTrigger", {parameter, parameter}); }),
            "function 'getDigTrigger' expects (const) as argument");
}

// Deprecated names warn with their replacement and emit the same code as it; waitOscPhaseOfDemod 1
// gives the 16 mask of waitDemodOscPhase 1. getTrigger warns too, naming two replacements.
// Warnings gather in call order on the Library that made the calls.
TEST(TriggerBuiltins, OldNamesWarnAndRunTheirHandler) {
  Library raskka;
  EXPECT_EQ(listing(raskka.call("waitOscPhaseOfDemod", {constant(1)})),
            "addi Ra, R0, 16; wtrig Ra, Ra");
  EXPECT_EQ(listing(raskka.call("getTrigger", {constant(4)})),
            "addi Rb, R0, 4; ld Ra, 34; andr Ra, Rb");
  EXPECT_EQ(raskka.warnings,
            (std::vector<std::string>{
                "function 'waitOscPhaseOfDemod' is deprecated, please use 'waitDemodOscPhase'",
                "function 'getTrigger' is deprecated, please use 'getDigTrigger' or "
                "'getAnaTrigger'"}));

  Library raskte({.target = AwgDeviceType::RASKTE});
  EXPECT_EQ(listing(raskte.call("getTLinkData", {constant(0)})), "ld Ra, 96");
  EXPECT_EQ(
      raskte.warnings,
      std::vector<std::string>{"function 'getTLinkData' is deprecated, please use 'getFeedback'"});
}

// A second argument of any kind, here a string, is ignored with a warning, and the code matches
// the one-argument call. Only the call that passes it warns, so the two calls leave a single
// warning.
TEST(TriggerBuiltins, TheIgnoredSecondDemodulatorArgumentWarnsOnce) {
  Library lib;
  const std::string withSecond = listing(lib.call("waitDemodOscPhase", {constant(3), text("x")}));
  EXPECT_EQ(withSecond, listing(lib.call("waitDemodOscPhase", {constant(3)})));
  EXPECT_EQ(lib.warnings, std::vector<std::string>{
                              "second argument to waitDemodOscPhase is deprecated and will be "
                              "ignored"});
}

// The first call claims an external-trigger source, DIO or TLink, on its Library. A later call of
// the other source fails with the mixed message, and the claim stays as it was. A second call of
// the same source either passes, giving an empty message, or fails for its own reason. For
// example, VANTOR's getTLinkData fails on 0, which is not a valid data type there.
TEST(TriggerBuiltins, DioAndTLinkClaimsExcludeEachOther) {
  const std::string mixed = "DIO and TLink external triggering can't be mixed in the same program";
  struct Case {
    AwgDeviceType target;
    const char* first;
    Args firstArgs;
    Trigger claimed;
    const char* second;
    Args secondArgs;
    std::string secondFailure;
  };
  const std::vector<Case> cases = {
      {AwgDeviceType::VANTOR, "getDIO", {}, Trigger::Dio, "getFeedback", {constant(0)}, mixed},
      {AwgDeviceType::KELMTE,
       "getFeedback",
       {constant(0)},
       Trigger::TLink,
       "waitDIOTrigger",
       {},
       mixed},
      // A call refused for its arguments has still made its claim.
      {AwgDeviceType::KELMDI, "getDIO", {constant(1)}, Trigger::Dio, "waitTLinkTrigger", {}, mixed},
      {AwgDeviceType::RASKTE,
       "getTLinkData",
       {constant(9)},
       Trigger::TLink,
       "setDIO",
       {constant(1)},
       mixed},
      {AwgDeviceType::KELMFO, "waitTLinkTrigger", {}, Trigger::TLink, "getDIOTriggered", {}, mixed},
      // Users of the same source go on together.
      {AwgDeviceType::RASKKA, "setDIO", {constant(1)}, Trigger::Dio, "waitDIOTrigger", {}, ""},
      {AwgDeviceType::VANTOR,
       "waitTLinkTrigger",
       {},
       Trigger::TLink,
       "getTLinkData",
       {constant(0)},
       "Invalid TLink data_type provided"},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target});
    // Any failure of the first call is discarded; only the claim it leaves is checked.
    anyFailure([&] { lib.call(c.first, c.firstArgs); });
    EXPECT_EQ(lib.library->getExternalTriggering(), c.claimed) << c.first;
    EXPECT_EQ(anyFailure([&] { lib.call(c.second, c.secondArgs); }), c.secondFailure) << c.second;
    EXPECT_EQ(lib.library->getExternalTriggering(), c.claimed) << c.second;
  }
}

TEST(TriggerBuiltins, AMissingConstantIsAnErrorOfTheCall) {
  // A scope without the predefined constants: the lookup fails, and the
  // failure is one the evaluator reports at the call's line.
  Library lib;
  // The scope is named "bare" and has an empty weak_ptr as its parent, so no outer scope can
  // supply the constant.
  auto bare = std::make_shared<Resources>("bare", std::weak_ptr<Resources>());
  const auto failure = thrownBy<CustomFunctionsException>([&] {
    lib.library->call("waitAnaTrigger", {constant(1), constant(1)}, bare);
  });
  // The message must name the constant looked up for analog index 1.
  EXPECT_NE(std::string(failure.what()).find("AWG_ANA_TRIGGER1"), std::string::npos);
}

}  // namespace
}  // namespace vexil::testing
