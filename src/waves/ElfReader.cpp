/*
 * Loads a whole ELF32 little-endian file into memory and turns its section table into named
 * sections whose bytes are views into that copy. The constructor checks the magic on disk first,
 * then reads the file and parses the header; every later lookup works only on the parsed sections.
 * Header and section reads go through Bytes, which throws on any range outside the file. Section
 * contents are decoded into typed vectors only when asked for.
 */
#include "waves/ElfReader.hpp"

#include <bit>
#include <cstring>
#include <fstream>
#include <limits>

#include "foundation/ElfImage.hpp"

namespace vexil {

namespace {

constexpr std::uint8_t kMagic[] = {0x7F, 'E', 'L', 'F'};
// Per the ELF standard, a class byte of 1 means 32-bit and a data byte of 1 means little-endian;
// 52 bytes is the size of an ELF32 file header.
constexpr std::uint8_t kClass32 = 1;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::size_t kHeaderSize = 52;
// Entries shorter than a standard 40-byte ELF32 section header are rejected; longer ones are
// stepped over by their declared size.
constexpr std::size_t kSectionHeaderSize = 40;
// Offsets of the ELF32 fields this reader uses.
constexpr std::size_t kClassByte = 4;
constexpr std::size_t kDataByte = 5;
// These are the ELF32 header fields for the section table offset, entry size, entry count and
// name-table index.
constexpr std::size_t kSectionTableOffset = 32;
constexpr std::size_t kSectionEntrySize = 46;
constexpr std::size_t kSectionCount = 48;
constexpr std::size_t kNameTableIndex = 50;

[[noreturn]] void unsupported() { throw ElfException("Unsupported binary file format\n"); }

// Little-endian value of N bytes at `at`; the caller has checked the bounds.
template <typename T>
T readLittleEndian(const std::uint8_t* at) {
  T value = 0;
  // Walks from the highest byte down so each earlier byte lands lower: bytes 34 12 read as
  // uint16_t give 0x12, then 0x1234.
  for (std::size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | at[i]);
  return value;
}

// A checked view of the file's bytes: every read outside the file throws.
class Bytes {
 public:
  explicit Bytes(const std::vector<std::uint8_t>& file) : file_(file) {}

  template <typename T>
  T read(std::uint64_t offset) const {
    return readLittleEndian<T>(range(offset, sizeof(T)).data());
  }
  std::span<const std::uint8_t> range(std::uint64_t offset, std::uint64_t size) const {
    // Checking the offset first keeps file_.size() - offset from wrapping: for a 100-byte file,
    // offset 96 with size 8 fails because 8 > 4.
    if (offset > file_.size() || size > file_.size() - offset) unsupported();
    return {file_.data() + offset, static_cast<std::size_t>(size)};
  }

