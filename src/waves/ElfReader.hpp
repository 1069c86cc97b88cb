#pragma once
// Reads the ELF32 little-endian files the compiler writes (waveform cache files,
// program images) and gives access to their sections by name.
//
// The whole file is read once. Every field is decoded byte by byte in
// little-endian order, and every offset and size is checked against the file
// before use, so a truncated or lying file ends in an ElfException and never
// in a read outside the file.

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "waves/ElfException.hpp"

namespace vexil {

class ElfReader {
 public:
  struct Section {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t address = 0;
    std::span<const std::uint8_t> bytes;  // into the reader's copy of the file
  };

  // Throws ElfException when the file is not ELF, not ELF32 little-endian, or
  // its header or section table does not fit the file.
  explicit ElfReader(const std::string& path);
  ElfReader(const ElfReader&) = delete;
  ElfReader& operator=(const ElfReader&) = delete;

  // True exactly when the file can be read and begins with the ELF magic.
  static bool isElfFile(const std::string& path);

  // The first section of that exact name; throws ElfException when there is none.
  const Section& getSection(const std::string& name) const;
  // The section's bytes as little-endian values; trailing bytes that do not
  // fill a value are dropped. Instantiated for int32_t and double.
  template <typename T>
  std::vector<T> getData(const std::string& name) const;

  // Load address and words of the last ".text" section; {0, {}} without one.
  std::pair<std::uint32_t, std::vector<std::uint32_t>> getCode() const;
  // Load address and 16-bit words of the first section named ".wf..."; {0, {}} without one.
  std::pair<std::uint32_t, std::vector<std::uint16_t>> getWaveform() const;
  // The ".linenr" records of four words, each without its first word (the
  // address); a trailing partial record is dropped.
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> getLineMap() const;

  const std::vector<Section>& sections() const { return sections_; }

 private:
  void readHeader();

  std::vector<std::uint8_t> file_;
  std::vector<Section> sections_;
  const Section* textSection_ = nullptr;
  std::vector<const Section*> waveformSections_;
  std::int32_t waveformIndex_ = 0;
};

}  // namespace vexil
