// Programs that play waves, from source text to the final instructions, on a
// Tarvik (RASKKA) and two Monder targets (KELMDI, VANTOR) configured as the
// compile driver configures them; and the waveform-load planning stage on
// its own: its order of steps, what it reports and what it hands back.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "CompilerFixture.hpp"
#include "codegen/AsmCommands.hpp"
#include "waves/Signal.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil::test {
namespace {

// The settings the compile driver gives a target of its own.
void configureAsTheDriverDoes(CompilerFixture& fixture, AwgDeviceType target, int devices = 1) {
  AWGCompilerConfig& config = fixture.config;
  config.deviceCount = devices;
  config.singleSlotCache = target == AwgDeviceType::VANTOR || target == AwgDeviceType::KELMDI;
  config.fifoPlayMode = target == AwgDeviceType::VANTOR;
  if (target == AwgDeviceType::RASKKA) config.memoryOffset = 0xD0000000;
  if (target == AwgDeviceType::VANTOR) config.sampleRate = 2e9;
}

struct ProgramCase {
  const char* label;
  AwgDeviceType target;
  int devices;
  const char* source;
  const char* listing;
  std::string messages;
};

class PlayPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(PlayPrograms, CompileToTheirLoadAndPlaySequences) {
  const ProgramCase& c = GetParam();
  CompilerFixture fixture(c.target);
  configureAsTheDriverDoes(fixture, c.target, c.devices);
  EXPECT_EQ(fixture.compiledListing(c.source), c.listing) << fixture.thrown;
  EXPECT_EQ(fixture.messages(), c.messages);
}

// Two plays of one 64-sample wave on RASKKA: one load, two plays.
constexpr const char* kOneWavePlayedTwice =
    "\tst R0, 68\n\tst R0, 69\n"
    "\tcwvf 5242753\n"
    "\taddiu R2, R0, 851969\n\taddi R1, R0, 0\n\tprf R2, R1, 128\n\twprf\n"
    "\twvf R1, R0, 128\n\twvf R1, R0, 128\n"
    "\twwvf\n\tnop\n\tend\n";

// The warning of a merge whose waves are not of one length, at `line`.
std::string shorterFilledAt(int line) {
  return "Warning (line: " + std::to_string(line) +
         "): the given waveforms are not of same length, shorter waveforms will be filled with "
         "zeros to match the length of the longest waveform\n";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PlayPrograms,
    ::testing::Values(
        // One configuration for every play: its word goes with the root load,
        // and the waves are loaded once each at the start in first-use order,
        // one after another in the cache.
        ProgramCase{"TarvikOneConfiguration", AwgDeviceType::RASKKA, 1,
                    "wave a = gauss(64, 32, 8);\nwave b = ones(32);\n"
                    "playWave(a);\nplayWave(b);\nplayWave(a);",
                    "\tst R0, 68\n\tst R0, 69\n"
                    "\tcwvf 5242753\n"
                    "\taddiu R2, R0, 851969\n\taddi R1, R0, 0\n\tprf R2, R1, 128\n\twprf\n"
                    "\taddi R3, R0, 128\n\taddiu R3, R3, 851969\n\taddi R2, R0, 128\n"
                    "\tprf R3, R2, 64\n\twprf\n"
                    "\twvf R1, R0, 128\n\twvf R2, R0, 64\n\twvf R1, R0, 128\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""},
        // Two configurations: the default word opens the program and each
        // play that changes the configuration gets its own.
        ProgramCase{"TarvikTwoConfigurations", AwgDeviceType::RASKKA, 1,
                    "wave a = gauss(64, 32, 8);\nwave b = ones(32);\n"
                    "playWave(a);\nplayWave(a, b);\nplayWave(a);",
                    "\tst R0, 68\n\tst R0, 69\n"
                    "\tcwvf 5242816\n"
                    "\taddiu R2, R0, 851969\n\taddi R1, R0, 0\n\tprf R2, R1, 128\n\twprf\n"
                    "\taddi R3, R0, 128\n\taddiu R3, R3, 851969\n\taddi R2, R0, 128\n"
                    "\tprf R3, R2, 256\n\twprf\n"
                    "\tcwvf 5242753\n\twvf R1, R0, 128\n"
                    "\tcwvf 5226371\n\twvf R2, R0, 256\n"
                    "\tcwvf 5242753\n\twvf R1, R0, 128\n"
                    "\twwvf\n\tnop\n\tend\n",
                    shorterFilledAt(4)},
        // Identical generated waves are one wave: one load serves both plays.
        ProgramCase{"TarvikIdenticalGeneratedWavesShareOneLoad", AwgDeviceType::RASKKA, 1,
                    "playWave(gauss(64, 32, 8));\nplayWave(gauss(64, 32, 8));", kOneWavePlayedTwice,
                    ""},
        // Both spellings of the same merge play one merged wave; another order is another.
        ProgramCase{"TarvikIdenticalMergesShareOneWave", AwgDeviceType::RASKKA, 1,
                    "wave a = ones(64);\nwave b = ones(32);\n"
                    "playWave(a, b);\nplayWave(1, a, 2, b);\nplayWave(b, a);",
                    "\tst R0, 68\n\tst R0, 69\n"
                    "\tcwvf 5226371\n"
                    "\taddiu R2, R0, 851969\n\taddi R1, R0, 0\n\tprf R2, R1, 256\n\twprf\n"
                    "\taddi R3, R0, 256\n\taddiu R3, R3, 851969\n\taddi R2, R0, 256\n"
                    "\tprf R3, R2, 256\n\twprf\n"
                    "\twvf R1, R0, 256\n\twvf R1, R0, 256\n\twvf R2, R0, 256\n"
                    "\twwvf\n\tnop\n\tend\n",
                    shorterFilledAt(3) + shorterFilledAt(5)},
        // A wave parameter plays nothing while the function is defined, and
        // the wave it is given at each call.
        ProgramCase{"TarvikPlayInAUserFunction", AwgDeviceType::RASKKA, 1,
                    "void f(wave x) {\n  playWave(x);\n}\nwave w = ones(64);\nf(w);\nf(w);",
                    kOneWavePlayedTwice, ""},
        // Loads stay in front of the loops; the plays inside use the loaded registers.
        ProgramCase{"TarvikPlayInARepeatLoop", AwgDeviceType::RASKKA, 1,
                    "wave w = ones(64);\nrepeat (3) {\n  playWave(w);\n}",
                    "\tst R0, 68\n\tst R0, 69\n"
                    "\tcwvf 5242753\n"
                    "\taddiu R1, R0, 851969\n\taddi R2, R0, 0\n\tprf R1, R2, 128\n\twprf\n"
                    "\taddi R1, R0, 3\n"
                    "loop0:\n\twvf R2, R0, 128\n\taddi R1, R1, -1\n\tbrgz R1, loop0\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""},
        ProgramCase{"TarvikPlaysInAndBehindARunTimeLoop", AwgDeviceType::RASKKA, 1,
                    "wave a = ones(64);\nwave b = ones(32);\nvar i = 2;\n"
                    "while (i) {\n  playWave(a);\n  i = i - 1;\n}\nplayWave(b);",
                    "\tst R0, 68\n\tst R0, 69\n"
                    "\tcwvf 5242753\n"
                    "\taddiu R1, R0, 851969\n\taddi R2, R0, 0\n\tprf R1, R2, 128\n\twprf\n"
                    "\taddi R1, R0, 128\n\taddiu R1, R1, 851969\n\taddi R3, R0, 128\n"
                    "\tprf R1, R3, 64\n\twprf\n"
                    "\taddi R1, R0, 2\n"
                    "while0:\n\tbrz R1, end2\n\twvf R2, R0, 128\n\taddi R1, R1, -1\n"
                    "\tbrz R0, while0\n"
                    "end2:\n\twvf R3, R0, 64\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""},
        // Device 0 of a group of two: the play on device 1 becomes a wait of
        // (64 + 3) / 4 cycles here.
        ProgramCase{"TarvikGroupWaitsForTheOtherDevice", AwgDeviceType::RASKKA, 2,
                    "wave a = ones(64);\nplayWave(3, a);\nplayWave(1, a);",
                    "\tst R0, 68\n\tst R0, 69\n"
                    "\tcwvf 5242753\n"
                    "\taddiu R1, R0, 851969\n\taddi R2, R0, 0\n\tprf R1, R2, 128\n\twprf\n"
                    "\taddi R1, R0, 16\n\tst R1, 30\n"
                    "\twvf R2, R0, 128\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""},
        // Single-slot cache: the loads at the start, the ready report before the first play.
        ProgramCase{"KelmdiSecondChannelPlay", AwgDeviceType::KELMDI, 1,
                    "wave a = gauss(64, 32, 8);\nwave b = ones(32);\n"
                    "playWave(a);\nplayWave(2, b);\nplayWave(a);",
                    "\tcwvf 5242816\n"
                    "\taddi R1, R0, 0\n\tprf R1, R0, 128\n\taddi R2, R0, 128\n"
                    "\tst R0, 146\n"
                    "\tcwvf 5242753\n\twvfe R1, 128\n"
                    "\tcwvf 5242689\n\twvfe R2, 64\n"
                    "\tcwvf 5242753\n\twvfe R1, 128\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""},
        // FIFO play mode: a load is at least one cache line.
        ProgramCase{"VantorLoadsAtTheStart", AwgDeviceType::VANTOR, 1,
                    "wave a = gauss(64, 32, 8);\nwave b = ones(32);\n"
                    "playWave(a);\nplayWave(b);\nplayWave(a);",
                    "\tcwvf 5242753\n"
                    "\taddi R1, R0, 0\n\tprf R1, R0, 4096\n\taddi R2, R0, 128\n"
                    "\tst R0, 146\n"
                    "\twvfe R1, 128\n\twvfe R2, 64\n\twvfe R1, 128\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""},
        // The trigger of a user function's parameter is checked at the call,
        // not while the function is defined.
        ProgramCase{"VantorDigitalTriggerFromAParameter", AwgDeviceType::VANTOR, 1,
                    "void f(const t) {\n  playWaveDigTrigger(t, ones(128));\n}\nf(1);",
                    "\taddi R1, R0, 3969\n\taddiu R1, R1, 66815\n\tcwvfr R1\n"
                    "\taddi R1, R0, 0\n\tprf R1, R0, 4096\n"
                    "\tst R0, 146\n"
                    "\twvfe R1, 256\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""},
        ProgramCase{"VantorExplicitPrefetch", AwgDeviceType::VANTOR, 1,
                    "wave a = gauss(64, 32, 8);\nprefetch(a);\nplayWave(a);",
                    "\tcwvf 5242753\n"
                    "\taddi R1, R0, 0\n\tprf R1, R0, 4096\n"
                    "\tst R0, 146\n"
                    "\taddi R2, R0, 0\n\tprf R2, R0, 4096\n"
                    "\twvfe R1, 128\n"
                    "\twwvf\n\tnop\n\tend\n",
                    ""}),
    [](const auto& info) { return std::string(info.param.label); });

struct PlayErrorCase {
  const char* label;
  const char* source;
  const char* message;
};

class PlayProgramErrors : public ::testing::TestWithParam<PlayErrorCase> {};

TEST_P(PlayProgramErrors, AreReportedAtTheLineOfThePlay) {
  const PlayErrorCase& c = GetParam();
  CompilerFixture fixture(AwgDeviceType::RASKKA);
  EXPECT_EQ(fixture.compiledListing(c.source), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "Compiler error while evaluating sequence");
  EXPECT_EQ(fixture.messages(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Plays, PlayProgramErrors,
    ::testing::Values(
        // A var names no wave: the argument is refused, the compilation goes on to its end.
        PlayErrorCase{"VarInPlaceOfAWave", "var x = 1;\nplayWave(x);",
                      "Compiler Error (line: 2): mixing of numbered and unnumbered channels [ "
                      "playWave(1,w1,w2) ] is not allowed\n"},
        PlayErrorCase{"UnknownWave", "wave w = ones(64);\nplayWave(\"nope\");",
                      "Compiler Error (line: 2): waveform 'nope' does not exist\n"},
        PlayErrorCase{"MoreWavesThanChannels", "wave w = ones(64);\nplayWave(w, w, w);",
                      "Compiler Error (line: 2): can't play channel 3, valid values for channel "
                      "are from 1 to 2\n"},
        PlayErrorCase{"PrefetchOnATarvikTarget", "wave w = ones(64);\nprefetch(w);",
                      "Compiler Error (line: 2): function 'prefetch' not supported on RASKKA "
                      "devices\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// Every wave the selected core plays is in the compiled wave table's used list.
TEST(PlanningStage, HandsBackTheUsedWavesWithTheChannelUse) {
  CompilerFixture fixture(AwgDeviceType::KELMDI);
  configureAsTheDriverDoes(fixture, AwgDeviceType::KELMDI);
  auto [instructions, ir] =
      fixture.compiler().compile("wave a = ones(64);\nplayWave(2, a);\nplayWave(2, a);");
  ASSERT_TRUE(ir);
  ASSERT_EQ(ir->usedWaveforms().size(), 1u);
  EXPECT_EQ(ir->usedWaveforms()[0]->signal.length, 64u);
  EXPECT_EQ(ir->usedWaveforms()[0]->waveIndex, 0);
  // Channel 2 is the one routed (bit 1 of the complement of the routing word).
  EXPECT_EQ(fixture.compiler().usedChannels & 0x3FFF, 0x2);
  EXPECT_FALSE(fixture.compiler().fourChannelMode);
}

TEST(PlanningStage, AFailedPlacementIsReportedAndTheCompilationFailsAtTheEnd) {
  CompilerFixture fixture(AwgDeviceType::KELMDI);
  configureAsTheDriverDoes(fixture, AwgDeviceType::KELMDI);
  EXPECT_EQ(fixture.compiledListing("playWave(zeros(200000));"), "<failed>\n");
  EXPECT_EQ(fixture.thrown, "Compiler error while assembling output file");
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 1): waveforms are not fitting into wave memory\n");
}

TEST(PlanningStage, WithoutFifoPlayModeNoAllocationSizesAreAssigned) {
  for (const bool fifo : {false, true}) {
    CompilerFixture fixture(AwgDeviceType::VANTOR);
    configureAsTheDriverDoes(fixture, AwgDeviceType::VANTOR);
    fixture.config.fifoPlayMode = fifo;
    auto [instructions, ir] = fixture.compiler().compile("playWave(ones(64));");
    ASSERT_EQ(ir->usedWaveforms().size(), 1u) << fixture.messages();
    EXPECT_EQ(ir->usedWaveforms()[0]->allocationSize != 0, fifo);
  }
}

TEST(PlanningStage, TheDebugPrintShowsTheGeneratedTree) {
  CompilerFixture fixture(AwgDeviceType::RASKKA);
  fixture.config.debugPrint = AWGCompilerConfig::PrintPlayLoadTree;
  ::testing::internal::CaptureStdout();
  fixture.compiledListing("playWave(ones(64));");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("Generated Tree:\n" + std::string(47, '-') + "\n", 0), 0u) << printed;
  EXPECT_GT(printed.size(), 64u);
}

TEST(PlanningStage, TheWavetableDumpIsTheCompactJsonOfTheTableBeforePlanning) {
  const std::string path = ::testing::TempDir() + "plays_wavetable_dump.json";
  std::remove(path.c_str());
  CompilerFixture fixture(AwgDeviceType::RASKKA);
  fixture.config.wavetableDumpPath = path;
  auto [instructions, ir] = fixture.compiler().compile("playWave(ones(64));");
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream dumped;
  dumped << in.rdbuf();
  EXPECT_EQ(dumped.str().find('\n'), std::string::npos);
  const std::string text = dumped.str();
  EXPECT_NE(text.find("\"wavetableManager\""), std::string::npos) << text;
  // Written before placement: no used-wave address appears yet.
  EXPECT_NE(text, boost::json::serialize(ir->toJson()));
  std::remove(path.c_str());
}

TEST(PlanningStage, TheSerialisationCheckPlansOnTheTableReadBack) {
  CompilerFixture plain(AwgDeviceType::RASKKA);
  const std::string expected = plain.compiledListing("playWave(ones(64));\nplayWave(ones(32));");

  CompilerFixture checked(AwgDeviceType::RASKKA);
  checked.config.serializationCheck = true;
  auto [instructions, ir] = checked.compiler().compile("playWave(ones(64));\nplayWave(ones(32));");
  ASSERT_TRUE(ir);
  EXPECT_EQ(checked.compiledListing("playWave(ones(64));\nplayWave(ones(32));"), expected);
  EXPECT_EQ(ir->usedWaveforms().size(), 2u);
}

// A wave renamed to a name an older wave has: the name means the renamed wave
// in the front table, and so in the plan and the compiled table.
TEST(PlanningStage, ARenamedWaveKeepsItsNameAgainstAnOlderWave) {
  for (const bool serialisationCheck : {false, true}) {
    CompilerFixture fixture(AwgDeviceType::RASKKA);
    fixture.config.serializationCheck = serialisationCheck;
    fixture.compiler();
    fixture.wavetable->newWaveform("w", Signal(std::size_t{32}, 0.25, 0, 1), "vect", {});
    const auto renamed =
        fixture.wavetable->newWaveform("fresh", Signal(std::size_t{96}, 0.5, 0, 1), "vect", {});
    fixture.wavetable->updateWave(renamed, "w");

    auto [instructions, ir] = fixture.compiler().compile("playWave(\"w\");");
    ASSERT_TRUE(ir) << fixture.messages();
    ASSERT_EQ(ir->usedWaveforms().size(), 1u) << "check " << serialisationCheck;
    EXPECT_EQ(ir->usedWaveforms()[0]->signal.length, 96u) << "check " << serialisationCheck;
    EXPECT_EQ(ir->getWaveformByName("w")->signal.length, 96u) << "check " << serialisationCheck;
  }
}

// The planner cannot find the entry of a play it planned: the compilation
// ends with the planner's text, and the report says why.
TEST(PlanningStage, AFailedFillingIsReportedWithItsCause) {
  CompilerFixture fixture(AwgDeviceType::RASKKA);
  const Compiler::ResultPtr body = fixture.evaluate("wave w = ones(64);\nplayWave(w);");
  ASSERT_TRUE(body && body->node) << fixture.thrown;
  Compiler& compiler = fixture.compiler();

  AsmList::Asm root = compiler.newPlaceholder(Node::LOAD);
  root.node->next = body->node;
  body->node->parent = root.node;
  // The program without the play's placeholder entry.
  AsmList program(root);
  program.append(compiler.asmCommands->end());
  auto ir = std::make_shared<WavetableIR>(*fixture.wavetable, fixture.constants, 0, 0, "",
                                          std::weak_ptr<CancelCallback>());

  try {
    compiler.runPrefetcher(ir, program, compiler.asmCommands, root, fixture.constants,
                           fixture.config);
    ADD_FAILURE() << "nothing thrown";
  } catch (const CompilerException& e) {
    EXPECT_STREQ(e.what(), "invalid identifier while placing the fetch and play commands");
  }
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 2): invalid identifier while placing the fetch and play "
            "commands\n");
}

}  // namespace
}  // namespace vexil::test
