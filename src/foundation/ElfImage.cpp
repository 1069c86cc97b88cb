/*
 * Lays out and writes a 32-bit little-endian ELF image into a stream, a string or a caller's
 * buffer. computeLayout first fixes every section's file offset and address, every segment's
 * program-header values and the order in which section contents appear, and it refuses any layout
 * whose end passes the 32-bit offset range. ElfImage::write then walks that layout through a
 * LittleEndianOut: the header, the program headers, the section contents in writeOrder with zero
 * gaps, and the section-header table. The layout must be computed before writing starts, because
 * the releasing saves empty each section as soon as its bytes are out, and the section headers
 * written afterwards take their sizes from the layout, not from the emptied sections.
 */
#include "foundation/ElfImage.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace vexil::elf {

namespace {

// Sizes of the ELF32 file header, of one program-header entry and of one section-header entry;
// they are written into the header and used to compute every offset.
constexpr std::uint32_t kHeaderSize = 52;
constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::uint32_t kSectionHeaderSize = 40;
// The two fixed indices the constructor sets up: the null section and the section-name table.
constexpr std::size_t kNullSection = 0;
constexpr std::size_t kNameTableSection = 1;
// ELF32 offsets and sizes are 32-bit fields, so a layout whose end or a segment's memory size
// passes this value is refused.
constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

// Rounds up to a multiple of `alignment`; 0 and 1 both mean no alignment. For example, alignUp(53,
// 4) gives 56 and alignUp(56, 4) stays 56.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

// The first offset at or after `offset` that is congruent to `address` modulo `alignment`.
std::uint64_t congruentOffset(std::uint64_t offset, std::uint64_t address,
                              std::uint64_t alignment) {
  // Works for any alignment, not only powers of two, since it uses plain modulo. For example,
  // offset 116, address 0x1234 and alignment 0x1000: address % 4096 is 564 and offset % 4096 is
  // 116, so the shift is (564 + 4096 - 116) % 4096 = 448, and the result 564 (0x234) matches the
  // address modulo 0x1000.
  if (alignment <= 1) return offset;
  const std::uint64_t shift = (address % alignment + alignment - offset % alignment) % alignment;
  return offset + shift;
}

}  // namespace

// Where each section and segment lands in the file and in memory.
struct Layout {
  // File offset per section index; the null section's entry stays 0.
  std::vector<std::uint64_t> sectionOffset;
  // Addresses of sections in a segment are computed from the segment's address; other sections
  // keep the address they were given.
  std::vector<std::uint32_t> sectionAddress;
  // Each section's offset into nameTable, written as its sh_name.
  std::vector<std::uint32_t> sectionNameOffset;
  // Memory sizes, taken before any contents are written (and possibly released).
  std::vector<std::uint64_t> sectionSize;
  // The bytes of ".shstrtab", built here rather than stored in the section itself.
  std::vector<std::uint8_t> nameTable;
  // The values of one program header as laid out. fileSize ends at the last section that has file
  // bytes, so SHT_NOBITS sections at the tail count only toward memorySize.
  struct Placed {
    std::uint64_t offset = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t memorySize = 0;
    std::uint32_t alignment = 0;
  };
  // Parallel to the image's segments: entry i describes segment i.
  std::vector<Placed> segments;
  // Sections in file order, as they are written.
  std::vector<std::size_t> writeOrder;
  // Stays 0 when there are no segments, which tells readers that no program-header table exists.
  std::uint64_t programHeaderOffset = 0;
  std::uint64_t sectionHeaderOffset = 0;
};

