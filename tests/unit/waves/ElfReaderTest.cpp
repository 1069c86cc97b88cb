// The reader against images of our own ELF layout engine, and against every
// kind of damage a cache file on disk may suffer: the reader must end in an
// ElfException, never read outside the file.

#include "waves/ElfReader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../foundation/TempFolder.hpp"
#include "foundation/ElfImage.hpp"

namespace vexil {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct NamedSection {
  std::string name;
  Bytes bytes;
  std::uint32_t address = 0;
};

// Builds a relocatable-free ET_DYN image in memory, each section PROGBITS with 4-byte alignment,
// and returns the saved bytes; a failed save is recorded as a test failure but whatever was
// written is still returned.
std::string imageBytes(const std::vector<NamedSection>& sections) {
  elf::ElfImage image(elf::ET_DYN);
  for (const auto& [name, bytes, address] : sections) {
    elf::Section section;
    section.name = name;
    section.type = elf::SHT_PROGBITS;
    section.alignment = 4;
    section.address = address;
    section.bytes.assign(bytes.begin(), bytes.end());
    image.addSection(std::move(section));
  }
  std::ostringstream out;
  EXPECT_TRUE(image.save(out));
  return out.str();
}

// Each word becomes four bytes, lowest first, so 0x01020304 gives 04 03 02 01.
Bytes littleEndianWords(std::initializer_list<std::uint32_t> words) {
  Bytes bytes;
  for (std::uint32_t word : words)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
  return bytes;
}

// Overwrites four existing bytes little-endian; operator[] does not grow the string, so offset + 3
// must already lie inside it.
void putWord(std::string& image, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(value >> (8 * i));
}

class ElfReaderTest : public ::testing::Test {
 protected:
  std::string write(const std::string& contents, const std::string& name = "file.elf") {
    const std::string path = (folder_.path() / name).string();
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  // The constructor alone is expected to validate the file, so "no error" means the image was
  // accepted.
  std::string errorOf(const std::string& path) {
    try {
      ElfReader reader(path);
    } catch (const ElfException& e) {
      return e.what();
    }
    return "no error";
  }

  testing_support::TempFolder folder_;
};

TEST(ElfExceptionTest, TextCarriesThePrefix) {
  EXPECT_STREQ(ElfException().what(), "ELF Exception");
  EXPECT_STREQ(ElfException("bad").what(), "ELF Exception: bad");
}

// The magic is split as "\x7f" "EL" because a hex escape would otherwise swallow the following E;
// sizes are given so the empty case reads zero bytes.
TEST_F(ElfReaderTest, OnlyFilesBeginningWithTheMagicAreElf) {
  const struct {
    const char* contents;
    std::size_t size;
    bool elf;
  } cases[] = {
      {"", 0, false},           {"plain text\n", 11, false}, {"\x7f" "EL", 3, false},
      {"\x7f" "ELF", 4, true},  {"\x7f" "elf....", 7, false},
  };
  for (const auto& c : cases) {
    const std::string path = write(std::string(c.contents, c.size));
    EXPECT_EQ(ElfReader::isElfFile(path), c.elf) << c.contents;
  }
  // A missing path and a directory both answer false rather than throwing.
  EXPECT_FALSE(ElfReader::isElfFile((folder_.path() / "missing").string()));
  EXPECT_FALSE(ElfReader::isElfFile(folder_.path().string()));

  const std::string text = write("plain text\n");
  EXPECT_EQ(errorOf(text), "ELF Exception: '" + text + "' is not a valid ELF file");
}

TEST_F(ElfReaderTest, SectionsByNameAndTheirValues) {
  // Thirteen bytes: three whole words plus one spare byte, which getData<std::int32_t> leaves out.
  Bytes thirteen = littleEndianWords({0x01020304, 0xFFFFFFFF, 7});
  thirteen.push_back(0xAA);
  const std::string path = write(imageBytes({
      {".odd", thirteen},
      {".twice", {1}},
      {".twice", {2}},
  }));
  ElfReader reader(path);
  EXPECT_EQ(reader.getData<std::int32_t>(".odd"), (std::vector<std::int32_t>{0x01020304, -1, 7}));
  // The same 13 bytes hold one whole 8-byte double, built from the first two words low word first:
  // 0xFFFFFFFF01020304.
  const std::vector<double> asDouble = reader.getData<double>(".odd");
  ASSERT_EQ(asDouble.size(), 1u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(asDouble[0]), 0xFFFFFFFF01020304ull);
  // With two sections of one name, getSection gives the first one.
  EXPECT_EQ(reader.getSection(".twice").bytes[0], 1);
  try {
    reader.getSection(".none");
    FAIL() << "missing section found";
  } catch (const ElfException& e) {
    EXPECT_STREQ(e.what(), "ELF Exception: section '.none' not found");
  }
}

TEST_F(ElfReaderTest, CodeWaveformAndLineMapGetters) {
  // Expected results: getCode takes the later .text at 0x40, getWaveform reads .wf_a as
  // little-endian 16-bit values and drops its odd fifth byte, and the line map holds one triple
  // from the seven words.
  const std::string path = write(imageBytes({
      {".text", littleEndianWords({9}), 0x100},
      {".wf_a", {0x34, 0x12, 0x78, 0x56, 0xFF}, 0x2000},
      {".w", {1, 0}},
      {".wf_b", {1, 0}},
      {".wfx", {2, 0}},
      {".text", littleEndianWords({5, 6}), 0x40},
      {".linenr", littleEndianWords({0x40, 1, 2, 3, 0x44, 4, 5})},
  }));
  ElfReader reader(path);
  EXPECT_EQ(reader.getCode(), std::make_pair(0x40u, std::vector<std::uint32_t>{5, 6}));
  EXPECT_EQ(reader.getWaveform(),
            std::make_pair(0x2000u, std::vector<std::uint16_t>{0x1234, 0x5678}));
  using Triple = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  EXPECT_EQ(reader.getLineMap(), std::vector<Triple>{Triple(1, 2, 3)});

  // With no sections, code and waveform come back empty at address 0, while the line map throws.
  ElfReader bare(write(imageBytes({}), "bare.elf"));
  EXPECT_EQ(bare.getCode(), std::make_pair(0u, std::vector<std::uint32_t>{}));
  EXPECT_EQ(bare.getWaveform(), std::make_pair(0u, std::vector<std::uint16_t>{}));
  EXPECT_THROW(bare.getLineMap(), ElfException);
}

// Byte 4 is the ELF class (2 means 64-bit) and byte 5 the data encoding (2 means big-endian); both
// must be refused with the same message, trailing newline included.
TEST_F(ElfReaderTest, OtherClassesAndByteOrdersAreUnsupported) {
  const std::string unsupported = "ELF Exception: Unsupported binary file format\n";
  std::string image = imageBytes({{".a", {1}}});
  std::string elf64 = image;
  elf64[4] = 2;
  EXPECT_EQ(errorOf(write(elf64, "64.elf")), unsupported);
  std::string bigEndian = image;
  bigEndian[5] = 2;
  EXPECT_EQ(errorOf(write(bigEndian, "be.elf")), unsupported);
}

TEST_F(ElfReaderTest, EveryTruncationIsAnError) {
  const std::string image = imageBytes({{".a", {1, 2, 3}}, {".b", littleEndianWords({4})}});
  // Starting at 4 keeps the magic whole, so each prefix up to one byte short of the full image
  // reaches the structural checks.
  for (std::size_t size = 4; size < image.size(); ++size) {
    EXPECT_NE(errorOf(write(image.substr(0, size))), "no error") << "size " << size;
  }
}

TEST_F(ElfReaderTest, LyingHeaderFieldsAreErrors) {
  const std::string image = imageBytes({{".a", {1, 2, 3}}});
  // Bytes 32 to 35 of a 32-bit ELF header hold the little-endian offset of the section header
  // table.
  const std::uint32_t table = static_cast<std::uint8_t>(image[32]) |
                              static_cast<std::uint8_t>(image[33]) << 8 |
                              static_cast<std::uint8_t>(image[34]) << 16 |
                              static_cast<std::uint32_t>(static_cast<std::uint8_t>(image[35])) << 24;
  // Section headers are 40 bytes each; within one, offset 0 is the name index, 16 the file offset
  // and 20 the size, while header bytes 46, 48 and 50 hold entry size, entry count and name table
  // index.
  const std::size_t sectionA = table + 2 * 40;  // null, ".shstrtab", ".a"
  const struct {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    bool halfWord;
  } cases[] = {
      {"table beyond the end", 32, 0xFFFFFFF0, false},
      {"entry size too small", 46, 20, true},
      {"too many sections", 48, 0xFFFF, true},
      {"name table index out of range", 50, 7, true},
      {"section data beyond the end", sectionA + 16, 0xFFFFFFFF, false},
      {"section size beyond the end", sectionA + 20, 0x7FFFFFFF, false},
      {"name beyond the name table", sectionA, 0x1000, false},
  };
  for (const auto& c : cases) {
    std::string damaged = image;
    // Half-word fields get only their two low bytes, low byte first.
    if (c.halfWord) {
      damaged[c.offset] = static_cast<char>(c.value);
      damaged[c.offset + 1] = static_cast<char>(c.value >> 8);
    } else {
      putWord(damaged, c.offset, c.value);
    }
    EXPECT_EQ(errorOf(write(damaged)), "ELF Exception: Unsupported binary file format\n") << c.what;
  }
}

// Each byte in turn is inverted; the test passes as long as only ElfException leaves the reader,
// whether or not the damaged image still loads.
TEST_F(ElfReaderTest, NoSingleDamagedByteEscapesTheChecks) {
  const std::string image = imageBytes({{".a", {1, 2, 3}}, {".wf_b", {4, 5}}});
  for (std::size_t at = 0; at < image.size(); ++at) {
    std::string damaged = image;
    damaged[at] = static_cast<char>(~damaged[at]);
    const std::string path = write(damaged);
    try {
      ElfReader reader(path);
      for (const auto& section : reader.sections()) reader.getData<std::int32_t>(section.name);
      reader.getWaveform();
    } catch (const ElfException&) {
    }
  }
}

}  // namespace
}  // namespace vexil
