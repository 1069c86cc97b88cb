// The keyword settings of one compile call resolved into a configuration: the
// fields each target gets, the waveform list, and that the default wave folder
// is only looked up when a setting needs it.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Exception.hpp"
#include "output/CompileRequest.hpp"

namespace vexil {
namespace {

TEST(CompileRequest, ConfigurationOfEachTarget) {
  struct Case {
    const char* devtype;
    const char* kwargs;
    std::int32_t type;
    SampleFormat format;
    std::uint32_t memoryOffset;
    bool singleSlot;
    std::uint64_t maxElfSize;
  };
  // Device names match in any case and with trailing digits, as 'raskka' and 'kelmdi8' show. The
  // two KELMFO rows show the sequencer keyword choosing the target: 'Sg' gives type 32 with
  // Monder16 and a single-slot cache, while 'qa' gives type 8 with the same fields as KELMTE4.
  const Case cases[] = {
      {"raskka", "{}", 1, SampleFormat::Tarvik, 0xD0000000, false, 0x10000000},
      {"VANTOR8", R"({"samplerate":2.0e9})", 2, SampleFormat::Monder16, 0x80000000, true,
       0x10000000},
      {"RASKTE", "{}", 4, SampleFormat::Tarvik, 0xD0000000, false, 0x10000000},
      {"KELMTE4", "{}", 8, SampleFormat::TarvikKelm, 0, false, 0x80000000},
      {"kelmdi8", "{}", 16, SampleFormat::Monder16, 0, true, 0x80000000},
      {"KELMFO", R"({"sequencer":"Sg"})", 32, SampleFormat::Monder16, 0, true, 0x80000000},
      {"KELMFO", R"({"sequencer":"qa"})", 8, SampleFormat::TarvikKelm, 0, false, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.devtype);
    // The arguments are the device type, the option text, the sequencer index and the keyword
    // settings as JSON.
    const CompileRequest request = makeCompileRequest(c.devtype, "", 3, c.kwargs);
    const AWGCompilerConfig& config = request.config;
    EXPECT_EQ(config.deviceType, c.type);
    EXPECT_EQ(config.sampleFormat, c.format);
    EXPECT_EQ(config.memoryOffset, c.memoryOffset);
    EXPECT_EQ(config.singleSlotCache, c.singleSlot);
    // FIFO play mode is set for type 2 alone, the VANTOR row.
    EXPECT_EQ(config.fifoPlayMode, c.type == 2);
    EXPECT_EQ(config.awgIndex, 3);
    EXPECT_EQ(config.deviceCount, 1);
    EXPECT_EQ(config.deviceIndex, 0);
    EXPECT_EQ(config.optMode, 0xFFu);
    EXPECT_EQ(config.maxUnrollIterations, 131072);
    EXPECT_EQ(request.maxElfSize, c.maxElfSize);
    EXPECT_EQ(request.outputName, "output");
    EXPECT_TRUE(request.waveforms.empty());
    // Without a samplerate keyword the rate stays NaN, and only the VANTOR row passes one.
    EXPECT_EQ(std::isnan(config.sampleRate), c.type != 2);
  }
}

// Option lines are split at line feeds, with the trailing empty line dropped, and upper-cased.
// 'ME' lifts the image limit from the 0x10000000 that VANTOR8 has without it to 0x80000000.
TEST(CompileRequest, VantorOptionMeRaisesTheImageLimitAndOptionsAreUpperCased) {
  const CompileRequest request =
      makeCompileRequest("vantor8", "me\npc\n", 0, R"({"samplerate":1.5e9})");
  EXPECT_EQ(request.maxElfSize, 0x80000000u);
  EXPECT_EQ(request.config.deviceOptions, (std::vector<std::string>{"ME", "PC"}));
  EXPECT_EQ(request.config.sampleRate, 1.5e9);
}

TEST(CompileRequest, WaveformListsJoinedToTheWaveFolder) {
  struct Case {
    const char* waveforms;
    const char* wavepath;
    std::vector<std::string> expected;
  };
  // A trailing slash on the folder is not doubled, and a name starting with a slash still lands
  // under the folder. Each empty entry yields the folder itself, so ';a;;' gives four entries. An
  // empty string yields none, and null yields the folder alone, even an explicit one that does not
  // exist.
  const Case cases[] = {
      {R"("a.csv;b.wave")", "/w", {"/w/a.csv", "/w/b.wave"}},
      {R"("a.csv;b.wave")", "/w/", {"/w/a.csv", "/w/b.wave"}},
      {R"("/abs.csv")", "/w", {"/w/abs.csv"}},
      {R"(";a;;")", "/w", {"/w", "/w/a", "/w", "/w"}},
      {R"("")", "/w", {}},
      {"null", "/does/not/exist", {"/does/not/exist"}},
  };
  for (const Case& c : cases) {
    const std::string kwargs = std::string(R"({"waveforms":)") + c.waveforms +
                               R"(,"wavepath":")" + c.wavepath + R"("})";
    EXPECT_EQ(makeCompileRequest("KELMDI4", "", 0, kwargs).waveforms, c.expected) << kwargs;
  }
}

// Stands for a user without a home folder: looking the default folder up fails.
std::string noHomeFolder() {
  throw Exception("Could not identify the user directory. Explicit definition of the paths is "
                  "needed.");
}

// The lookup runs only when waveforms is given without a wavepath. An explicit wavepath, or no
// waveforms key at all, never reaches it, so the throwing lookup surfaces only in the last call.
TEST(CompileRequest, DefaultWaveFolderIsLookedUpOnlyWhenNeeded) {
  for (const char* kwargs : {R"({"wavepath":"/w","waveforms":"a.csv"})",
                             R"({"wavepath":"/w","waveforms":null})", R"({"filename":"x"})",
                             "{}"}) {
    EXPECT_NO_THROW(makeCompileRequest("KELMDI4", "", 0, kwargs, noHomeFolder)) << kwargs;
  }
  EXPECT_THROW(makeCompileRequest("KELMDI4", "", 0, R"({"waveforms":"a.csv"})", noHomeFolder),
               Exception);
}

TEST(CompileRequest, DefaultWaveFolderOnlyWhenItExists) {
  // With null waveforms, the default folder is listed only if it exists on disk, while a named
  // file is joined to it either way.
  const auto missing = [] { return std::string("/nonexistent/vesl/waves"); };
  EXPECT_TRUE(makeCompileRequest("KELMDI4", "", 0, R"({"waveforms":null})", missing)
                  .waveforms.empty());
  const auto existing = [] { return std::string("/"); };
  EXPECT_EQ(makeCompileRequest("KELMDI4", "", 0, R"({"waveforms":null})", existing).waveforms,
            std::vector<std::string>{"/"});
  EXPECT_EQ(makeCompileRequest("KELMDI4", "", 0, R"({"waveforms":"x.csv"})", missing).waveforms,
            std::vector<std::string>{"/nonexistent/vesl/waves/x.csv"});
}

// 2147483647 is the largest index accepted; one past it and the all-ones 64-bit value are refused.
TEST(CompileRequest, IndexBeyondThirtyOneBitsIsRefusedNamingIndex) {
  EXPECT_EQ(makeCompileRequest("KELMDI4", "", 2147483647, "{}").config.awgIndex, 2147483647);
  for (const std::uint64_t index : {std::uint64_t{2147483648u}, ~std::uint64_t{0}}) {
    try {
      makeCompileRequest("KELMDI4", "", index, "{}");
      FAIL() << index;
    } catch (const Exception& error) {
      EXPECT_EQ(error.code().value(), 0x801F);
      EXPECT_STREQ(error.what(), "'index' must be between 0 and 2147483647.");
    }
  }
}

TEST(CompileRequest, SampleRateMustBePositiveAndFitSinglePrecision) {
  // The smallest positive double and exactly 3.4e38 are both accepted.
  for (const char* rate : {"5e-324", "2.4e9", "3.4e38"}) {
    const std::string kwargs = std::string(R"({"samplerate":)") + rate + "}";
    EXPECT_NO_THROW(makeCompileRequest("VANTOR8", "", 0, kwargs)) << rate;
  }
  // 1e999 is how a JSON text can carry an infinity.
  for (const char* rate : {"0.0", "-0.0", "-2.4e9", "3.41e38", "1e300", "1e999", "-1e999"}) {
    // Zero of either sign, negatives, values past 3.4e38 and infinities all give the same message.
    const std::string kwargs = std::string(R"({"samplerate":)") + rate + "}";
    try {
      makeCompileRequest("VANTOR8", "", 0, kwargs);
      FAIL() << rate;
    } catch (const Exception& error) {
      EXPECT_STREQ(error.what(), "'samplerate' must be greater than 0 and at most 3.4e+38.")
          << rate;
    }
  }
}

TEST(CompileRequest, RefusalsCarryTheInvalidArgumentCode) {
  try {
    // A JSON array is well formed but not an object, so it is refused too.
    makeCompileRequest("KELMDI4", "", 0, "[]");
    FAIL();
  } catch (const Exception& error) {
    EXPECT_EQ(error.code().value(), 0x801F);
    EXPECT_STREQ(error.what(), "Sequencer keyword arguments must be a valid JSON object.");
  }
}

}  // namespace
}  // namespace vexil