namespace {

// "\0.shstrtab\0" and then every later section's name with its NUL, in index order.
void buildNameTable(const std::vector<Section>& sections, Layout& layout) {
  // The leading NUL makes offset 0 the empty name, which the null section keeps.
  layout.nameTable.assign(1, '\0');
  layout.sectionNameOffset.assign(sections.size(), 0);
  // Starts at index 1, so the null section keeps name offset 0. For example, ".shstrtab" gets
  // offset 1 and takes 9 bytes plus its NUL, so a ".text" section added next gets offset 11. Equal
  // names are stored again, not shared.
  for (std::size_t i = kNameTableSection; i < sections.size(); ++i) {
    layout.sectionNameOffset[i] = static_cast<std::uint32_t>(layout.nameTable.size());
    layout.nameTable.insert(layout.nameTable.end(), sections[i].name.begin(),
                            sections[i].name.end());
    layout.nameTable.push_back('\0');
  }
}

// The name table section holds no bytes of its own, so its size comes from the table built in the
// layout.
std::uint64_t sectionFileSize(const std::vector<Section>& sections, const Layout& layout,
                              std::size_t index) {
  return index == kNameTableSection ? layout.nameTable.size() : sections[index].fileSize();
}

// Places the segments one after another from `cursor` and records each segment's sections in
// writeOrder. It returns the file offset just past the last segment's file bytes.
std::uint64_t placeSegments(const std::vector<Section>& sections,
                            const std::vector<Segment>& segments, std::uint64_t cursor,
                            Layout& layout) {
  for (const Segment& segment : segments) {
    Layout::Placed placed;
    // A segment's alignment is raised to the largest alignment of its sections, so that each of
    // them can be aligned inside it.
    placed.alignment = segment.alignment;
    for (std::size_t index : segment.sections)
      placed.alignment = std::max(placed.alignment, sections[index].alignment);
    // Keeps p_offset congruent to p_vaddr modulo p_align, which lets the segment be mapped page
    // for page from the file.
    placed.offset = congruentOffset(cursor, segment.virtualAddress, placed.alignment);
    std::uint64_t inside = 0;
    for (std::size_t index : segment.sections) {
      const Section& section = sections[index];
      // `inside` is the same distance in the file and in memory, so a section's address minus the
      // segment's address equals its offset minus the segment's offset.
      inside = alignUp(inside, section.alignment);
      layout.sectionOffset[index] = placed.offset + inside;
      layout.sectionAddress[index] = static_cast<std::uint32_t>(segment.virtualAddress + inside);
      layout.writeOrder.push_back(index);
      // Only sections with file bytes move the file end. For example, a 102-byte .text followed by
      // a .bss of 50 bytes with alignment 4 puts the .bss at inside 104, which gives a fileSize of
      // 102 and a memorySize of 154.
      if (section.fileSize() > 0) placed.fileSize = inside + section.fileSize();
      inside += section.memorySize();
    }
    placed.memorySize = inside;
    layout.segments.push_back(placed);
    // The next segment starts after this one's file bytes; a tail of SHT_NOBITS sections takes no
    // room in the file.
    cursor = placed.offset + placed.fileSize;
  }
  return cursor;
}

// Returns nothing when the image would not fit ELF32's 32-bit offsets or sizes.
std::optional<Layout> computeLayout(const std::vector<Section>& sections,
                                    const std::vector<Segment>& segments) {
  Layout layout;
  buildNameTable(sections, layout);
  layout.sectionOffset.assign(sections.size(), 0);
  layout.sectionAddress.assign(sections.size(), 0);
  layout.sectionSize.reserve(sections.size());
  // Memory sizes are captured now because the releasing saves empty the sections while writing,
  // before their section headers are written.
  for (const Section& section : sections) layout.sectionSize.push_back(section.memorySize());
  // A section listed in any segment is placed only through that segment; the loop below skips it.
  std::vector<bool> inSegment(sections.size(), false);
  for (const Segment& segment : segments)
    for (std::size_t index : segment.sections) inSegment[index] = true;

  // The program headers follow the 52-byte header directly. For example, with two segments the
  // first section may start from offset 52 + 2 * 32 = 116.
  std::uint64_t cursor = kHeaderSize;
  if (!segments.empty()) {
    layout.programHeaderOffset = kHeaderSize;
    cursor += std::uint64_t{kProgramHeaderSize} * segments.size();
  }
  cursor = placeSegments(sections, segments, cursor, layout);
  // The sections of no segment follow in index order. The null section keeps offset 0 and is never
  // written. An SHT_NOBITS section still gets an offset here but takes no file bytes.
  for (std::size_t index = 0; index < sections.size(); ++index) {
    if (inSegment[index]) continue;
    layout.sectionAddress[index] = sections[index].address;
    if (index == kNullSection) continue;
    cursor = alignUp(cursor, sections[index].alignment);
    layout.sectionOffset[index] = cursor;
    layout.writeOrder.push_back(index);
    cursor += sectionFileSize(sections, layout, index);
  }
  // The section-header table starts at the next multiple of 4 after the last contents.
  layout.sectionHeaderOffset = alignUp(cursor, 4);
  const std::uint64_t end =
      layout.sectionHeaderOffset + std::uint64_t{kSectionHeaderSize} * sections.size();
  // The total end bounds every offset written, and memory sizes are checked separately because
  // SHT_NOBITS sections can make a segment larger in memory than in the file.
  if (end > kMaxOffset) return std::nullopt;
  for (const auto& placed : layout.segments)
    if (placed.memorySize > kMaxOffset) return std::nullopt;
  return layout;
}

}  // namespace

