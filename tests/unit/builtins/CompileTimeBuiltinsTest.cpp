/*
 * Tests the compile-time builtins by calling them through the Library test helper and checking the
 * values, waveform records and refusal texts they give back. The generate builtin is compared with
 * a direct call of the waveform function it names, and its refusals, parameter placeholders and
 * generator failures are checked. randomSeed is checked against a fresh std::mt19937_64 engine,
 * both in the calling thread and in a new one. The last tests cover which device options are
 * recorded as required and which sample clock a library reports for each target and configured
 * rate.
 */
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "builtins/Random.hpp"
#include "frontend/GlobalResources.hpp"

namespace vexil::testing {
namespace {

TEST(GenerateBuiltin, ReturnsTheWaveOfTheDirectCall) {
  Library lib;
  // The first argument names the waveform function and the remaining four are passed on unchanged,
  // so the direct call below takes exactly those four.
  const auto generated =
      lib.call("generate", {text("sine"), constant(64), constant(1.0), constant(0), constant(2)});
  const auto direct = lib.call("sine", {constant(64), constant(1.0), constant(0), constant(2)});
  ASSERT_EQ(generated->values.size(), 1u);
  EXPECT_EQ(generated->values[0].varType, TYPE_WAVE);
  // Equal calls share one waveform record.
  EXPECT_EQ(generated->waveform, direct->waveform);
  EXPECT_EQ(generated->values[0].value.toString(), direct->values[0].value.toString());
}

TEST(GenerateBuiltin, RefusesWhatItCannotGenerate) {
  struct Case {
    CustomFunctions::Arguments args;
    const char* message;
  };
  // Each case pairs an argument list with the exact text of its refusal, and the table is checked
  // in the order given.
  const std::vector<Case> cases = {
      {{}, "generate(string, const...) expects a string as first argument"},
      {{constant(1), constant(2)}, "generate(string, const...) expects a string as first argument"},
      {{text("zeros")},
       "called function 'zeros' without arguments; string or const arguments expected"},
      {{text("zeros"), runtime()}, "zeros can't be called with var arguments"},
      // Checked in order: the var comes before the parameter placeholder.
      {{text("zeros"), runtime(), EvalResultValue(TYPE_CONST, SUBTYPE_ARG, Value(0))},
       "zeros can't be called with var arguments"},
  };
  for (const Case& c : cases) {
    // A fresh Library for every case, so that nothing one call leaves behind can change the
    // message of the next.
    Library lib;
    EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call("generate", c.args); }).what(),
                 c.message);
  }
}

TEST(GenerateBuiltin, AParameterWithoutValueGivesAWavePlaceholder) {
  Library lib;
  // Even a name that is no waveform function: the generator is not asked.
  const auto result =
      lib.call("generate",
               {text("nonsense"), EvalResultValue(TYPE_CONST, SUBTYPE_ARG, Value(0)), runtime()});
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, TYPE_WAVE);
  EXPECT_EQ(result->values[0].subType, SUBTYPE_ARG);
  // A placeholder carries no value and no valid register, and no waveform record is made for it.
  EXPECT_EQ(result->values[0].value.toString(), "");
  EXPECT_FALSE(result->values[0].reg.isValid());
  EXPECT_FALSE(result->waveform);
  // The waveform function reached by its own name behaves the same.
  const auto direct = lib.call("zeros", {EvalResultValue(TYPE_CONST, SUBTYPE_ARG, Value(0))});
  EXPECT_EQ(direct->values.at(0).subType, SUBTYPE_ARG);
}

TEST(GenerateBuiltin, PassesGeneratorFailuresOnAsCallErrors) {
  Library lib;
  // "join" needs two waves: a failure of the call, not of one value.
  const auto e = thrownBy<CustomFunctionsException>([&] {
    // "w" is given as text where a second wave is needed, so the refusal comes from the generator
    // and is raised as a CustomFunctionsException.
    lib.call("generate", {text("join"), text("w")});
  });
  EXPECT_NE(std::string(e.what()), "");
}

