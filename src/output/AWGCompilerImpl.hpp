#pragma once
// What the compile driver keeps: the target's constants, the wave tables, the
// evaluator, the assembler, and the texts and diagnostics of the last
// compilation that the output writers need afterwards.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/Assembler.hpp"
#include "codegen/InstructionRefs.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/CompilerMessage.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/CancelCallback.hpp"
#include "foundation/OwnedBlockAllocator.hpp"
#include "output/AWGAssembler.hpp"
#include "output/WaveformFileIntake.hpp"

namespace vexil {

class ElfWriter;
class WavetableFront;
class WaveformIR;
class WavetableIR;
enum class WaveOrder : std::int32_t;

class AWGCompilerImpl {
 public:
  explicit AWGCompilerImpl(const AWGCompilerConfig& config);
  ~AWGCompilerImpl();
  AWGCompilerImpl(const AWGCompilerImpl&) = delete;
  AWGCompilerImpl& operator=(const AWGCompilerImpl&) = delete;

  void compileFile(const std::string& path);
  void compileString(std::string source);
  // The same on text the caller keeps, unchanged, until the image is written.
  void compileBorrowedString(std::string_view source);
  void addWaveforms(const std::vector<std::string>& paths);

  void writeToStream(std::ostream& out, const std::string& fileName);
  std::string writeToString(const std::string& fileName);
  bool writeToBuffer(const std::string& fileName,
                     const std::function<std::uint8_t*(std::size_t)>& buffer);
  void writeToFile(const std::string& path);
  void writeAssemblerToFile(const std::string& path);
  std::string getAssemblerHeader(const std::string& path) const;

  void setCancelCallback(std::weak_ptr<CancelCallback> callback);
  void setProgressCallback(std::weak_ptr<ProgressCallback> callback);
  std::string getCompileReport() const;

  // The metadata texts of the image.
  std::string getJsonArguments(const std::string& fileName) const;
  std::string getJsonVersion() const;
  std::vector<std::uint32_t> getBinVersion() const;

  // The assembler text of an instruction list: labels share the line of the
  // instruction that follows them.
  static OwnedString renderAssemblerText(const InstructionRefs& program);

 private:
  // Compiles `sourceText_`, the text the last compile call gave.
  void compileSourceText();
  void checkFifoPlayMode() const;
  void checkProgramLimits();
  void failWith(int messageId, std::uint64_t count, std::uint64_t limit);
  void appendCompilerMessages();
  // The used waveforms of the last compilation in the given order.
  std::vector<std::shared_ptr<WaveformIR>> usedWaveforms(WaveOrder order) const;
  // The image's writer with every section added; false after a syntax error.
  bool buildImage(ElfWriter& writer, const std::string& fileName) const;
  void addMetadataSections(ElfWriter& writer, const std::string& fileName) const;

  const AWGCompilerConfig& config_;
  DeviceConstants constants_;
  std::shared_ptr<WavetableFront> wavetableFront_;
  std::shared_ptr<WavetableIR> wavetableIR_;
  Compiler compiler_;
  std::string sourcePath_;
  // The text compiled: `ownedSource_`, or the caller's own.
  std::string ownedSource_;
  std::string_view sourceText_;
  OwnedString assemblerText_;  // megabytes for a long program: a block of the library's own
  // The warnings of the waveform files given so far, reported before those of
  // the compilation.
  std::vector<CompilerMessage> intakeMessages_;
  std::vector<CompilerMessage> compileMessages_;
  AWGAssembler assembler_;
  std::vector<std::string> waveformPaths_;
  WaveformFileSamples waveformFileSamples_;
  std::weak_ptr<CancelCallback> cancelCallback_;
  std::weak_ptr<ProgressCallback> progressCallback_;
};

}  // namespace vexil