// Sequential little-endian output that zero-fills forward to a given offset,
// into a stream or straight into a byte buffer reserved at the image's size.
class LittleEndianOut {
 public:
  // Exactly one of the three targets is set, chosen by the constructor; put and zerosUntil check
  // the buffer first, then the string, then the stream.
  explicit LittleEndianOut(std::ostream& out) : stream_(&out) {}
  explicit LittleEndianOut(std::string& image) : image_(&image) {}
  // Into `size` bytes at `buffer`; the layout says the image takes exactly those.
  LittleEndianOut(std::uint8_t* buffer, std::uint64_t size) : buffer_(buffer), size_(size) {}

  // u16 and u32 write the low byte first, which is what ELFDATA2LSB requires.
  void u8(std::uint8_t value) { put(&value, 1); }
  void u16(std::uint16_t value) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(value),
                                  static_cast<std::uint8_t>(value >> 8)};

    put(bytes, sizeof bytes);
  }
  // Takes a 64-bit value so that layout offsets pass without casts. Only the low 32 bits are
  // written; computeLayout has already bounded the offsets and sizes written through it.
  void u32(std::uint64_t value) {
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    put(bytes, sizeof bytes);
  }
  void bytes(std::span<const std::uint8_t> data) { put(data.data(), data.size()); }
  // The `size` bytes of a produced section, made a block at a time and appended:
  // the image is written once, with no zeros first.
  void produced(std::uint64_t size,
                const std::function<void(std::uint64_t, std::uint64_t, std::uint8_t*)>& produce) {
    // In buffer mode the producer writes straight into place in a single call. When the room is
    // missing, the producer is not called and the output is marked overrun, but the position still
    // advances, so the final size comparison fails.
    if (buffer_ != nullptr) {
      if (std::uint8_t* out = room(size)) produce(0, size, out);
      position_ += size;
      return;
    }
    // Other targets reuse one scratch block of at most 1 MiB, sized to the section so that small
    // ones take no more. For example, a 2.5 MiB section calls produce with (0, 1 MiB), (1 MiB, 1
    // MiB) and (2 MiB, 0.5 MiB); a size of 0 makes no call.
    constexpr std::uint64_t kBlock = std::uint64_t{1} << 20;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(size, kBlock)));
    for (std::uint64_t offset = 0; offset < size; offset += kBlock) {
      const std::uint64_t length = std::min(kBlock, size - offset);
      produce(offset, length, block.data());
      put(block.data(), static_cast<std::size_t>(length));
    }
  }
  // The position never moves backwards. The buffer's gaps are zeroed explicitly because its
  // earlier contents are unknown.
  void zerosUntil(std::uint64_t offset) {
    if (buffer_ != nullptr) {
      if (position_ >= offset) return;
      if (std::uint8_t* out = room(offset - position_)) std::memset(out, 0, offset - position_);
      position_ = offset;
      return;
    }
    if (image_ != nullptr) {
      if (position_ < offset) image_->append(offset - position_, '\0');
      position_ = std::max(position_, offset);
      return;
    }
    // Writes zeros in 256-byte pieces and stops once the stream fails; good() then reports the
    // failure.
    static constexpr char kZeros[256] = {};
    while (position_ < offset && *stream_) {
      const std::uint64_t chunk = std::min<std::uint64_t>(offset - position_, sizeof kZeros);
      stream_->write(kZeros, static_cast<std::streamsize>(chunk));
      position_ += chunk;
    }
  }
  // Reports an overrun of the buffer or a failed stream; string output has no failure state of its
  // own.
  bool good() const { return !overrun_ && (stream_ == nullptr || static_cast<bool>(*stream_)); }
  std::uint64_t position() const { return position_; }

 private:
  // The next `count` bytes of the buffer; null (and the output marked as overrun)
  // where they would pass its end: nothing is ever written past it.
  std::uint8_t* room(std::uint64_t count) {
    // position_ > size_ is tested first so that size_ - position_ cannot wrap. For example, with
    // size 100, position 90 and count 20, 20 > 10 marks an overrun. Once overrun, every later
    // request is refused.
    if (overrun_ || position_ > size_ || count > size_ - position_) {
      overrun_ = true;
      return nullptr;
    }
    return buffer_ + position_;
  }

  // The position advances even when nothing was copied, so later offsets stay consistent and the
  // final position check can still fail.
  void put(const std::uint8_t* data, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    if (buffer_ != nullptr) {
      // An empty span may carry a null data pointer, so memcpy is skipped for zero bytes.
      if (std::uint8_t* out = room(size); out != nullptr && size != 0) std::memcpy(out, data, size);
    } else if (image_ != nullptr) {
      image_->append(text, size);
    } else {
      stream_->write(text, static_cast<std::streamsize>(size));
    }
    position_ += size;
  }

  std::ostream* stream_ = nullptr;
  std::string* image_ = nullptr;
  std::uint8_t* buffer_ = nullptr;
  std::uint64_t size_ = 0;
  bool overrun_ = false;
  std::uint64_t position_ = 0;
};

