#pragma once
// Builds the ELF32 files the compiler writes: program images, the assembler's
// stand-alone output and waveform cache files. It fixes the header and the
// shapes of the code, data and waveform sections; the callers choose which
// sections exist and add them in the order they are to appear.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "foundation/ElfImage.hpp"
#include "device/SampleFormat.hpp"

namespace vexil {

class WaveformIR;

class ElfWriter {
 public:
  // An image of the given file type (ET_EXEC, ET_DYN) with machine 0, OS ABI 0,
  // the null section and ".shstrtab"; memory offset 0.
  explicit ElfWriter(std::uint16_t fileType);

  // Sets OS ABI 0, the file type and machine 0 on the existing header.
  void prepareHeader(std::uint16_t fileType);

  // Load address of the code segment (taken by `addCode`) and entry address
  // (taken by `writeFile`).
  void setMemoryOffset(std::uint64_t offset) { memoryOffset_ = offset; }

  // ".text" with the words, in its own loadable R+X segment at the memory offset.
  void addCode(std::span<const std::uint32_t> words);
  void addCode(std::initializer_list<std::uint32_t> words) { addCode(std::span(words.begin(), words.size())); }

  // A named, not loaded data section holding a copy of the bytes (length kept to 32 bits).
  void addData(const void* data, std::uint64_t length, const std::string& name);
  // The same for words, written as little-endian bytes straight into the
  // section (a long program's line map is megabytes: no copy as text first).
  void addWords(std::span<const std::int32_t> words, const std::string& name);

  // One loadable R segment for a waveform, starting `padding` bytes before its
  // global address: a ".dd_<name>" section of `padding` zero bytes (none for 0)
  // and the samples in ".wf_<name>". In mapped layout a reserve-only waveform
  // takes memory but no file bytes. The samples are encoded when the image is
  // written, straight into it. Returns their size in bytes.
  std::uint32_t addWaveform(const std::shared_ptr<WaveformIR>& wave, SampleFormat format,
                            bool mapped, std::uint32_t padding);

  // Set the entry address and serialise; false when the image cannot be written.
  bool writeFile(std::ostream& out);
  bool writeFile(const std::string& path);
  // The same into memory: `image` is replaced by the file's bytes. The
  // sections are released as they are copied: the writer is spent afterwards.
  bool writeImage(std::string& image);
  // The size of the image; nothing when it does not fit ELF32.
  std::optional<std::uint64_t> imageSize() const { return image_.imageSize(); }
  // The same into `size` bytes at `out`, imageSize() of them; the writer is spent.
  bool writeImage(std::uint8_t* out, std::uint64_t size);

 private:
  elf::ElfImage image_;
  std::uint64_t memoryOffset_ = 0;
};

}  // namespace vexil
