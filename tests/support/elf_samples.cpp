// Writes ELF images built by the output subsystem into a folder, so that the
// Python tests can read them back with an independent ELF reader.
//   elf_samples <folder>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "output/ElfWriter.hpp"

using vexil::ElfWriter;
namespace elf = vexil::elf;

namespace {

struct Sample {
  const char* file;
  std::function<bool(const std::string& path)> write;
};

bool emptyImage(const std::string& path) { return ElfWriter(elf::ET_DYN).writeFile(path); }

bool codeAndData(const std::string& path) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0x80000000u);
  writer.addCode({0x410FFFFFu, 0xF3100005u, 0x00000000u});
  const std::string name = "prog.vesl";
  writer.addData(name.data(), name.size(), ".filename");
  const std::uint8_t odd[] = {1, 2, 3, 4, 5};
  writer.addData(odd, sizeof odd, ".odd");
  writer.addData(nullptr, 0, ".empty");
  return writer.writeFile(path);
}

bool emptyCode(const std::string& path) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0x1000);
  writer.addCode({});
  return writer.writeFile(path);
}

// The code segment keeps the address it was added at; the entry follows the later offset.
bool offsetAfterCode(const std::string& path) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0x100);
  writer.addCode({1, 2});
  writer.setMemoryOffset(0x2000);
  return writer.writeFile(path);
}

const Sample kSamples[] = {
    {"empty.elf", emptyImage},
    {"code_and_data.elf", codeAndData},
    {"empty_code.elf", emptyCode},
    {"offset_after_code.elf", offsetAfterCode},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  int failures = 0;
  for (const Sample& sample : kSamples) {
    if (sample.write(folder + "/" + sample.file)) continue;
    std::fprintf(stderr, "could not write %s\n", sample.file);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