// Index 0 is an all-default SHT_NULL section. Index 1 is the name table, whose contents the layout
// builds from every section's name at save time.
ElfImage::ElfImage(std::uint16_t fileType) : fileType_(fileType) {
  sections_.push_back(Section{});
  Section names;
  names.name = ".shstrtab";
  names.type = SHT_STRTAB;
  names.alignment = 1;
  sections_.push_back(std::move(names));
}

// Indices are handed out in insertion order and are not checked against segments until layout.
std::size_t ElfImage::addSection(Section section) {
  sections_.push_back(std::move(section));
  return sections_.size() - 1;
}

std::size_t ElfImage::addSegment(Segment segment) {
  segments_.push_back(std::move(segment));
  return segments_.size() - 1;
}

// at() throws std::out_of_range for an unknown segment; the section index is used unchecked by
// computeLayout.
void ElfImage::attachSection(std::size_t segment, std::size_t section) {
  segments_.at(segment).sections.push_back(section);
}

// A failed stream or an oversized layout writes nothing. The empty callback keeps all contents,
// which is why this save can be const.
bool ElfImage::save(std::ostream& stream) const {
  if (!stream) return false;
  const std::optional<Layout> layout = computeLayout(sections_, segments_);
  if (!layout) return false;
  LittleEndianOut out(stream);
  write(*layout, out, [](std::size_t) {});
  // Flushing surfaces write errors still held in the stream's buffer before good() reads the
  // stream state.
  stream.flush();
  return out.good();
}

namespace {

// The image ends with the section-header table, so this is the exact number of bytes write
// produces.
std::uint64_t imageEnd(const Layout& layout, std::size_t sections) {
  return layout.sectionHeaderOffset + std::uint64_t{kSectionHeaderSize} * sections;
}

}  // namespace

// Clears all three content sources, so contents() becomes empty and produce null. The layout has
// already captured the section's sizes.
void ElfImage::release(std::size_t index) {
  Section& section = sections_[index];
  section.bytes = {};
  section.owner.reset();
  section.borrowed = {};
  section.produce = nullptr;
}

bool ElfImage::saveReleasing(std::string& image) {
  const std::optional<Layout> layout = computeLayout(sections_, segments_);
  if (!layout) return false;
  image.clear();
  // Reserving the whole image up front means the appends never reallocate, so the image and a copy
  // of it are never held together.
  image.reserve(imageEnd(*layout, sections_.size()));
  LittleEndianOut out(image);
  write(*layout, out, [this](std::size_t index) { release(index); });
  return true;
}