 private:
  // Holds a reference, so a Bytes must not outlive the vector it views.
  const std::vector<std::uint8_t>& file_;
};

// The NUL-terminated name at `offset` of the name table.
std::string nameAt(std::span<const std::uint8_t> table, std::uint32_t offset) {
  if (offset >= table.size()) unsupported();
  const auto* begin = table.data() + offset;
  // The search is bounded by the end of the table, so a name without a terminating NUL throws
  // instead of running past it; an empty table makes every lookup throw.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(begin, 0, table.size() - offset));
  if (end == nullptr) unsupported();
  return std::string(begin, end);
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes;
  // An unreadable, empty or oversized file yields no bytes, which readHeader then rejects as too
  // short for a header.
  if (!in) return bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // ELF32 offsets are 32-bit, so a larger file cannot be one of ours.
  if (size <= 0 || static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max()) {
    return bytes;
  }
  bytes.resize(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A short read trims the vector to the bytes actually read.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

template <typename T>
T decode(const std::uint8_t* at) {
  if constexpr (std::is_same_v<T, double>) {
    // The eight bytes are assembled little-endian and then reinterpreted as the double's bit
    // pattern.
    return std::bit_cast<double>(readLittleEndian<std::uint64_t>(at));
  } else {
    // Signed types are read as their unsigned twin and converted, so bytes FF FF FF FF give
    // int32_t -1.
    return static_cast<T>(readLittleEndian<std::make_unsigned_t<T>>(at));
  }
}

template <typename T>
std::vector<T> decodeAll(std::span<const std::uint8_t> bytes) {
  // Division truncates: 10 bytes become two int32_t values, and the last two bytes are dropped.
  std::vector<T> values(bytes.size() / sizeof(T));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = decode<T>(&bytes[i * sizeof(T)]);
  return values;
}

}  // namespace

ElfReader::ElfReader(const std::string& path) {
  // The cheap magic check on disk runs before the whole file is read. file_ must be filled before
  // readHeader, because the section spans point into it.
  if (!isElfFile(path)) throw ElfException("'" + path + "' is not a valid ELF file");
  file_ = readWholeFile(path);
  readHeader();
}

bool ElfReader::isElfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[sizeof kMagic] = {};
  if (!in.read(magic, sizeof magic)) return false;
  return std::memcmp(magic, kMagic, sizeof kMagic) == 0;
}

void ElfReader::readHeader() {
  // The size is checked before the class and data bytes are indexed, so reading them stays in
  // bounds.
  if (file_.size() < kHeaderSize || std::memcmp(file_.data(), kMagic, sizeof kMagic) != 0 ||
      file_[kClassByte] != kClass32 || file_[kDataByte] != kLittleEndian) {
    unsupported();
  }
  const Bytes bytes(file_);
  const auto tableOffset = bytes.read<std::uint32_t>(kSectionTableOffset);
  const auto entrySize = bytes.read<std::uint16_t>(kSectionEntrySize);
  const auto count = bytes.read<std::uint16_t>(kSectionCount);
  const auto nameTableIndex = bytes.read<std::uint16_t>(kNameTableIndex);
  // A file without sections is accepted and leaves the section list empty.
  if (count == 0) return;
  if (entrySize < kSectionHeaderSize || nameTableIndex >= count) unsupported();
  // Validates the whole table once, so the field reads below cannot fail. With 16-bit factors, the
  // 64-bit product cannot overflow.
  bytes.range(tableOffset, std::uint64_t{entrySize} * count);

  struct Header {
    std::uint32_t name, type, address, offset, size;
  };
  std::vector<Header> headers(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = tableOffset + std::uint64_t{entrySize} * i;
    // Offsets within an entry: name at 0, type at 4, address at 12, file offset at 16 and size at
    // 20.
    headers[i] = {bytes.read<std::uint32_t>(at), bytes.read<std::uint32_t>(at + 4),
                  bytes.read<std::uint32_t>(at + 12), bytes.read<std::uint32_t>(at + 16),
                  bytes.read<std::uint32_t>(at + 20)};
  }
  auto contents = [&](const Header& header) -> std::span<const std::uint8_t> {
    // Null and NOBITS sections occupy no file bytes, so their offset and size go unchecked and
    // they get an empty span.
    if (header.type == elf::SHT_NULL || header.type == elf::SHT_NOBITS) return {};
    return bytes.range(header.offset, header.size);
  };
  const std::span<const std::uint8_t> names = contents(headers[nameTableIndex]);

  // Reserving keeps sections_ from reallocating. The pointers below are taken only after the
  // vector is complete, and it is not changed again.
  sections_.reserve(count);
  for (const Header& header : headers) {
    sections_.push_back({nameAt(names, header.name), header.type, header.address, contents(header)});
  }
  for (const Section& section : sections_) {
    // Every match overwrites textSection_, so the last .text section wins, while waveform sections
    // keep file order.
    if (section.name == ".text") textSection_ = &section;
    if (section.name.starts_with(".wf")) waveformSections_.push_back(&section);
  }
}

const ElfReader::Section& ElfReader::getSection(const std::string& name) const {
  for (const Section& section : sections_) {
    if (section.name == name) return section;
  }
  throw ElfException("section '" + name + "' not found");
}

template <typename T>
std::vector<T> ElfReader::getData(const std::string& name) const {
  return decodeAll<T>(getSection(name).bytes);
}
// Only these two instantiations are compiled here, matching the types getData is declared for.
template std::vector<std::int32_t> ElfReader::getData<std::int32_t>(const std::string&) const;
template std::vector<double> ElfReader::getData<double>(const std::string&) const;

std::pair<std::uint32_t, std::vector<std::uint32_t>> ElfReader::getCode() const {
  if (textSection_ == nullptr) return {};
  return {textSection_->address, decodeAll<std::uint32_t>(textSection_->bytes)};
}

std::pair<std::uint32_t, std::vector<std::uint16_t>> ElfReader::getWaveform() const {
  // An index past the list, including any index into an empty list, returns {0, {}}.
  if (static_cast<std::size_t>(waveformIndex_) >= waveformSections_.size()) return {};
  const Section& section = *waveformSections_[static_cast<std::size_t>(waveformIndex_)];
  return {section.address, decodeAll<std::uint16_t>(section.bytes)};
}

std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> ElfReader::getLineMap() const {
  const std::vector<std::int32_t> words = decodeAll<std::int32_t>(getSection(".linenr").bytes);
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> records;
  records.reserve(words.size() / 4);
  // Records are four words apart and each skips its first word; 9 words yield two records, and the
  // last word is ignored.
  for (std::size_t i = 0; i + 4 <= words.size(); i += 4) {
    records.emplace_back(words[i + 1], words[i + 2], words[i + 3]);
  }
  return records;
}

}  // namespace vexil
