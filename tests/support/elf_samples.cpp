// Writes ELF images built by the output subsystem into a folder, so that the
// Python tests can read them back with an independent ELF reader.
//   elf_samples <folder>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceConstants.hpp"
#include "output/AWGAssembler.hpp"
#include "output/ElfWriter.hpp"
#include "output/WaveformSegments.hpp"
#include "waves/Signal.hpp"
#include "waves/Waveform.hpp"

using namespace vexil;

namespace {

struct Sample {
  const char* file;
  std::function<bool(const std::string& path)> write;
};

bool emptyImage(const std::string& path) { return ElfWriter(elf::ET_DYN).writeFile(path); }

// The stream form of the writer, into a file.
bool viaStream(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  ElfWriter writer(elf::ET_EXEC);
  writer.addCode({7});
  return writer.writeFile(out);
}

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

const DeviceConstants& vantorConstants() {
  static const DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  return constants;
}

std::shared_ptr<WaveformIR> waveform(const std::string& name, Signal signal,
                                     std::uint32_t globalAddress) {
  auto front = std::make_shared<WaveformFront>(name, Waveform::Type::Gen, vantorConstants());
  front->signal = std::move(signal);
  auto wave = std::make_shared<WaveformIR>(front);
  wave->globalAddress = globalAddress;
  wave->alignment = 64;
  return wave;
}

// Four samples of one channel: 8 bytes.
Signal fourSamples() { return Signal(Samples{0.0, 0.5, -0.5, 1.0}, 1); }

// 64 samples of two channels held only as a length: 256 bytes.
Signal reservedTwoChannels() { return Signal(Signal::ReserveOnly{}, 64, {0, 0}); }

// Mapped layout: waveforms, then the code right after them.
bool mappedWaveforms(const std::string& path) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0x80000140u);
  writer.addWaveform(waveform("w1", fourSamples(), 0x80000000u), SampleFormat::Monder16, true, 0);
  writer.addWaveform(waveform("w2", reservedTwoChannels(), 0x80000040u), SampleFormat::Monder16,
                     true, 0);
  writer.addCode({0x40000000u, 0});
  return writer.writeFile(path);
}

// Absolute layout: padding before a waveform, reserve-only waveforms as zero bytes.
bool absoluteWaveforms(const std::string& path) {
  ElfWriter writer(elf::ET_EXEC);
  writer.setMemoryOffset(0xD0000200u);
  writer.addWaveform(waveform("w1", fourSamples(), 0xD0000040u), SampleFormat::Tarvik, false, 0x40);
  writer.addWaveform(waveform("w2", reservedTwoChannels(), 0xD0000080u), SampleFormat::Tarvik,
                     false, 0);
  writer.addCode({0x40000000u, 0});
  return writer.writeFile(path);
}

std::shared_ptr<WaveformIR> loaded(std::shared_ptr<WaveformIR> wave, bool load = true) {
  wave->load = load;
  return wave;
}

// The program image's mapped layout: every used waveform in the order given,
// loaded or not, a reserve-only one without file bytes.
bool layoutMapped(const std::string& path) {
  ElfWriter writer(elf::ET_EXEC);
  addWaveformSegmentsMapped(writer,
                            {loaded(waveform("first", fourSamples(), 0x80000080u)),
                             loaded(waveform("reserved", reservedTwoChannels(), 0x80000000u)),
                             loaded(waveform("unloaded", fourSamples(), 0x800000C0u), false)},
                            SampleFormat::Monder16);
  writer.setMemoryOffset(0x80000100u);
  writer.addCode({0});
  return writer.writeFile(path);
}

// The program image's absolute layout from the first waveform offset
// 0xD0000000: a gap of one alignment unit, a skipped empty and a skipped
// unloaded waveform, and a gap of 0x98 bytes of which 0x80 become padding.
bool layoutAbsolute(const std::string& path) {
  ElfWriter writer(elf::ET_EXEC);
  addWaveformSegmentsAbsolute(
      writer,
      {loaded(waveform("a", fourSamples(), 0xD0000040u)),
       loaded(waveform("empty", Signal(Samples{}, 1), 0xD0000048u)),
       loaded(waveform("c", fourSamples(), 0xD00000E0u)),
       loaded(waveform("unloaded", fourSamples(), 0xD0000100u), false)},
      0xD0000000u, SampleFormat::Tarvik);
  writer.setMemoryOffset(0xD0000100u);
  writer.addCode({0});
  return writer.writeFile(path);
}

// The assembler's stand-alone output of a source file.
bool assemblerOutput(const std::string& path) {
  const std::string source = path + ".asm";
  std::ofstream(source, std::ios::binary) << "loop: addi R1, R1, 1\nbrnz R1, loop\n";
  AWGAssembler assembler(vantorConstants());
  assembler.assembleFile(source);
  assembler.writeToFile(path);
  std::remove(source.c_str());
  return true;
}

const Sample kSamples[] = {
    {"empty.elf", emptyImage},
    {"stream.elf", viaStream},
    {"code_and_data.elf", codeAndData},
    {"empty_code.elf", emptyCode},
    {"offset_after_code.elf", offsetAfterCode},
    {"waves_mapped.elf", mappedWaveforms},
    {"waves_absolute.elf", absoluteWaveforms},
    {"assembler.elf", assemblerOutput},
    {"layout_mapped.elf", layoutMapped},
    {"layout_absolute.elf", layoutAbsolute},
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