// Recomputes the same layout that the saves use, so a buffer of this size satisfies the size check
// in saveReleasing.
std::optional<std::uint64_t> ElfImage::imageSize() const {
  const std::optional<Layout> layout = computeLayout(sections_, segments_);
  if (!layout) return std::nullopt;
  return imageEnd(*layout, sections_.size());
}

bool ElfImage::saveReleasing(std::uint8_t* out, std::uint64_t size) {
  const std::optional<Layout> layout = computeLayout(sections_, segments_);
  // The size is checked before anything is written, so a buffer of the wrong size leaves both the
  // buffer and the section contents untouched.
  if (!layout || imageEnd(*layout, sections_.size()) != size) return false;
  LittleEndianOut buffer(out, size);
  write(*layout, buffer, [this](std::size_t index) { release(index); });
  // The position check catches any difference between the layout and what was actually written,
  // for example a produced section larger than expected.
  return buffer.good() && buffer.position() == size;
}

void ElfImage::write(const Layout& layout, LittleEndianOut& out,
                     const std::function<void(std::size_t)>& written) const {
  // Identification: magic, ELFCLASS32, ELFDATA2LSB, EV_CURRENT, OS ABI, padding.
  constexpr std::uint8_t kIdentification[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  // Byte 7 of e_ident is the OS ABI; the rest of the 16-byte identification is zero padding.
  for (std::uint8_t byte : kIdentification) out.u8(byte);
  out.u8(osAbi_);
  out.zerosUntil(16);
  // The remaining fields follow the Elf32_Ehdr order, ending with e_shstrndx, which points at the
  // name table at index 1.
  out.u16(fileType_);
  out.u16(machine_);
  out.u32(1);  // EV_CURRENT
  out.u32(entry_);
  out.u32(layout.programHeaderOffset);
  out.u32(layout.sectionHeaderOffset);
  out.u32(0);  // flags
  out.u16(kHeaderSize);
  out.u16(kProgramHeaderSize);
  out.u16(static_cast<std::uint16_t>(segments_.size()));
  out.u16(kSectionHeaderSize);
  out.u16(static_cast<std::uint16_t>(sections_.size()));
  out.u16(static_cast<std::uint16_t>(kNameTableSection));

  // Written at offset 52, which is where computeLayout put the program-header table. The fields
  // follow the Elf32_Phdr order: type, offset, vaddr, paddr, filesz, memsz, flags and align.
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const Segment& segment = segments_[i];
    const Layout::Placed& placed = layout.segments[i];
    out.u32(segment.type);
    out.u32(placed.offset);
    out.u32(segment.virtualAddress);
    out.u32(segment.physicalAddress);
    out.u32(placed.fileSize);
    out.u32(placed.memorySize);
    out.u32(segment.flags);
    out.u32(placed.alignment);
  }

  // writeOrder is in increasing file offset, so zerosUntil only fills gaps. Calling `written`
  // after each section lets the releasing saves drop that section before the next one is copied.
  for (std::size_t index : layout.writeOrder) {
    out.zerosUntil(layout.sectionOffset[index]);
    const Section& section = sections_[index];
    if (index == kNameTableSection) {
      out.bytes(layout.nameTable);
    } else if (section.produce) {
      out.produced(section.producedSize, section.produce);
    } else {
      out.bytes(section.contents());
    }
    written(index);
  }

  out.zerosUntil(layout.sectionHeaderOffset);
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& section = sections_[i];
    // The name table's size comes from the layout, and every other size from the values captured
    // before any release.
    const std::uint64_t size =
        i == kNameTableSection ? layout.nameTable.size() : layout.sectionSize[i];
    // The fields follow the Elf32_Shdr order. link, info and entry size are always 0.
    out.u32(layout.sectionNameOffset[i]);
    out.u32(section.type);
    out.u32(section.flags);
    out.u32(layout.sectionAddress[i]);
    out.u32(layout.sectionOffset[i]);
    out.u32(size);
    out.u32(0);  // link
    out.u32(0);  // info
    out.u32(section.alignment);
    out.u32(0);  // entry size
  }
}

}  // namespace vexil::elf
