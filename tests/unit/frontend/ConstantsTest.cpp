/*
 * Checks the predefined constants each compilation gets for its target device: how many there are,
 * their values, which names a target lacks, and how lookups behave. CompilationScopes builds a
 * static scope holding the constants and a global scope that reads through it. Lookups through the
 * global scope or its sub-scopes record use of the sample rate and warn on deprecated names. A
 * configured sample rate, or NaN for none, is passed in and can add or override
 * DEVICE_SAMPLE_RATE. Each CompilationScopes builds its own copy, so changes made in one test
 * never reach another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ResourcesTestSupport.hpp"
#include "frontend/StaticResources.hpp"

namespace vexil {
namespace {

using testing::CompilationScopes;

// NaN marks that no sample rate was configured; the target then keeps its own DEVICE_SAMPLE_RATE,
// or has none at all.
constexpr double kNoRate = std::numeric_limits<double>::quiet_NaN();

struct TargetCount {
  AwgDeviceType target;
  double configuredRate;
  std::size_t constants;
};

class ConstantCount : public ::testing::TestWithParam<TargetCount> {};

TEST_P(ConstantCount, MatchesTheTarget) {
  const TargetCount& c = GetParam();
  CompilationScopes scopes(c.target, c.configuredRate);
  EXPECT_EQ(scopes.constants->variables.size(), c.constants);
  for (const Resources::Variable& entry : scopes.constants->variables) {
    EXPECT_EQ(entry.varType, TYPE_CONST) << entry.name;
    EXPECT_TRUE(entry.isSet) << entry.name;
    EXPECT_EQ(entry.value.valueType, Value::Double) << entry.name;
  }
  // The last constant added is `false`.
  EXPECT_EQ(scopes.constants->variables.back().name, "false");
}

// VANTOR has no sample rate of its own, so a configured rate adds DEVICE_SAMPLE_RATE and raises
// the count from 117 to 118. For KELMFO the count is 120 either way.
INSTANTIATE_TEST_SUITE_P(EveryTarget, ConstantCount,
                         ::testing::Values(TargetCount{AwgDeviceType::RASKKA, kNoRate, 118},
                                           TargetCount{AwgDeviceType::VANTOR, 2.0e9, 118},
                                           TargetCount{AwgDeviceType::VANTOR, kNoRate, 117},
                                           TargetCount{AwgDeviceType::RASKTE, kNoRate, 131},
                                           TargetCount{AwgDeviceType::KELMTE, kNoRate, 144},
                                           TargetCount{AwgDeviceType::KELMDI, kNoRate, 118},
                                           TargetCount{AwgDeviceType::KELMFO, kNoRate, 120},
                                           TargetCount{AwgDeviceType::KELMFO, 1.0e9, 120}));

// The value of a constant, or NaN when the target lacks it.
double constantOn(AwgDeviceType target, const std::string& name, double configuredRate = kNoRate) {
  // The existence check comes first because it does not count as a use of the sample rate, and it
  // limits readConst to names known to exist.
  CompilationScopes scopes(target, configuredRate);
  if (!scopes.global->variableExists(name)) return std::nan("");
  return scopes.global->readConst(name, eINOUT).value.toDouble();
}

struct ConstantValue {
  AwgDeviceType target;
  const char* name;
  double value;  // NaN: the target lacks the name
};

class ConstantValues : public ::testing::TestWithParam<ConstantValue> {};

TEST_P(ConstantValues, AreThoseOfTheTarget) {
  const ConstantValue& c = GetParam();
  const double value = constantOn(c.target, c.name);
  // NaN never equals itself, so EXPECT_EQ cannot check a missing name and isnan is used instead.
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(value)) << c.name << " should be missing, is " << value;
  } else {
    EXPECT_EQ(value, c.value) << c.name;
  }
}

const double kMissing = std::nan("");

// QA_INT_9 is 2^9 and QA_INT_ALL = 1023 covers bits 0 to 9, while KELMTE reaches bit 15, so
// QA_GEN_ALL is 65535. AWG_TIME_TRIGGER holds bit 31 as a signed value, -2147483648, not 2^31.
INSTANTIATE_TEST_SUITE_P(
    Table, ConstantValues,
    ::testing::Values(
        // Sample-rate codes share their values across the families.
        ConstantValue{AwgDeviceType::RASKKA, "AWG_RATE_1800MHZ", 0},
        ConstantValue{AwgDeviceType::RASKTE, "AWG_RATE_220KHZ", 13},
        ConstantValue{AwgDeviceType::VANTOR, "AWG_RATE_2400MHZ", 0},
        ConstantValue{AwgDeviceType::VANTOR, "AWG_RATE_1800MHZ", kMissing},
        ConstantValue{AwgDeviceType::KELMDI, "AWG_RATE_244KHZ", 13},
        // Deprecated trigger constants exist on the RASK targets only.
        ConstantValue{AwgDeviceType::RASKKA, "AWG_MONITOR_TRIGGER", 32},
        ConstantValue{AwgDeviceType::RASKTE, "AWG_INTEGRATION_ARM", 0x3FF0000},
        ConstantValue{AwgDeviceType::KELMFO, "AWG_MONITOR_TRIGGER", kMissing},
        // QA result masks.
        ConstantValue{AwgDeviceType::RASKTE, "QA_INT_9", 512},
        ConstantValue{AwgDeviceType::RASKTE, "QA_INT_ALL", 1023},
        ConstantValue{AwgDeviceType::RASKTE, "QA_INT_10", kMissing},
        ConstantValue{AwgDeviceType::KELMTE, "QA_INT_15", 32768},
        ConstantValue{AwgDeviceType::KELMTE, "QA_GEN_ALL", 65535},
        ConstantValue{AwgDeviceType::KELMTE, "QA_GEN_NONE", 0},
        ConstantValue{AwgDeviceType::KELMDI, "QA_INT_0", kMissing},
        // Feedback data codes sit above the command-table index range.
        ConstantValue{AwgDeviceType::RASKKA, "TLINK_DATA_RAW", kMissing},
        ConstantValue{AwgDeviceType::RASKTE, "TLINK_DATA_RAW", 0},
        ConstantValue{AwgDeviceType::KELMTE, "TLINK_DATA_RAW", 0},
        ConstantValue{AwgDeviceType::VANTOR, "TLINK_DATA_RAW", 1024},
        ConstantValue{AwgDeviceType::VANTOR, "TLINK_DATA_TOVAN_DECODER", 1026},
        ConstantValue{AwgDeviceType::KELMDI, "TLINK_DATA_RAW", 4096},
        ConstantValue{AwgDeviceType::KELMFO, "TLINK_DATA_TOVAN_REGISTER", 4097},
        ConstantValue{AwgDeviceType::KELMFO, "QA_DATA_PROCESSED", 4100},
        ConstantValue{AwgDeviceType::KELMDI, "QA_DATA_RAW", kMissing},
        // Triggers.
        ConstantValue{AwgDeviceType::RASKKA, "AWG_DEMODRATEMAX_TRIGGER1_INDEX", 12},
        ConstantValue{AwgDeviceType::KELMTE, "AWG_TIME_TRIGGER_INDEX", 31},
        ConstantValue{AwgDeviceType::VANTOR, "AWG_TRIGGER8", 128},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_DEMOD_TRIGGER1", 16},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_DEMOD_TRIGGER8", 2048},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_DEMODRATEMAX_TRIGGER1", 4096},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_DEMODRATE_TRIGGER8", 1048576},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_MDS_RE_TRIGGER", 2097152},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_MDS_LVL0_TRIGGER", 16777216},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_MAP_TRIGGER", 268435456},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_TS_TRIGGER", 1073741824},
        ConstantValue{AwgDeviceType::KELMDI, "AWG_TIME_TRIGGER", -2147483648.0},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_TLINK_TRIGGER", kMissing},
        ConstantValue{AwgDeviceType::RASKKA, "AWG_CNT_TRIGGER0", kMissing},
        // Channel, marker, oscillator and user-register numbers: not on KELMTE.
        ConstantValue{AwgDeviceType::RASKKA, "AWG_MARKER2", 2},
        ConstantValue{AwgDeviceType::KELMFO, "AWG_USERREG_SWEEP_COUNT1", 36},
        ConstantValue{AwgDeviceType::KELMTE, "AWG_CHAN1", kMissing},
        ConstantValue{AwgDeviceType::KELMTE, "AWG_MARKER2", kMissing},
        ConstantValue{AwgDeviceType::KELMTE, "AWG_OSC_PHASE_START", kMissing},
        ConstantValue{AwgDeviceType::KELMTE, "AWG_USERREG_SWEEP_COUNT0", kMissing},
        ConstantValue{AwgDeviceType::KELMTE, "AWG_ENABLE_CHAN2_SIGOUT2", 8},
        ConstantValue{AwgDeviceType::RASKKA, "M_PI", 3.141592653589793},
        ConstantValue{AwgDeviceType::VANTOR, "M_SQRT1_2", 0.7071067811865476},
        ConstantValue{AwgDeviceType::KELMDI, "true", 1},
        // Device sample clocks.
        ConstantValue{AwgDeviceType::RASKKA, "DEVICE_SAMPLE_RATE", 1.8e9},
        ConstantValue{AwgDeviceType::KELMTE, "DEVICE_SAMPLE_RATE", 2.0e9},
        ConstantValue{AwgDeviceType::VANTOR, "DEVICE_SAMPLE_RATE", kMissing}));

TEST(Constants, TriggerMasksArePowersOfTwoExceptTheSignBit) {
  CompilationScopes scopes(AwgDeviceType::KELMFO);
  int masks = 0;
  for (const Resources::Variable& entry : scopes.constants->variables) {
    // A mask is an AWG_ name containing _TRIGGER that is neither an _INDEX constant nor one of the
    // AWG_TRIGGERn numbers; each mask is paired with its name plus _INDEX.
    const bool isMask =
        entry.name.rfind("AWG_", 0) == 0 && entry.name.find("_TRIGGER") != std::string::npos &&
        entry.name.find("_INDEX") == std::string::npos && entry.name.rfind("AWG_TRIGGER", 0) != 0;
    if (!isMask) continue;
    ++masks;
    // The bit number comes from the _INDEX partner; in RASKKA's table, for example,
    // AWG_DEMODRATEMAX_TRIGGER1_INDEX is 12 and the mask is 2^12 = 4096.
    const double index = scopes.global->readConst(entry.name + "_INDEX", eINOUT).value.toDouble();
    // Bit 31 cannot be a positive signed 32-bit value, so its mask is the sign bit read as signed,
    // -2^31; every other index gives ldexp(1, index) = 2^index.
    const double expected = index == 31 ? -2147483648.0 : std::ldexp(1.0, int(index));
    EXPECT_EQ(entry.value.toDouble(), expected) << entry.name;
  }
  // The fixed count keeps the filter from passing by matching nothing: KELMFO must yield exactly
  // 29 masks.
  EXPECT_EQ(masks, 29);
}

TEST(Constants, OnlyTrueAndFalseAreTruthValues) {
  CompilationScopes scopes(AwgDeviceType::RASKTE);
  for (const Resources::Variable& entry : scopes.constants->variables) {
    const bool truth = entry.name == "true" || entry.name == "false";
    // Only true and false carry the boolean subtype; every other constant has none, even one whose
    // value is 0 or 1.
    EXPECT_EQ(entry.subType, truth ? SUBTYPE_BOOL : SUBTYPE_NONE) << entry.name;
  }
}

TEST(Constants, AConfiguredSampleRateWinsOnEveryTarget) {
  EXPECT_EQ(constantOn(AwgDeviceType::VANTOR, "DEVICE_SAMPLE_RATE", 2.4e9), 2.4e9);
  EXPECT_EQ(constantOn(AwgDeviceType::RASKKA, "DEVICE_SAMPLE_RATE", 1.0e9), 1.0e9);
}

TEST(Constants, LookingUpTheSampleRateIsRecordedEvenWhereItIsMissing) {
  CompilationScopes vantor(AwgDeviceType::VANTOR);
  EXPECT_FALSE(vantor.constants->usesDeviceSampleRate);
  // Existence tests do not count as use.
  EXPECT_FALSE(vantor.global->variableExists("DEVICE_SAMPLE_RATE"));
  EXPECT_FALSE(vantor.constants->usesDeviceSampleRate);
  // A lookup through a sub-scope reaches the static scope and sets the flag, even though VANTOR
  // lacks the name and nullptr comes back.
  EXPECT_EQ(vantor.global->createSubScope("block")->getVariable("DEVICE_SAMPLE_RATE"), nullptr);
  EXPECT_TRUE(vantor.constants->usesDeviceSampleRate);

  CompilationScopes kelm(AwgDeviceType::KELMDI);
  // readConst sets the flag too, here on a target that has the name.
  kelm.global->readConst("DEVICE_SAMPLE_RATE", eINOUT);
  EXPECT_TRUE(kelm.constants->usesDeviceSampleRate);
}

TEST(Constants, DeprecatedTriggerConstantsWarnAtEveryLookup) {
  CompilationScopes rask(AwgDeviceType::RASKKA);
  // readConst and getVariable both warn, and a repeated lookup warns again, so two lookups of
  // AWG_INTEGRATION_ARM leave two identical warnings. AWG_TRIGGER1 adds none.
  rask.global->readConst("AWG_MONITOR_TRIGGER", eINOUT);
  rask.global->getVariable("AWG_INTEGRATION_ARM");
  rask.global->getVariable("AWG_INTEGRATION_ARM");
  rask.global->getVariable("AWG_TRIGGER1");
  EXPECT_EQ(rask.warnings,
            (std::vector<std::string>{
                "constant 'AWG_MONITOR_TRIGGER' is deprecated, please use 'startQA' function",
                "constant 'AWG_INTEGRATION_ARM' is deprecated, please use 'startQA' function",
                "constant 'AWG_INTEGRATION_ARM' is deprecated, please use 'startQA' function"}));

  CompilationScopes kelm(AwgDeviceType::KELMTE);
  // A target without the deprecated name returns nullptr and adds no warning.
  EXPECT_EQ(kelm.global->getVariable("AWG_MONITOR_TRIGGER"), nullptr);
  EXPECT_TRUE(kelm.warnings.empty());
}

TEST(Constants, TheStaticScopeStandsAlone) {
  CompilationScopes scopes(AwgDeviceType::RASKKA);
  EXPECT_EQ(scopes.constants->name, "static");
  // The static scope is the root: it has no parent and no static scope of its own, while the
  // global scope points to it.
  EXPECT_TRUE(scopes.constants->parent.expired());
  EXPECT_EQ(scopes.constants->staticScope, nullptr);
  EXPECT_EQ(scopes.global->name, "global");
  EXPECT_EQ(scopes.global->staticScope, scopes.constants);
}

// Every compilation gets the constants of its own: what one changes in its
// scope (a forced update, a name added) is not seen by the next one, on the
// same or another target and rate.
TEST(Constants, EachCompilationHasItsOwnCopy) {
  {
    CompilationScopes first(AwgDeviceType::KELMDI);
    // The final true forces the update; the new value stays inside this compilation's copy.
    first.global->updateConst("M_PI", 3.0, SUBTYPE_NONE, true);
    first.constants->addConst("EXTRA_NAME", 7.0);
    EXPECT_EQ(first.global->readConst("M_PI", eINOUT).value.toDouble(), 3.0);
    EXPECT_EQ(first.global->readConst("EXTRA_NAME", eINOUT).value.toDouble(), 7.0);
    EXPECT_EQ(first.global->readConst("false", eINOUT).value.toDouble(), 0.0);
  }
  CompilationScopes second(AwgDeviceType::KELMDI);
  EXPECT_EQ(second.global->readConst("M_PI", eINOUT).value.toDouble(), 3.141592653589793);
  EXPECT_FALSE(second.global->variableExists("EXTRA_NAME"));
  // Two rates in a row on the same target each come through, so no value carries over from an
  // earlier compilation.
  EXPECT_EQ(constantOn(AwgDeviceType::KELMDI, "DEVICE_SAMPLE_RATE", 1.5e9), 1.5e9);
  EXPECT_EQ(constantOn(AwgDeviceType::KELMDI, "DEVICE_SAMPLE_RATE", 2.5e9), 2.5e9);
  // With no rate configured, the value is the target's default from getDeviceConstants.
  EXPECT_EQ(constantOn(AwgDeviceType::KELMDI, "DEVICE_SAMPLE_RATE"),
            getDeviceConstants(AwgDeviceType::KELMDI).sampleRate);
}

TEST(Constants, ASecondInitReportsTheNamesAsDeclaredTwice) {
  CompilationScopes scopes(AwgDeviceType::RASKKA);
  AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(AwgDeviceType::RASKKA);
  // init declares every constant again in a scope that already holds them, so a repeated name
  // makes it throw ResourcesException.
  EXPECT_THROW(scopes.constants->init(config, getDeviceConstants(AwgDeviceType::RASKKA)),
               ResourcesException);
}

}  // namespace
}  // namespace vexil
