// Programs of indexed, special and wave-table plays, from source text to the
// final instructions: the offset register set before an indexed play, silent
// and held plays, the DIO table and the DIO-selected play.

#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.hpp"

namespace vexil::test {
namespace {

struct ListingCase {
  const char* label;
  AwgDeviceType target;
  const char* source;
  const char* listing;
  std::string messages;
};

class IndexedPlayPrograms : public ::testing::TestWithParam<ListingCase> {};

TEST_P(IndexedPlayPrograms, CompileToTheirInstructions) {
  const ListingCase& c = GetParam();
  CompilerFixture fixture(c.target);
  fixture.config.singleSlotCache =
      c.target == AwgDeviceType::VANTOR || c.target == AwgDeviceType::KELMDI;
  if (c.target == AwgDeviceType::VANTOR) fixture.config.sampleRate = 2e9;
  EXPECT_EQ(fixture.compiledListing(c.source), c.listing) << fixture.thrown;
  EXPECT_EQ(fixture.messages(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, IndexedPlayPrograms,
    ::testing::Values(
        // The whole wave is loaded; the offset set into a register moves the
        // play's start inside it, and 32 samples (64 bytes) play.
        ListingCase{"CompileTimeOffset", AwgDeviceType::RASKKA,
                    "wave w = ones(128);\nplayWaveIndexed(w, 80, 32);",
                    "\tst R0, 68\n\tst R0, 69\n\tcwvf 5242753\n"
                    "\taddi R1, R0, 4096\n\taddi R2, R0, 0\n\tprf R1, R2, 256\n\twprf\n"
                    "\taddi R1, R0, 80\n\taddi R3, R1, 0\n\tssl R3, R3\n\taddr R3, R2\n"
                    "\twvf R3, R0, 64\n\twwvf\n\tnop\n\tend\n",
                    ""},
        ListingCase{"RunTimeOffset", AwgDeviceType::RASKKA,
                    "wave w = ones(128);\nvar k = 16;\nplayWaveIndexed(w, k, 32);",
                    "\tst R0, 68\n\tst R0, 69\n\tcwvf 5242753\n"
                    "\taddi R1, R0, 4096\n\taddi R2, R0, 0\n\tprf R1, R2, 256\n\twprf\n"
                    "\taddi R1, R0, 16\n\taddi R3, R1, 0\n\tssl R3, R3\n\taddr R3, R2\n"
                    "\twvf R3, R0, 64\n\twwvf\n\tnop\n\tend\n",
                    ""},
        // Silence and a held sample are plays without a wave.
        ListingCase{"ZeroAndHold", AwgDeviceType::KELMDI, "playZero(40);\nplayHold(64);",
                    "\tcwvf 5242816\n\tst R0, 146\n\twvfs 0, R0, 48\n\twvfs 1, R0, 64\n"
                    "\twwvf\n\tnop\n\tend\n",
                    "Warning (line: 1): play length 40 is not aligned to 16 samples and will be "
                    "extended to 48 samples\n"},
        // The DIO table entry 3 gets the wave's configuration word (1027 =
        // 0x400 + 3), its address (3) and its size (2051 = 0x800 + 3); the
        // DIO-selected play is the code 1024.
        ListingCase{"DioTable", AwgDeviceType::VANTOR,
                    "wave w = ones(64);\nsetWaveDIO(3, w);\nplayWaveDIO();",
                    "\tcwvf 5242816\n\taddi R1, R0, 0\n\tprf R1, R0, 128\n\tst R0, 146\n"
                    "\taddi R3, R0, 3969\n\taddiu R3, R3, 1279\n"
                    "\taddi R2, R0, 1027\n\tst R2, 98\n\tst R3, 99\n"
                    "\taddi R2, R0, 3\n\tst R2, 98\n\tst R1, 99\n"
                    "\taddi R3, R0, 128\n\taddi R2, R0, 2051\n\tst R2, 98\n\tst R3, 99\n"
                    "\twvfet R0, 1024\n\twwvf\n\tnop\n\tend\n",
                    ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vexil::test
