// What the Python tests cannot see: failures of the writer and the exact
// header bytes. The layout itself is read back there with independent readers.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/DeviceConstants.hpp"
#include "output/ElfWriter.hpp"
#include "waves/Waveform.hpp"

namespace vexil {
namespace {

std::string imageOf(ElfWriter& writer) {
  std::ostringstream out;
  EXPECT_TRUE(writer.writeFile(out));
  return out.str();
}

std::uint32_t wordAt(const std::string& image, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<std::uint8_t>(image.at(offset + static_cast<std::size_t>(i)));
  return value;
}

TEST(ElfWriter, HeaderOfANewImage) {
  ElfWriter writer(elf::ET_DYN);
  const std::string image = imageOf(writer);
  ASSERT_GE(image.size(), 52u);
  EXPECT_EQ(image.substr(0, 8), std::string("\x7f"
                                            "ELF\x01\x01\x01\x00",
                                            8));
  EXPECT_EQ(image[16], 3);           // ET_DYN
  EXPECT_EQ(image[18], 0);           // EM_NONE
  EXPECT_EQ(wordAt(image, 24), 0u);  // entry
  EXPECT_EQ(wordAt(image, 28), 0u);  // no program headers
  // The section-header table ends the file: two headers of 40 bytes.
  EXPECT_EQ(wordAt(image, 32) % 4, 0u);
  EXPECT_EQ(wordAt(image, 32) + 80, image.size());
}

TEST(ElfWriter, PrepareHeaderChangesTheFileType) {
  ElfWriter writer(elf::ET_DYN);
  writer.prepareHeader(elf::ET_EXEC);
  EXPECT_EQ(imageOf(writer)[16], 2);
}

TEST(ElfWriter, WritingTwiceWritesTheSameImage) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0x400);
  writer.addCode({1, 2, 3});
  const std::string name = "x";
  writer.addData(name.data(), name.size(), ".filename");
  const std::string first = imageOf(writer);
  EXPECT_EQ(imageOf(writer), first);
  EXPECT_EQ(wordAt(first, 24), 0x400u);
}

TEST(ElfWriter, ImageInMemoryEqualsTheStreamedImage) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0x400);
  writer.addCode({0x40000000, 0xFE000000, 0});
  const std::string text = "var x = 1;\n";
  writer.addData(text.data(), text.size(), ".c");
  const std::string streamed = imageOf(writer);
  std::string image = "left over";
  ASSERT_TRUE(writer.writeImage(image));
  EXPECT_EQ(image, streamed);
}

// Waveform samples are encoded when the image is written: through a block into
// a stream, or in place into an image in memory. Both give the words of the
// samples, and reserve-only samples give zeros.
TEST(ElfWriter, WaveformSamplesAreEncodedAlikeIntoAStreamAndIntoMemory) {
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::RASKTE);
  auto wave = [&](const std::string& name, Signal signal, std::uint32_t address) {
    return std::make_shared<WaveformIR>(std::make_shared<const Waveform>(
        name, Waveform::Type::Gen, "", nullptr, true, address, "f", 0, 0, 16, 0, constants,
        std::move(signal)));
  };
  const auto played = wave("a", Signal({0.5, -0.5, 1.0, 0.25}, {1, 2, 3, 0}, {3}), 0x1040);
  const auto reserved = wave("b", Signal(Signal::ReserveOnly{}, 8, {0}), 0x2000);
  ElfWriter writer(elf::ET_EXEC);
  EXPECT_EQ(writer.addWaveform(played, SampleFormat::Tarvik, false, 64), 8u);
  EXPECT_EQ(writer.addWaveform(reserved, SampleFormat::Tarvik, false, 0), 16u);
  writer.addCode({0});
  const std::string streamed = imageOf(writer);
  std::string image;
  ASSERT_TRUE(writer.writeImage(image));
  EXPECT_EQ(image, streamed);
  const std::string words("\x01\x40\x02\xC0\xFF\x7F\x00\x20", 8);
  EXPECT_NE(image.find(words + std::string(16, '\0')), std::string::npos);
}

TEST(ElfWriter, EntryKeepsTheLow32BitsOfTheOffset) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0x1'2345'6789ull);
  EXPECT_EQ(wordAt(imageOf(writer), 24), 0x23456789u);
}

TEST(ElfWriter, FailedStreamOrPathIsReportedNotThrown) {
  ElfWriter writer(elf::ET_EXEC);
  writer.addCode({0});
  std::ostringstream broken;
  broken.setstate(std::ios::failbit);
  EXPECT_FALSE(writer.writeFile(broken));
  EXPECT_FALSE(writer.writeFile(std::string("/nonexistent-folder/image.elf")));
}

}  // namespace
}  // namespace vexil
