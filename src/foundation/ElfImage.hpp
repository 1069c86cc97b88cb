#pragma once
// A small ELF32 little-endian image: a header, sections and loadable segments,
// laid out and serialised with explicit little-endian field writes.
//
// File layout: the 52-byte header; the program-header table directly after it
// (no table and e_phoff 0 without segments); each segment's sections in segment
// order, the segment starting at a file offset congruent to its virtual address
// modulo its alignment (raised to the largest alignment of its sections), each
// section aligned within the segment and addressed from the segment's address;
// then the sections of no segment in index order; then the section-header table
// at the next multiple of 4. Gaps are zero bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil::elf {

struct Layout;
class LittleEndianOut;

// Header, section and segment constants by their standard names.
inline constexpr std::uint16_t ET_EXEC = 2;
inline constexpr std::uint16_t ET_DYN = 3;
inline constexpr std::uint16_t EM_NONE = 0;
inline constexpr std::uint8_t ELFOSABI_NONE = 0;
inline constexpr std::uint32_t SHT_NULL = 0;
inline constexpr std::uint32_t SHT_PROGBITS = 1;
inline constexpr std::uint32_t SHT_STRTAB = 3;
inline constexpr std::uint32_t SHT_NOBITS = 8;
inline constexpr std::uint32_t SHF_ALLOC = 2;
inline constexpr std::uint32_t SHF_EXECINSTR = 4;
inline constexpr std::uint32_t PT_LOAD = 1;
inline constexpr std::uint32_t PF_X = 1;
inline constexpr std::uint32_t PF_R = 4;

struct Section {
  std::string name;
  std::uint32_t type = SHT_NULL;
  std::uint32_t flags = 0;
  std::uint32_t address = 0;  // kept for sections of no segment; segments place theirs
  std::uint32_t alignment = 0;
  OwnedVector<std::uint8_t> bytes;  // file contents (none for SHT_NOBITS)
  // Or file contents held elsewhere and kept alive by `owner`, used instead of
  // `bytes` when set: a waveform's samples, which may be hundreds of megabytes,
  // are placed without a copy.
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> borrowed;
  // Or file contents made only when the image is written: `producedSize` bytes,
  // of which produce(offset, size, destination) writes the `size` from `offset`
  // on (a waveform's samples are encoded this way, a block at a time, without a
  // buffer of their own).
  std::function<void(std::uint64_t offset, std::uint64_t size, std::uint8_t* destination)>
      produce;
  std::uint64_t producedSize = 0;
  std::uint32_t nobitsSize = 0;  // memory size of an SHT_NOBITS section

  std::span<const std::uint8_t> contents() const {
    return owner ? borrowed : std::span<const std::uint8_t>(bytes);
  }
  std::uint64_t contentSize() const { return produce ? producedSize : contents().size(); }
  std::uint64_t memorySize() const { return type == SHT_NOBITS ? nobitsSize : contentSize(); }
  std::uint64_t fileSize() const { return type == SHT_NOBITS ? 0 : contentSize(); }
};

struct Segment {
  std::uint32_t type = PT_LOAD;
  std::uint32_t flags = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t physicalAddress = 0;
  std::uint32_t alignment = 0;
  std::vector<std::size_t> sections;  // indices, in placement order
};

class ElfImage {
 public:
  // A new image holds the null section (index 0) and ".shstrtab" (index 1).
  explicit ElfImage(std::uint16_t fileType);

  void setFileType(std::uint16_t type) { fileType_ = type; }
  void setOsAbi(std::uint8_t abi) { osAbi_ = abi; }
  void setMachine(std::uint16_t machine) { machine_ = machine; }
  void setEntry(std::uint32_t entry) { entry_ = entry; }

  // Adds a section and returns its index.
  std::size_t addSection(Section section);
  // Adds a segment and returns its program-header slot.
  std::size_t addSegment(Segment segment);
  // Places a section inside a segment, after the segment's earlier sections.
  void attachSection(std::size_t segment, std::size_t section);

  const std::vector<Section>& sections() const { return sections_; }
  const std::vector<Segment>& segments() const { return segments_; }

  // Serialises the image; false when the stream fails or the layout does not
  // fit the 32-bit offsets of ELF32.
  bool save(std::ostream& out) const;
  // The same into `image`, which it replaces; false (and `image` unspecified)
  // when the layout does not fit. Each section's contents are released once
  // they are copied, so that a large image is not held twice.
  bool saveReleasing(std::string& image);
  // The bytes save writes; nothing when the layout does not fit.
  std::optional<std::uint64_t> imageSize() const;
  // The same into `size` bytes at `out` (imageSize() of them), produced sections
  // made straight into their place; contents are released as for saveReleasing.
  bool saveReleasing(std::uint8_t* out, std::uint64_t size);

 private:
  // Drops a section's contents once they are written.
  void release(std::size_t index);
  // `written` is called with each section's index once its contents are out.
  void write(const Layout& layout, LittleEndianOut& out,
             const std::function<void(std::size_t)>& written) const;

  std::uint16_t fileType_;
  std::uint8_t osAbi_ = ELFOSABI_NONE;
  std::uint16_t machine_ = EM_NONE;
  std::uint32_t entry_ = 0;
  std::vector<Section> sections_;
  std::vector<Segment> segments_;
};

}  // namespace vexil::elf
