// The outputs of a compilation: the ELF program image with its waveform
// segments and metadata sections, and the assembler listing file.

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>

#include <boost/throw_exception.hpp>

#include "builtins/AccessMode.hpp"
#include "builtins/CustomFunctions.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "foundation/TimeFormat.hpp"
#include "foundation/Version.hpp"
#include "output/AWGCompilerImpl.hpp"
#include "output/ElfWriter.hpp"
#include "output/ProgramMetadata.hpp"
#include "output/WaveformSegments.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil {

namespace {

constexpr int kNothingToWrite = 43;
constexpr int kCannotWriteFile = 148;
constexpr std::uint16_t kExecutable = 2;  // ET_EXEC

[[noreturn]] void cannotWrite(const std::string& name) {
  BOOST_THROW_EXCEPTION(QXAWGCompilerException(ErrorMessages::format(kCannotWriteFile, name)));
}

void addText(ElfWriter& writer, std::string_view text, const char* name) {
  writer.addData(text.data(), text.size(), name);
}

bool isRaskTarget(std::int32_t deviceType) {
  return deviceType == static_cast<std::int32_t>(AwgDeviceType::RASKKA) ||
         deviceType == static_cast<std::int32_t>(AwgDeviceType::RASKTE);
}

}  // namespace

void AWGCompilerImpl::writeToStream(std::ostream& out, const std::string& fileName) {
  ElfWriter writer(kExecutable);
  if (!buildImage(writer, fileName)) return;
  if (!writer.writeFile(out)) cannotWrite(fileName);
}

std::string AWGCompilerImpl::writeToString(const std::string& fileName) {
  ElfWriter writer(kExecutable);
  std::string image;
  if (!buildImage(writer, fileName)) return image;
  if (!writer.writeImage(image)) cannotWrite(fileName);
  return image;
}

bool AWGCompilerImpl::writeToBuffer(const std::string& fileName,
                                    const std::function<std::uint8_t*(std::size_t)>& buffer) {
  ElfWriter writer(kExecutable);
  if (!buildImage(writer, fileName)) return false;
  const std::optional<std::uint64_t> size = writer.imageSize();
  if (!size) cannotWrite(fileName);
  if (!writer.writeImage(buffer(static_cast<std::size_t>(*size)), *size)) cannotWrite(fileName);
  return true;
}

bool AWGCompilerImpl::buildImage(ElfWriter& writer, const std::string& fileName) const {
  if (compiler_.hadSyntaxError()) return false;
  const std::span<const std::uint32_t> words = assembler_.getOpcode();
  if (words.empty())
    BOOST_THROW_EXCEPTION(QXAWGCompilerException(errMsg[kNothingToWrite]));

  writer.setMemoryOffset(config_.memoryOffset);
  if (constants_.mappedWaveforms) {
    addWaveformSegmentsMapped(writer, usedWaveforms(WaveOrder::ByIndex), config_.sampleFormat);
  } else {
    addWaveformSegmentsAbsolute(writer, usedWaveforms(WaveOrder::ByAddress),
                                wavetableIR_->getFirstWaveformOffset(), config_.sampleFormat);
  }
  // The code follows the waveforms, not the configured memory offset.
  writer.setMemoryOffset(wavetableIR_->getNextSegmentAddress());
  writer.addCode(words);
  addMetadataSections(writer, fileName);
  return true;
}

WaveformList AWGCompilerImpl::usedWaveforms(WaveOrder order) const {
  WaveformList waves;
  wavetableIR_->forEachUsedWaveform(
      [&waves](const std::shared_ptr<WaveformIR>& wave) { waves.push_back(wave); }, order);
  return waves;
}

