// The command-table plays: an entry by fixed index, by register or by a
// feedback data type, with the optional wait cycles written first, and the
// older feedback-only form with its TLink claim.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EmittedCode.hpp"
#include "LibraryTestSupport.hpp"
#include "builtins/CustomFunctionsException.hpp"

namespace vexil::testing {
namespace {

using Args = CustomFunctions::Arguments;

constexpr AwgDeviceType VANTOR = AwgDeviceType::VANTOR;
constexpr AwgDeviceType KELMDI = AwgDeviceType::KELMDI;
constexpr AwgDeviceType KELMFO = AwgDeviceType::KELMFO;

struct PlayCase {
  AwgDeviceType target;
  Args args;
  std::string code;
};

struct FailureCase {
  AwgDeviceType target;
  Args args;
  std::string message;
};

// Feedback data constants: 2^b + 0, 1, 2 (TLink), + 3, 4 (QA, KELMFO only);
// b is 10 on VANTOR and 12 on the Kelm targets.
TEST(ExecuteTableEntry, EmitsTheCodeOfTheIndexRegisterOrDataType) {
  const std::vector<PlayCase> cases = {
      {VANTOR, {constant(0)}, "wvfet R0, 0"},
      {VANTOR, {constant(1023)}, "wvfet R0, 1023"},
      {VANTOR, {cvar(1023)}, "wvfet R0, 1023"},
      {VANTOR, {constant(1024)}, "wvfet R0, 1024"},
      {VANTOR, {constant(1025)}, "wvfet R0, 9216"},
      {VANTOR, {constant(1026)}, "wvfet R0, 13312"},
      {VANTOR, {runtimeArgument()}, "wvfet R1000, 2048"},
      {KELMDI, {constant(4095)}, "wvfet R0, 4095"},
      {KELMDI, {constant(4097)}, "wvfet R0, 36864"},
      {KELMDI, {runtimeArgument()}, "wvfet R1000, 8192"},
      {KELMFO, {constant(4096)}, "wvfet R0, 4096"},
      {KELMFO, {constant(4100)}, "wvfet R0, 65536"},
      // The wait cycles go to their register before the play; a third
      // argument is not read.
      {VANTOR, {constant(5), constant(40)}, "addi Ra, R0, 40; st Ra, 111; wvfet R0, 5"},
      {VANTOR, {constant(5), runtimeArgument()}, "st R1000, 111; wvfet R0, 5"},
      {KELMDI, {constant(4096), constant(8)}, "addi Ra, R0, 8; st Ra, 111; wvfet R0, 4096"},
      {VANTOR, {constant(5), constant(40), constant(9)}, "wvfet R0, 5"},
  };
  for (const PlayCase& c : cases) {
    Library lib({.target = c.target});
    const auto result = lib.call("executeTableEntry", c.args);
    EXPECT_EQ(listing(result), c.code) << c.code;
    ASSERT_EQ(result->values.size(), 1u);
    EXPECT_EQ(result->values[0].varType, TYPE_VOID);
    EXPECT_TRUE(lib.warnings.empty());
  }
}

TEST(ExecuteTableEntry, RefusesIndicesOutsideTheTableAndOtherKinds) {
  const std::string invalidIndex = "Invalid table index used for executeTableEntry";
  const std::vector<FailureCase> cases = {
      {VANTOR, {constant(-1)}, invalidIndex},
      // Only a named constant is a data type: a cvar with its number is an index.
      {VANTOR, {cvar(1024)}, invalidIndex},
      {VANTOR, {constant(2048)}, invalidIndex},
      // No 32-bit wrap makes a huge number a data type or an index.
      {VANTOR, {constant(4294967296.0 + 1024)}, invalidIndex},
      {VANTOR, {constant(4294967296.0 + 5)}, invalidIndex},
      {VANTOR, {constant(1e300)}, invalidIndex},
      // QA_DATA_RAW's number is no data type on KELMDI, and no table index.
      {KELMDI, {constant(4099)}, invalidIndex},
      // The raw QA data cannot select a table entry.
      {KELMFO, {constant(4099)}, "Invalid constant argument used for executeTableEntry"},
      {VANTOR, {text("w")}, "executeTableEntry expects a single const or var argument"},
      {VANTOR, {wave("w")}, "executeTableEntry expects a single const or var argument"},
      {VANTOR,
       {},
       "function 'executeTableEntry' expects at least 1 argument(s), 0 arguments given"},
  };
  for (const FailureCase& c : cases) {
    Library lib({.target = c.target});
    EXPECT_EQ(std::string(thrownBy<CustomFunctionsException>([&] {
                            lib.call("executeTableEntry", c.args);
                          }).what()),
              c.message)
        << c.message;
  }
}

TEST(ExecuteTableEntry, ClaimsNoExternalTrigger) {
  Library lib({.target = VANTOR});
  lib.call("executeTableEntry", {constant(1024)});
  EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::None);
  // After a DIO claim the feedback-data play is still allowed.
  lib.call("playWaveDIO");
  EXPECT_EQ(listing(lib.call("executeTableEntry", {constant(1024)})), "wvfet R0, 1024");
}

TEST(PlayWaveTLink, WarnsClaimsTLinkAndPlaysTheFeedbackEntry) {
  const std::string deprecated =
      "function 'playWaveTLink' is deprecated, please use 'executeTableEntry'";
  const std::vector<PlayCase> cases = {
      {VANTOR, {constant(1024)}, "wvfet R0, 1024"},
      {VANTOR, {constant(1026)}, "wvfet R0, 13312"},
      {KELMDI, {constant(4097)}, "wvfet R0, 36864"},
      {KELMFO, {constant(4098)}, "wvfet R0, 53248"},
      {VANTOR, {constant(1024), constant(8)}, "addi Ra, R0, 8; st Ra, 111; wvfet R0, 1024"},
      {VANTOR, {constant(1024), runtimeArgument()}, "st R1000, 111; wvfet R0, 1024"},
  };
  for (const PlayCase& c : cases) {
    Library lib({.target = c.target});
    const auto result = lib.call("playWaveTLink", c.args);
    EXPECT_EQ(listing(result), c.code) << c.code;
    EXPECT_TRUE(result->values.empty());
    EXPECT_EQ(lib.warnings, std::vector<std::string>{deprecated});
    EXPECT_EQ(lib.library->getExternalTriggering(), CustomFunctions::ExternalTrigger::TLink);
  }
}

TEST(PlayWaveTLink, TakesOnlyTheTLinkDataConstants) {
  const std::string invalid = "Invalid TLink data_type provided";
  const std::vector<FailureCase> cases = {
      {VANTOR, {constant(5)}, invalid},
      {VANTOR, {constant(4294967296.0 + 1024)}, invalid},
      // The QA data types are the table play's, not the TLink's.
      {KELMFO, {constant(4100)}, invalid},
      {VANTOR, {cvar(1024)}, "function 'playWaveTLink' expects (const) as argument"},
      {VANTOR, {runtimeArgument()}, "function 'playWaveTLink' expects (const) as argument"},
      {VANTOR,
       {constant(1024), constant(8), constant(9)},
       "function 'playWaveTLink' expects 1 or 2 arguments, 3 argument(s) given"},
      {VANTOR, {}, "function 'playWaveTLink' expects 1 or 2 arguments, 0 argument(s) given"},
  };
  for (const FailureCase& c : cases) {
    Library lib({.target = c.target});
    EXPECT_EQ(anyFailure([&] { lib.call("playWaveTLink", c.args); }), c.message) << c.message;
  }
}

TEST(PlayWaveTLink, CannotBeMixedWithTheDioPlay) {
  const std::string mixed = "DIO and TLink external triggering can't be mixed in the same program";
  Library dioFirst({.target = VANTOR});
  dioFirst.call("playWaveDIO");
  EXPECT_EQ(anyFailure([&] { dioFirst.call("playWaveTLink", {constant(1024)}); }), mixed);

  Library tlinkFirst({.target = VANTOR});
  tlinkFirst.call("playWaveTLink", {constant(1024)});
  EXPECT_EQ(anyFailure([&] { tlinkFirst.call("playWaveDIO"); }), mixed);
}

}  // namespace
}  // namespace vexil::testing
