/*
 * Checks the WaveformGenerator's function registry and its shared argument readers through the
 * GeneratorTest fixture. Each call goes by name to a handler, and the result is looked up in, or
 * registered into, the fixture's waveform table. The tests pin when identical calls share one
 * record, counted through useCount: not after a write, not for random or placeholder functions,
 * and not when the handler throws. They also pin how generated records are named and which sample
 * counts the sampleAdmission hook is asked about. The reader tests fix the conversions and error
 * texts that handlers rely on, including argument indexes, where 0 means no argument is named.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "WaveformGeneratorTestSupport.hpp"
#include "waves/WaveformGenerator.hpp"

namespace vexil {
namespace {

using testing::GeneratorTest;
using testing::thrownBy;

using RegistryTest = GeneratorTest;

// Names are matched exactly, so the short forms, a capitalised variant and the empty string are
// all unknown.
TEST_F(RegistryTest, KnowsEveryFunctionNameAndNoOther) {
  for (const char* name : {"zeros",       "ones",          "sine",
                           "cosine",      "sinc",          "ramp",
                           "sawtooth",    "triangle",      "gauss",
                           "drag",        "blackman",      "hamming",
                           "hann",        "rect",          "chirp",
                           "mask",        "marker",        "rand",
                           "randomGauss", "randomUniform", "lfsrGaloisMarker",
                           "rrc",         "vect",          "placeholder",
                           "join",        "add",           "interleave",
                           "scale",       "multiply",      "cut",
                           "flip",        "filter",        "circshift"}) {
    EXPECT_TRUE(generator.functionExists(name)) << name;
  }
  for (const char* name : {"sin", "cos", "merge", "grow", "Sine", ""}) {
    EXPECT_FALSE(generator.functionExists(name)) << name;
  }
}

// An unknown function reports index 0 because no argument is at fault.
TEST_F(RegistryTest, UnknownFunctionIsAValueExceptionWithoutIndex) {
  auto e = thrownBy<WaveformGeneratorValueException>([&] { generator.call("sin", {8, 0, 1}); });
  EXPECT_STREQ(e.what(), "calling unknown function 'sin'");
  EXPECT_EQ(e.argumentIndex(), 0u);
}

TEST_F(RegistryTest, ExceptionsFallBackToTheirDefaultTexts) {
  EXPECT_STREQ(WaveformGeneratorException("").what(), "WaveformGenerator Exception");
  EXPECT_STREQ(WaveformGeneratorValueException("", 2).what(), "WaveformGenerator Value Exception");
}

// The second call reuses the first record, so the handler's capping warning appears once, while
// the deprecation warning is emitted on every call. The record keeps "mask" as its function rather
// than "marker".
TEST_F(RegistryTest, DeprecatedNameWarnsOnEveryCallAndKeepsItsOwnHandler) {
  const auto first = generator.call("mask", {8, 5});
  const auto second = generator.call("mask", {8, 5});
  EXPECT_EQ(first, second);
  const std::string deprecated = "function 'mask' is deprecated, please use 'marker'";
  const std::string capped =
      "mask value 5 is larger than the maximum possible value 3, will be capped to 1";
  EXPECT_EQ(warnings, (std::vector<std::string>{deprecated, capped, deprecated}));
  EXPECT_EQ(first->genFunc, "mask");
}

// The shared call does not rerun the handler, so its amplitude warning appears once. A different
// sigma or a shorter argument list makes a new record, which brings the table to 3.
TEST_F(RegistryTest, IdenticalCallsShareOneRecord) {
  const auto first = generator.call("gauss", {64, 1.5, 32, 8});
  const auto second = generator.call("gauss", {64, 1.5, 32, 8});
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->useCount, 2);
  EXPECT_EQ(warnings.size(), 1u);  // the amplitude warning is not repeated
  EXPECT_EQ(table->size(), 1u);

  EXPECT_NE(generator.call("gauss", {64, 1.5, 32, 9}), first);
  EXPECT_NE(generator.call("gauss", {64, 32, 8}), first);  // fewer arguments
  EXPECT_EQ(table->size(), 3u);
}

// After the write, the next identical call builds a new ramp, 0 to 1 in steps of 1/3, and that new
// record is shared again afterwards.
TEST_F(RegistryTest, ModifiedRecordIsNeverHandedOutAgain) {
  const auto original = generator.call("ramp", {4, 0.0, 1.0});
  // An element write goes through the table, which marks the record it writes.
  auto written = table->prepareForWrite(original);
  written->signal.data.mutate()[0] = 0.75;

  const auto fresh = generator.call("ramp", {4, 0.0, 1.0});
  EXPECT_NE(fresh, written);
  EXPECT_EQ(fresh->signal.data.get(), (Samples{0, 1.0 / 3, 2.0 / 3, 1}));
  EXPECT_EQ(generator.call("ramp", {4, 0.0, 1.0}), fresh);
}

// Scaling [0.25, 0.5] by 2 gave [0.5, 1.0]. Once w[0] becomes 0.125, the same call gives [0.25,
// 1.0], and the earlier record keeps its data and a use count of 1.
TEST_F(RegistryTest, ResultOfAWaveformChangedInPlaceIsMadeAgain) {
  wave("w", {0.25, 0.5});
  const auto before = generator.call("scale", {"w", 2});
  // The only user of "w" writes it in place: the record keeps its name.
  auto written = table->prepareForWrite(table->getWaveformByName("w"));
  ASSERT_EQ(written->name, "w");
  written->signal.data.mutate()[0] = 0.125;

  const auto after = generator.call("scale", {"w", 2});
  EXPECT_NE(after, before);
  EXPECT_EQ(after->signal.data.get(), (Samples{0.25, 1.0}));
  EXPECT_EQ(before->signal.data.get(), (Samples{0.5, 1.0}));
  EXPECT_EQ(before->useCount, 1);
}

// Setting the modified flag directly blocks sharing just as a write through the table does.
TEST_F(RegistryTest, RecordFlaggedModifiedDirectlyIsNotShared) {
  const auto original = generator.call("ones", {8});
  original->modified = true;
  EXPECT_NE(generator.call("ones", {8}), original);
  EXPECT_EQ(original->useCount, 1);
}

// Each call makes its own record. randomUniform samples differ between calls, rand gives equal
// data for equal arguments, and placeholders are never shared.
TEST_F(RegistryTest, UnsharedFunctionsRegisterEveryCall) {
  const auto uniform1 = generator.call("randomUniform", {16, 0.5});
  const auto uniform2 = generator.call("randomUniform", {16, 0.5});
  EXPECT_NE(uniform1, uniform2);
  EXPECT_NE(uniform1->signal.data.get(), uniform2->signal.data.get());

  const auto rand1 = generator.call("rand", {4, 0, 1});
  const auto rand2 = generator.call("rand", {4, 0, 1});
  EXPECT_NE(rand1, rand2);
  EXPECT_EQ(rand1->signal.data.get(), rand2->signal.data.get());

  EXPECT_NE(generator.call("placeholder", {64}), generator.call("placeholder", {64}));
}

// Both a value check (sigma 0) and a type check (text length) throw before anything is registered.
TEST_F(RegistryTest, FailingHandlerRegistersNothing) {
  EXPECT_THROW(generator.call("gauss", {100, 50, 0}), WaveformGeneratorException);
  EXPECT_THROW(generator.call("zeros", {"x"}), WaveformGeneratorException);
  EXPECT_EQ(table->size(), 0u);
}

TEST_F(RegistryTest, GeneratedRecordCarriesFunctionAndArguments) {
  table->setLineNr(12);
  const auto record = generator.call("sine", {8, 1.0, 0, 1});
  // The name is built from the function name and the line number set on the table.
  EXPECT_EQ(record->name, "__sine_12_0");
  EXPECT_EQ(record->genFunc, "sine");
  EXPECT_EQ(record->args, (std::vector<Value>{8, 1.0, 0, 1}));
  EXPECT_EQ(record->type, Waveform::Type::Gen);
}

// Repeated dummies of the same length share one all-zero record, flagged for loading.
TEST_F(RegistryTest, DummyWaveformIsOneSharedZeroRecordMarkedForLoading) {
  generator.createDummyWaveform(64);
  generator.createDummyWaveform(64);
  ASSERT_EQ(table->size(), 1u);
  const auto& record = *table->begin();
  EXPECT_TRUE(record->load);
  EXPECT_EQ(record->signal.data.get(), Samples(64, 0.0));
}

// A handler given directly is cached under its name and arguments just like a registered one, so
// it runs once.
TEST_F(RegistryTest, OwnHandlersShareLikeBuiltInOnes) {
  int runs = 0;
  const WaveformGenerator::Handler handler = [&](const std::vector<Value>&) {
    ++runs;
    return Signal({0.5, 0.5}, 1);
  };
  const auto first = generator.getOrCreateWaveform("merge", {"a", "b"}, handler);
  const auto second = generator.getOrCreateWaveform("merge", {"a", "b"}, handler);
  EXPECT_EQ(first, second);
  EXPECT_EQ(runs, 1);
}

// The admission is asked, before the samples are made, for exactly the samples
// the new record holds: the count a compilation then holds it to. A call that
// makes no new samples (shared, reserve-only) or makes them for no table (the
// merge of another device's play) asks nothing, and a refusal leaves nothing
// registered.
TEST_F(RegistryTest, AdmissionIsAskedForExactlyTheSamplesANewRecordHolds) {
  std::vector<uint64_t> asked;
  generator.sampleAdmission = [&](uint64_t samples) { asked.push_back(samples); };
  wave("two", {0.1, 0.2, 0.3, 0.4}, 2);
  reserved("empty", 32);
  const std::vector<std::pair<std::string, std::vector<Value>>> calls = {
      {"ones", {100}},
      {"chirp", {100, 1.0, 0.0, 0.1}},
      {"lfsrGaloisMarker", {40, 1, 12, 1}},
      {"vect", {0.5, 0.25, 1.0}},
      {"join", {"two", "two", 3}},
      {"interleave", {"two", "two"}},
      {"add", {"two", "two"}},
      {"scale", {"two", 0.5}},
      {"cut", {"two", 1, 0}},
      {"flip", {"two"}},
      {"circshift", {"two", 1}},
  };
  for (const auto& [function, args] : calls) {
    asked.clear();
    const auto record = generator.call(function, args);
    EXPECT_EQ(asked, std::vector<uint64_t>{record->signal.data.size()}) << function;
  }

  // None of these makes new samples for the table: the repeat of ones {100} is shared, a
  // placeholder and a join of reserve-only waves only reserve, and merge builds for no table.
  asked.clear();
  generator.call("ones", {100});
  generator.call("placeholder", {64});
  generator.call("join", {"empty", "empty"});
  generator.merge({"two", "two"});
  EXPECT_TRUE(asked.empty());

  const std::size_t registered = table->size();
  // The hook's exception propagates unchanged and leaves the table size as it was.
  generator.sampleAdmission = [](uint64_t) { throw std::length_error("refused"); };
  EXPECT_THROW(generator.call("zeros", {1000}), std::length_error);
  EXPECT_EQ(table->size(), registered);
}

using ReaderTest = GeneratorTest;

// readInt truncates toward zero (3.9 gives 3 and -3.9 gives -3) and accepts a bool as 0 or 1.
// readPositiveInt allows 0.
TEST_F(ReaderTest, IntegersTruncateTowardZeroAndReportOverflowByDirection) {
  EXPECT_EQ(generator.readInt(3.9, "1 (length)", 1, "zeros"), 3);
  EXPECT_EQ(generator.readInt(-3.9, "1 (length)", 1, "zeros"), -3);
  EXPECT_EQ(generator.readInt(true, "1 (length)", 1, "zeros"), 1);
  EXPECT_EQ(generator.readPositiveInt(0, "1 (length)", 1, "zeros"), 0);

  // Values outside the int range report their direction, keeping the given argument index.
  auto positive = thrownBy<WaveformGeneratorValueException>(
      [&] { generator.readInt(5e9, "2 (n)", 2, "circshift"); });
  EXPECT_STREQ(positive.what(), "argument 2 (n) of circshift out of range, positive overflow");
  EXPECT_EQ(positive.argumentIndex(), 2u);
  auto negative = thrownBy<WaveformGeneratorValueException>(
      [&] { generator.readInt(-5e9, "2 (n)", 2, "circshift"); });
  EXPECT_STREQ(negative.what(), "argument 2 (n) of circshift out of range, negative overflow");

  auto belowZero = thrownBy<WaveformGeneratorValueException>(
      [&] { generator.readPositiveInt(-1, "3 (to)", 3, "cut"); });
  EXPECT_STREQ(belowZero.what(), "argument 3 (to) of cut must be positive");
  EXPECT_EQ(belowZero.argumentIndex(), 3u);

  // Text and unset Values are both refused as "must be a const".
  auto text = thrownBy<WaveformGeneratorException>(
      [&] { generator.readInt("7", "1 (length)", 1, "ones"); });
  EXPECT_STREQ(text.what(), "argument 1 (length) of ones must be a const");
  auto unset = thrownBy<WaveformGeneratorException>(
      [&] { generator.readInt(Value(), "1 (length)", 1, "ones"); });
  EXPECT_STREQ(unset.what(), "argument 1 (length) of ones must be a const");
}

// readDouble takes no argument index, so refusing an unset Value reports index 0.
TEST_F(ReaderTest, DoublesRefuseTextAndUnsetValues) {
  EXPECT_EQ(generator.readDouble(3, "2 (factor)", "scale"), 3.0);
  EXPECT_EQ(generator.readDouble(true, "2 (factor)", "scale"), 1.0);
  auto text = thrownBy<WaveformGeneratorException>(
      [&] { generator.readDouble("0.5", "2 (factor)", "scale"); });
  EXPECT_STREQ(text.what(), "argument 2 (factor) of scale must be a const");
  auto unset = thrownBy<WaveformGeneratorValueException>(
      [&] { generator.readDouble(Value(), "2 (factor)", "scale"); });
  EXPECT_STREQ(unset.what(), "argument 2 (factor) of scale must be a const");
  EXPECT_EQ(unset.argumentIndex(), 0u);
}

// ±1.0 is the largest magnitude without a warning, and a larger amplitude is returned unchanged
// with one warning.
TEST_F(ReaderTest, AmplitudeWarnsOnlyBeyondOne) {
  EXPECT_EQ(generator.readDoubleAmplitude(1.0, "2 (amplitude)", "sine"), 1.0);
  EXPECT_EQ(generator.readDoubleAmplitude(-1.0, "2 (amplitude)", "sine"), -1.0);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(generator.readDoubleAmplitude(1.5, "2 (amplitude)", "sine"), 1.5);
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "sine has a higher amplitude than 1.0, waveform amplitude will be "
                          "limited to 1.0"});
}

// readWave finds the record by name in the table. An unknown name is reported with the calling
// function's name, and a non-string argument is refused as not a string.
TEST_F(ReaderTest, WavesAreReadByName) {
  wave("w", {0.1, 0.2});
  EXPECT_EQ(generator.readWave("w", "1 (wave)", 1, "scale")->signal.length, 2u);

  auto unknown = thrownBy<WaveformGeneratorValueException>(
      [&] { generator.readWave("nowhere", "1 (wave)", 1, "scale"); });
  EXPECT_STREQ(unknown.what(), "tried to 'scale' the unknown waveform 'nowhere'");
  EXPECT_EQ(unknown.argumentIndex(), 1u);
  auto number =
      thrownBy<WaveformGeneratorException>([&] { generator.readWave(3, "1 (wave)", 1, "scale"); });
  EXPECT_STREQ(number.what(), "argument 1 (wave) of scale must be a string");
}

}  // namespace
}  // namespace vexil