TEST(RandomSeedBuiltin, ReseedsOnlyTheCallingThreadsEngine) {
  Library lib;
  GlobalResources::resetThreadCounters();
  // 5489 is the default seed of std::mt19937_64, so this engine's first draw is what an engine
  // that was never reseeded would give.
  std::mt19937_64 fromDefaultSeed(5489u);
  const auto result = lib.call("randomSeed");
  EXPECT_TRUE(result->values.empty());
  EXPECT_TRUE(result->asmEntries.empty());
  // After randomSeed, the calling thread's first draw must differ from the default-seeded one.
  EXPECT_NE(Random::engine()(), fromDefaultSeed());

  // Another thread's engine keeps its own sequence.
  std::uint64_t otherThreadDraw = 0;
  std::thread([&] { otherThreadDraw = Random::engine()(); }).join();
  // A thread that never called randomSeed draws the default sequence, so the reseed above stayed
  // in the calling thread.
  EXPECT_EQ(otherThreadDraw, std::mt19937_64(5489u)());
  // The draws of two reseeds differ.
  Random::seedRandom();
  const std::uint64_t first = Random::engine()();
  Random::seedRandom();
  EXPECT_NE(Random::engine()(), first);
}

TEST(RandomSeedBuiltin, TakesNoArgumentsAndIsRefusedOnKelmte) {
  Library lib;
  EXPECT_STREQ(
      thrownBy<CustomFunctionsException>([&] { lib.call("randomSeed", {constant(1)}); }).what(),
      "function 'randomSeed' expects 0 arguments, 1 given");
  Library kelmte({.target = AwgDeviceType::KELMTE});
  EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { kelmte.call("randomSeed"); }).what(),
               "function 'randomSeed' not supported on KELMTE devices");
}

TEST(OptionAvailable, RecordsEachInstalledOptionOnce) {
  Library pim({.target = AwgDeviceType::KELMDI, .deviceOptions = {"ME", "PIM"}});
  // The same code is asked for twice; getRequiredOptions below must still list it once.
  EXPECT_TRUE(pim.library->optionAvailable("PIM"));
  EXPECT_TRUE(pim.library->optionAvailable("PIM"));
  EXPECT_TRUE(pim.library->optionAvailable("ME"));
  // Exact codes only.
  EXPECT_FALSE(pim.library->optionAvailable("pim"));
  EXPECT_FALSE(pim.library->optionAvailable("PI"));
  // The failed queries for "pim" and "PI" add nothing, so only the two installed codes are
  // recorded.
  EXPECT_EQ(pim.library->getRequiredOptions(), (std::set<std::string>{"ME", "PIM"}));

  Library none({.target = AwgDeviceType::KELMDI});
  EXPECT_FALSE(none.library->optionAvailable("PIM"));
  EXPECT_TRUE(none.library->getRequiredOptions().empty());
}

TEST(SampleClock, ComesFromTheConfiguredRateOrTheTarget) {
  struct Case {
    AwgDeviceType target;
    double configured;
    double clock;
  };
  const std::vector<Case> cases = {
      {AwgDeviceType::VANTOR, 1.2e9, 1.2e9},
      // VANTOR without a configured rate has no predefined constant.
      {AwgDeviceType::VANTOR, std::nan(""), 2.4e9},
      {AwgDeviceType::RASKKA, std::nan(""), 1.8e9},
      {AwgDeviceType::KELMFO, std::nan(""), 2.0e9},
      {AwgDeviceType::KELMDI, 1.0e9, 1.0e9},
  };
  for (const Case& c : cases) {
    Library lib({.target = c.target, .sampleRate = c.configured});
    // For example, VANTOR with a NaN rate reports the target's 2.4e9, while VANTOR configured at
    // 1.2e9 reports 1.2e9.
    EXPECT_EQ(lib.library->getSampleClock(), c.clock);
    // Reading the constant counts as the program's use of the sample rate.
    const bool hasConstant = c.target != AwgDeviceType::VANTOR || !std::isnan(c.configured);
    EXPECT_EQ(lib.scopes.constants->usesDeviceSampleRate, hasConstant);
  }
  // Before a compilation has handed over its scope: the target's clock.
  Library unset({.target = AwgDeviceType::VANTOR, .sampleRate = 1.2e9});
  // Without a global scope, the configured 1.2e9 is ignored and the target's clock is used.
  unset.library->globalScope.reset();
  EXPECT_EQ(unset.library->getSampleClock(), 2.4e9);
}

}  // namespace
}  // namespace vexil::testing
