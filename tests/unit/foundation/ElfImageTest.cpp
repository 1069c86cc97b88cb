// The layout rules of the ELF32 image, read back field by field: where the
// header, segments, sections and the section table land, and the layouts that
// do not fit 32-bit offsets.

#include "foundation/ElfImage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace vexil::elf {
namespace {

// Saves the image and requires the save to succeed; the bytes are what the other checks read.
std::string save(const ElfImage& image) {
  std::ostringstream out;
  EXPECT_TRUE(image.save(out));
  return out.str();
}

// Little-endian read, built from the highest byte down; at() throws if the output is too short,
// instead of reading past it.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes.at(at + i));
  return value;
}
std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                    static_cast<std::uint8_t>(bytes.at(at + 1)) << 8);
}

// Fields of section header `index`.
struct Header {
  // Only the ELF32 section header fields the tests check; link, info and entry size are skipped.
  std::uint32_t name, type, flags, address, offset, size, alignment;
};
Header sectionHeader(const std::string& bytes, std::size_t index) {
  // The section table's offset is the header field at byte 32, and each ELF32 entry is 40 bytes;
  // alignment sits at +32, past link and info.
  const std::size_t at = u32(bytes, 32) + 40 * index;
  return {u32(bytes, at),      u32(bytes, at + 4),  u32(bytes, at + 8), u32(bytes, at + 12),
          u32(bytes, at + 16), u32(bytes, at + 20), u32(bytes, at + 32)};
}

Section data(const char* name, std::size_t size, std::uint32_t alignment) {
  Section section;
  section.name = name;
  section.type = SHT_PROGBITS;
  section.alignment = alignment;
  section.bytes.assign(size, 0xAB);
  return section;
}

TEST(ElfImageTest, HeaderAndNameTable) {
  ElfImage image(ET_EXEC);
  image.setMachine(7);
  image.setOsAbi(3);
  image.setEntry(0x1234);
  image.addSection(data(".a", 3, 1));
  const std::string bytes = save(image);
  // The ELF magic, then 32-bit class, little-endian data and version 1; byte 7 is the OS ABI set
  // above.
  EXPECT_EQ(bytes.substr(0, 7), std::string("\x7f" "ELF\x01\x01\x01"));
  EXPECT_EQ(bytes[7], 3);
  EXPECT_EQ(u16(bytes, 16), ET_EXEC);
  EXPECT_EQ(u16(bytes, 18), 7);
  EXPECT_EQ(u32(bytes, 24), 0x1234u);
  EXPECT_EQ(u32(bytes, 28), 0u);  // no segments, no program-header table
  // The null section plus the name table plus ".a"; the name table is index 1, as the next check
  // expects.
  EXPECT_EQ(u16(bytes, 48), 3);   // null, ".shstrtab", ".a"
  EXPECT_EQ(u16(bytes, 50), 1);
  const Header names = sectionHeader(bytes, 1);
  EXPECT_EQ(bytes.substr(names.offset, names.size), std::string("\0.shstrtab\0.a\0", 14));
  // ".a" starts at 11: one null byte, then nine bytes of ".shstrtab" and its null.
  EXPECT_EQ(sectionHeader(bytes, 2).name, 11u);
  EXPECT_EQ(u32(bytes, 32) % 4, 0u);
  // The section table comes last in the file: the size is its offset plus three 40-byte entries.
  EXPECT_EQ(bytes.size(), u32(bytes, 32) + 3 * 40);
}

TEST(ElfImageTest, SectionsAreAlignedAndSegmentsCongruentToTheirAddress) {
  ElfImage image(ET_EXEC);
  // Sections aligned to 8 and 16 in a segment that asks for only 4 and starts at an address of 4
  // modulo 16.
  const std::size_t first = image.addSection(data(".wf_a", 6, 8));
  const std::size_t second = image.addSection(data(".wf_b", 4, 16));
  Segment segment;
  segment.virtualAddress = 0x1004;
  segment.alignment = 4;
  const std::size_t slot = image.addSegment(segment);
  image.attachSection(slot, first);
  image.attachSection(slot, second);
  // Not attached to any segment: it is laid out after the segment, aligned in the file to its own
  // 4.
  const std::size_t loose = image.addSection(data(".loose", 2, 4));

  const std::string bytes = save(image);
  const Header a = sectionHeader(bytes, first);
  const Header b = sectionHeader(bytes, second);
  // The segment takes the largest alignment of its sections.
  EXPECT_EQ(a.offset % 16, 0x1004u % 16);
  EXPECT_EQ(a.address, 0x1004u);
  // ".wf_b" comes 16 bytes after ".wf_a" in both address and offset: the 6 bytes of ".wf_a" round
  // up to 16 from the segment start, so the file size is 16 + 4 = 20.
  EXPECT_EQ(b.address, 0x1004u + 16);
  EXPECT_EQ(b.offset, a.offset + 16);
  EXPECT_EQ(sectionHeader(bytes, loose).offset % 4, 0u);
  EXPECT_GT(sectionHeader(bytes, loose).offset, b.offset);

  const std::size_t program = u32(bytes, 28);
  // The program header table follows the 52-byte ELF32 header directly; the offset is at +4 and
  // the alignment at +28.
  EXPECT_EQ(program, 52u);
  EXPECT_EQ(u32(bytes, program + 4), a.offset);
  EXPECT_EQ(u32(bytes, program + 16), 20u);  // file size up to the end of ".wf_b"
  EXPECT_EQ(u32(bytes, program + 28), 16u);
}

TEST(ElfImageTest, LayoutsBeyondThirtyTwoBitsAreNotWritten) {
  ElfImage image(ET_EXEC);
  Section huge;
  huge.name = ".huge";
  huge.type = SHT_NOBITS;
  // Each NOBITS section takes no file room but 0xFFFFFFF0 bytes of memory, so the two in one
  // segment exceed a 32-bit size, and save reports failure.
  huge.nobitsSize = 0xFFFFFFF0;
  const std::size_t first = image.addSection(huge);
  const std::size_t second = image.addSection(huge);
  const std::size_t slot = image.addSegment(Segment{});
  image.attachSection(slot, first);
  image.attachSection(slot, second);
  std::ostringstream out;
  EXPECT_FALSE(image.save(out));

  std::ostringstream broken;
  // A stream already in a failed state makes even an empty image fail to save.
  broken.setstate(std::ios::badbit);
  EXPECT_FALSE(ElfImage(ET_DYN).save(broken));
}

}  // namespace
}  // namespace vexil::elf
