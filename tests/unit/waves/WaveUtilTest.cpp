/*
 * Tests the word conversions in util::wave: a double sample and its marker bits are encoded into a
 * 16-bit device word in three layouts, words are decoded back, and a file is digested and printed
 * as hex text. A parameterised suite passes each WordCase through encodeIn, which picks the
 * encoder from the form string. The decoder tests check single words, then run a round trip over
 * all 65536 two-marker words. The hash tests write temporary files and remove them afterwards.
 */
#include "waves/WaveUtil.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vexil {
namespace {

using namespace util::wave;

// One encoder expectation: the form picks the word layout, value and marker go in, and word is the
// exact 16-bit result required.
struct WordCase {
  const char* form;
  double value;
  uint32_t marker;
  uint16_t word;
};

// Maps a form to its encoder: "2m" and "1m" pick the two marker layouts, and any other form, such
// as "16", falls through to the 16-bit encoder, which takes no marker.
uint16_t encodeIn(const std::string& form, double value, uint32_t marker) {
  if (form == "2m") return double2awg(value, marker);
  if (form == "1m") return double2awg1m(value, marker);
  return double2awg16(value);
}

class WordFormTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordFormTest, EncodesTheExpectedWord) {
  const auto& c = GetParam();
  EXPECT_EQ(encodeIn(c.form, c.value, c.marker), c.word)
      << c.form << " value " << c.value << " marker " << c.marker;
}

// Worked from the cases: in "2m", 1.0 scales to 8191 and shifts left two bits to 0x7FFC, and
// marker 7 keeps only its low two bits; in "1m", -1.0 gives -16383, shifted left one bit to
// 0x8002, and marker bit 1 makes 0x8003; values beyond ±1 clamp to full scale.
INSTANTIATE_TEST_SUITE_P(AllForms, WordFormTest,
                         ::testing::Values(
                             // 14-bit sample with two marker bits
                             WordCase{"2m", 1.0, 0, 0x7FFC}, WordCase{"2m", 1.0, 3, 0x7FFF},
                             WordCase{"2m", -1.0, 0, 0x8004}, WordCase{"2m", 0.5, 0, 0x4000},
                             WordCase{"2m", 2.0, 0, 0x7FFC}, WordCase{"2m", -3.0, 0, 0x8004},
                             WordCase{"2m", 0.0, 7, 0x0003}, WordCase{"2m", 0.0, 0, 0x0000},
                             // halves away from zero: 1.5 / 8191 scaled back is 1.5, -1.5 gives -2
                             WordCase{"2m", 1.5 / 8191, 0, 0x0008},
                             WordCase{"2m", -1.5 / 8191, 0, 0xFFF8},
                             // 15-bit sample with one marker bit
                             WordCase{"1m", 1.0, 1, 0x7FFF}, WordCase{"1m", -1.0, 1, 0x8003},
                             WordCase{"1m", 0.5, 1, 0x4001}, WordCase{"1m", 0.0, 2, 0x0000},
                             // 16-bit sample
                             WordCase{"16", 1.0, 0, 0x7FFF}, WordCase{"16", -1.0, 0, 0x8001},
                             WordCase{"16", 0.5, 0, 0x4000}, WordCase{"16", 5.0, 0, 0x7FFF},
                             // a NaN sample encodes as 0
                             WordCase{"16", std::nan(""), 0, 0x0000},
                             WordCase{"2m", std::nan(""), 2, 0x0002}));

// The marker bits are cleared, the word is read as signed 16-bit and divided by 32767, so 0x7FFF
// and 0x7FFC decode alike; awg2double16 drops two low bits of a wider word, so 0x1FFFC becomes
// 32767 and decodes to 1.0.
TEST(WordDecoderTest, ReadsSamplesAndMarkersBack) {
  EXPECT_DOUBLE_EQ(awg2double(0x7FFC), 32764.0 / 32767.0);
  EXPECT_DOUBLE_EQ(awg2double(0x7FFF), 32764.0 / 32767.0);
  EXPECT_DOUBLE_EQ(awg2double(0x8000), -32768.0 / 32767.0);
  EXPECT_EQ(awg2marker(0x7FFF), 3);
  EXPECT_EQ(awg2marker(0x0001), 1);
  EXPECT_DOUBLE_EQ(awg2double16(0x1FFFC), 1.0);
  EXPECT_DOUBLE_EQ(awg2double16(0x20000), -32768.0 / 32767.0);
  EXPECT_DOUBLE_EQ(awg2double16(0x00007), 1.0 / 32767.0);
}

TEST(WordDecoderTest, EveryTwoMarkerWordSurvivesARoundTrip) {
  // The int16 cast turns the high bit into the sign before the division by 4, so negative samples
  // come out right.
  for (uint32_t word = 0; word <= 0xFFFF; ++word) {
    // Decoding divides by 32767, so re-encoding needs the 14-bit scale back.
    const int16_t sample = static_cast<int16_t>(word & 0xFFFC) / 4;
    if (sample == -8192) continue;  // beyond the encoder's symmetric range
    EXPECT_EQ(double2awg(sample / 8191.0, awg2marker(static_cast<uint16_t>(word))), word);
  }
}

TEST(HashTest, TextFormIsEightLowerCaseDigitsPerWord) {
  EXPECT_EQ(hash2str({255}), "000000ff");
  EXPECT_EQ(hash2str({}), "");
  EXPECT_EQ(hash2str({0xDEADBEEF, 1}), "deadbeef00000001");
}

TEST(HashTest, DigestsFileBytesAsFiveWords) {
  const auto dir = std::filesystem::temp_directory_path();
  const auto path = (dir / "vesl_waves_sha1_abc.txt").string();
  { std::ofstream(path, std::ios::binary) << "abc"; }
  EXPECT_EQ(hash2str(hash(path)), "a9993e364706816aba3e25717850c26c9cd0d89d");

  // More than one 1024-byte block, ending in a short block.
  const auto longPath = (dir / "vesl_waves_sha1_long.txt").string();
  { std::ofstream(longPath, std::ios::binary) << std::string(1000000, 'a'); }
  EXPECT_EQ(hash2str(sha1(longPath)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  // EXPECT failures do not end the test, so both files are still removed after a mismatch.
  std::filesystem::remove(path);
  std::filesystem::remove(longPath);
}

TEST(HashTest, UnreadableFileHashesAsEmptyInput) {
  // A path that cannot be opened must still produce a digest, with no exception.
  EXPECT_EQ(hash2str(hash("/nonexistent/vesl/file")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
}  // namespace vexil