void AWGCompilerImpl::addMetadataSections(ElfWriter& writer, const std::string& fileName) const {
  addText(writer, std::filesystem::path(fileName).filename().string(), ".filename");
  if (config_.compressSections) {
    addText(writer, compressSourceString(sourceText_, fileName), ".c");
    addText(writer, compressSourceString(assemblerText_, fileName), ".asm");
  } else {
    addText(writer, sourceText_, ".c");
    addText(writer, assemblerText_, ".asm");
  }
  writer.addWords(compiler_.getLineMap(0), ".linenr");

  const CustomFunctions& library = *compiler_.getCustomFunctions();
  const std::vector<NodeMapItem>& nodes = library.getNodeAccessList();
  if (isRaskTarget(config_.deviceType)) {
    addText(writer, toLittleEndianBytes(makeNodesBinary(nodes)), ".nodes");
  } else {
    const auto& modes = library.getNodeToModeMap();
    addText(writer,
            makeNodesJson(nodes,
                          [&modes](const NodeMapItem& node) {
                            std::vector<std::string> names;
                            // Every accessed node has its modes recorded with it.
                            for (AccessMode mode : modes.at(node))
                              names.emplace_back(toString(mode));
                            return names;
                          }),
            ".nodes_json");
  }

  const std::vector<int> channels = compiler_.getChannelInfo();
  addText(writer,
          toLittleEndianBytes(std::vector<std::int32_t>(channels.begin(), channels.end())),
          ".channels");
  if (!std::isnan(config_.sampleRate) && compiler_.usedDeviceSampleRate()) {
    const float rate = static_cast<float>(config_.sampleRate);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &rate, sizeof bits);
    addText(writer, toLittleEndianBytes(std::vector<std::uint32_t>{bits}),
            ".required_sample_rate");
  }
  addText(writer, wavetableIR_->getJsonIndex(config_.sampleFormat), ".waveforms");
  addText(writer, getJsonArguments(fileName), ".arguments");
  addText(writer, getJsonVersion(), ".version_json");
  addText(writer, toLittleEndianBytes(getBinVersion()), ".version_bin");
}

std::string AWGCompilerImpl::getJsonArguments(const std::string& fileName) const {
  return makeArgumentsJson(fileName, sourcePath_, waveformPaths_);
}

std::string AWGCompilerImpl::getJsonVersion() const {
  const CustomFunctions& library = *compiler_.getCustomFunctions();
  const auto& required = library.getRequiredOptions();
  return makeVersionJson(config_.deviceType, constants_.bitstreamVersion,
                         static_cast<std::int32_t>(library.getExternalTriggering()),
                         std::vector<std::string>(required.begin(), required.end()));
}

std::vector<std::uint32_t> AWGCompilerImpl::getBinVersion() const {
  return makeVersionBin(config_.deviceType, constants_.bitstreamVersion);
}

void AWGCompilerImpl::writeToFile(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  writeToStream(out, path);
}

std::string AWGCompilerImpl::getAssemblerHeader(const std::string& path) const {
  const std::string stars(78, '*');
  std::string header = "//" + stars + "\n// " + path + "\n//" + std::string(78, '-') +
                       "\n//\n// This file was generated automatically, do not edit!\n//\n";
  if (!sourcePath_.empty()) header += "// Source file : " + sourcePath_ + "\n";
  header += "// Compiler    : qxAWG Compiler Version " + std::string(TesselVersion::fullVersion) +
            "\n// Created     : " + formatTime(static_cast<std::int64_t>(std::time(nullptr)), false, true) + "\n//\n//" + stars +
            "\n\n\n";
  return header;
}

void AWGCompilerImpl::writeAssemblerToFile(const std::string& path) {
  if (compiler_.hadSyntaxError()) return;
  if (assemblerText_.empty())
    BOOST_THROW_EXCEPTION(QXAWGCompilerException(errMsg[kNothingToWrite]));
  const std::string text = getAssemblerHeader(path) + std::string(assemblerText_) + "\n";
  std::ofstream out(path);
  if (!out) cannotWrite(path);
  out << text;
}

}  // namespace vexil
