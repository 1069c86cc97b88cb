/*
 * Wraps an elf::ElfImage with the layout the compiler uses for its ELF32 output. The constructor
 * sets the header. Each add method appends its sections in call order, and addCode and addWaveform
 * also append a loadable segment. Each write method sets the entry from the memory offset and then
 * serialises. Word data is stored little-endian byte by byte. Waveform samples are not copied in:
 * a callback holding the waveform encodes them straight into the output while the image is
 * written.
 */
#include "output/ElfWriter.hpp"

#include <fstream>
#include <span>

#include "waves/Waveform.hpp"

namespace vexil {

namespace {

// The code section and its segment use 64-byte alignment; data sections use 4, one word.
constexpr std::uint32_t kCodeAlignment = 64;
constexpr std::uint32_t kDataAlignment = 4;

// The words as little-endian bytes, whatever the byte order of the host.
template <typename Word>
void putLittleEndianWords(OwnedVector<std::uint8_t>& bytes, std::span<const Word> words) {
  bytes.resize(words.size() * 4);
  std::uint8_t* out = bytes.data();
  for (const Word word : words) {
    const auto value = static_cast<std::uint32_t>(word);
    // Lowest byte first: 0x11223344 becomes 44 33 22 11; a signed -1 passes through uint32_t and
    // becomes FF FF FF FF.
    for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<std::uint8_t>(value >> shift);
  }
}

elf::Section dataSection(const std::string& name) {
  elf::Section section;
  section.name = name;
  section.type = elf::SHT_PROGBITS;
  section.alignment = kDataAlignment;
  return section;
}

}  // namespace

// Besides passing fileType to the ElfImage, prepareHeader sets it again along with OS ABI and
// machine, both zero.
ElfWriter::ElfWriter(std::uint16_t fileType) : image_(fileType) { prepareHeader(fileType); }

void ElfWriter::prepareHeader(std::uint16_t fileType) {
  image_.setOsAbi(elf::ELFOSABI_NONE);
  image_.setFileType(fileType);
  image_.setMachine(elf::EM_NONE);
}

void ElfWriter::addCode(std::span<const std::uint32_t> words) {
  elf::Section text;
  text.name = ".text";
  text.type = elf::SHT_PROGBITS;
  text.flags = elf::SHF_ALLOC | elf::SHF_EXECINSTR;
  text.alignment = kCodeAlignment;
  putLittleEndianWords(text.bytes, words);
  // The section's index is kept so that it can be attached to the segment made next.
  const std::size_t section = image_.addSection(std::move(text));

  elf::Segment segment;
  segment.type = elf::PT_LOAD;
  segment.flags = elf::PF_R | elf::PF_X;
  segment.alignment = kCodeAlignment;
  // Narrowed to 32 bits because ELF32 addresses are 32-bit.
  segment.virtualAddress = static_cast<std::uint32_t>(memoryOffset_);
  segment.physicalAddress = static_cast<std::uint32_t>(memoryOffset_);
  image_.attachSection(image_.addSegment(std::move(segment)), section);
}

void ElfWriter::addData(const void* data, std::uint64_t length, const std::string& name) {
  elf::Section section = dataSection(name);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Only the low 32 bits of length are used, so at most 2^32 - 1 bytes are copied.
  section.bytes.assign(bytes, bytes + static_cast<std::uint32_t>(length));
  image_.addSection(std::move(section));
}

void ElfWriter::addWords(std::span<const std::int32_t> words, const std::string& name) {
  elf::Section section = dataSection(name);
  putLittleEndianWords(section.bytes, words);
  image_.addSection(std::move(section));
}

std::uint32_t ElfWriter::addWaveform(const std::shared_ptr<WaveformIR>& wave, SampleFormat format,
                                     bool mapped, std::uint32_t padding) {
  // This one size serves as the NOBITS size, the produced size and the return value.
  const auto size = static_cast<std::uint32_t>(wave->signal.encodedBytes());
  const std::uint32_t alignment = wave->alignment;

  elf::Segment segment;
  segment.type = elf::PT_LOAD;
  segment.flags = elf::PF_R;
  segment.alignment = alignment;
  // The segment starts early so that the zero section comes first and the samples sit exactly at
  // the global address: address 0x1000 with padding 0x20 starts at 0xFE0.
  segment.virtualAddress = wave->globalAddress - padding;
  segment.physicalAddress = segment.virtualAddress;
  const std::size_t segmentIndex = image_.addSegment(std::move(segment));

  auto waveSection = [&](const std::string& prefix, std::uint32_t type) {
    elf::Section section;
    section.name = prefix + wave->name;
    section.type = type;
    section.flags = elf::SHF_ALLOC;
    section.alignment = alignment;
    return section;
  };

  // In mapped layout a reserve-only waveform gets one NOBITS section of the full size and no zero
  // section, but its segment still starts padding bytes early.
  if (mapped && wave->signal.reserveOnly) {
    elf::Section samples = waveSection(".wf_", elf::SHT_NOBITS);
    samples.nobitsSize = size;
    image_.attachSection(segmentIndex, image_.addSection(std::move(samples)));
    return size;
  }
  // Attached before the samples so that it fills the gap at the start of the segment.
  if (padding != 0) {
    elf::Section zeros = waveSection(".dd_", elf::SHT_PROGBITS);
    zeros.bytes.assign(padding, 0);
    image_.attachSection(segmentIndex, image_.addSection(std::move(zeros)));
  }
  elf::Section samples = waveSection(".wf_", elf::SHT_PROGBITS);
  // Encoded when the image is written, straight into it.
  samples.producedSize = size;
  samples.produce = [wave, format](std::uint64_t offset, std::uint64_t length, std::uint8_t* out) {
    // The byte offset and length are halved before being given to encodeInto.
    wave->signal.encodeInto(format, out, offset / 2, length / 2);
  };
  image_.attachSection(segmentIndex, image_.addSection(std::move(samples)));
  return size;
}

bool ElfWriter::writeFile(std::ostream& out) {
  // The entry is read from the offset at write time, so a setMemoryOffset after addCode moves the
  // entry but not the code segment.
  image_.setEntry(static_cast<std::uint32_t>(memoryOffset_));
  return image_.save(out);
}

bool ElfWriter::writeImage(std::string& image) {
  image_.setEntry(static_cast<std::uint32_t>(memoryOffset_));
  return image_.saveReleasing(image);
}

bool ElfWriter::writeImage(std::uint8_t* out, std::uint64_t size) {
  image_.setEntry(static_cast<std::uint32_t>(memoryOffset_));
  return image_.saveReleasing(out, size);
}

bool ElfWriter::writeFile(const std::string& path) {
  // Binary mode keeps line feeds unconverted on platforms that translate them.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return writeFile(out);
}

}  // namespace vexil
