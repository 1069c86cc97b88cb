#pragma once
// The compile driver: one compilation of a Vesl program for one sequencer core,
// and the outputs of it (the program image, the assembler listing, the report).
// A thin facade over its implementation, so that users of the driver see none
// of the compiler's headers.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/AWGCompilerConfig.hpp"
#include "foundation/CancelCallback.hpp"

namespace vexil {

class AWGCompilerImpl;

class AWGCompiler {
 public:
  // `config` must outlive the driver; the driver never changes it.
  explicit AWGCompiler(const AWGCompilerConfig& config);
  ~AWGCompiler();
  AWGCompiler(const AWGCompiler&) = delete;
  AWGCompiler& operator=(const AWGCompiler&) = delete;

  void compileFile(const std::string& path);
  void compileString(const std::string& source);
  // The same, taking the text over instead of copying it: a long program's
  // text is then held once (the image's source section reads it at the end).
  void compileString(std::string&& source);
  // The same on text that stays the caller's: it must outlive the last image
  // written. A caller that holds the text anyway (an interpreter's string)
  // then needs no copy of it.
  void compileBorrowedString(std::string_view source);
  // Registers the waveform files and folders before a compilation.
  void addWaveforms(const std::vector<std::string>& paths);

  // The ELF program image; nothing is written after a syntax error.
  void writeToStream(std::ostream& out, const std::string& fileName);
  // The same image in memory; empty after a syntax error.
  std::string writeToString(const std::string& fileName);
  // The same image written straight into a buffer of the caller's: `buffer` is
  // given the image's size and returns where to write that many bytes. False
  // (and `buffer` not called) after a syntax error.
  using ImageBuffer = std::function<std::uint8_t*(std::size_t bytes)>;
  bool writeToBuffer(const std::string& fileName, const ImageBuffer& buffer);
  void writeToFile(const std::string& path);
  void writeAssemblerToFile(const std::string& path);

  void setCancelCallback(std::weak_ptr<CancelCallback> callback);
  void setProgressCallback(std::weak_ptr<ProgressCallback> callback);

  // The diagnostics of the last compilation, one a line, then the assembler's.
  std::string getCompileReport() const;

 private:
  std::unique_ptr<AWGCompilerImpl> impl_;
};

}  // namespace vexil
