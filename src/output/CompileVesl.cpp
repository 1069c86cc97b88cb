/*
 * Runs one compilation from the raw call arguments to a padded program image. The request is built
 * and checked first, so refusals escape before anything compiles. Then, with the compilation
 * memory and its Running object alive, the compiler loads the waveforms, compiles and writes the
 * image into a buffer supplied by the caller. A QXAWGCompilerException or a missing image becomes
 * a general Exception carrying the compile report, made valid UTF-8. The second overload wraps the
 * first, using a std::string as the buffer.
 */
#include "output/CompileVesl.hpp"

#include <cstring>

#include <boost/throw_exception.hpp>

#include "foundation/CompilationMemory.hpp"
#include "foundation/Exception.hpp"
#include "output/AWGCompiler.hpp"
#include "output/CompileRequest.hpp"

namespace vexil {

namespace {

constexpr const char* kFailurePrefix = "Compilation failed: ";
constexpr const char* kNoImage = "no program image was produced";

// Length of the well-formed UTF-8 sequence at `at` (RFC 3629: no over-long
// forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
std::size_t utf8SequenceLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Only the first continuation byte has a narrowed range: E0 needs A0–BF against over-long forms,
  // ED needs 80–9F against surrogates, F0 needs 90–BF and F4 needs 80–8F; later bytes need only
  // the 10xxxxxx pattern.
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

// Messages may quote source bytes that are not UTF-8; the caller's text type
// needs UTF-8, so each bad byte becomes U+FFFD.
std::string withValidUtf8(const std::string& text) {
  std::string valid;
  valid.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8SequenceLength(text, at);
    // Only one byte is replaced per step: E2 82 41 gives U+FFFD, U+FFFD, "A", because the 82 is
    // then tried as a lead byte.
    if (length == 0) {
      valid += "\xEF\xBF\xBD";
      ++at;
    } else {
      valid.append(text, at, length);
      at += length;
    }
  }
  return valid;
}

[[noreturn]] void compilationFailed(const std::string& report, const std::string& fallback) {
  BOOST_THROW_EXCEPTION(
      Exception(QXResult_enum::QX_ERROR_GENERAL,
                withValidUtf8(kFailurePrefix + (report.empty() ? fallback : report))));
}

// Rounds up to a whole word: 13 gives 16, 16 stays 16, 0 stays 0.
std::size_t paddedToWords(std::size_t bytes) { return (bytes + 3) / 4 * 4; }

}  // namespace

CompileVeslResult compileVesl(std::string_view code, std::string devtype, std::string options,
                              std::uint64_t index, const std::string& kwargsJson,
                              const ImageBuffer& buffer) {
  // The compilation's memory, as foundation/CompilationMemory.hpp lays down.
  const CompilationMemory memory;
  const CompileRequest request =
      makeCompileRequest(std::move(devtype), std::move(options), index, kwargsJson);
  AWGCompiler compiler(request.config);
  const CompilationMemory::Running running;
  try {
    compiler.addWaveforms(request.waveforms);
    compiler.compileBorrowedString(code);
    // The callback gets the exact image size, asks the caller for the padded size and zeroes the
    // bytes after the image.
    const bool written = compiler.writeToBuffer(request.outputName, [&](std::size_t bytes) {
      const std::size_t padded = paddedToWords(bytes);
      std::uint8_t* out = buffer(padded);
      std::memset(out + bytes, 0, padded - bytes);
      return out;
    });
    // Nothing written means the program did not compile: never hand that out as an image.
    if (!written) compilationFailed(compiler.getCompileReport(), kNoImage);
    return {std::string(), compiler.getCompileReport(), request.maxElfSize};
  } catch (const QXAWGCompilerException& failure) {
    compilationFailed(compiler.getCompileReport(), failure.what());
  }
}

CompileVeslResult compileVesl(std::string_view code, std::string devtype, std::string options,
                              std::uint64_t index, const std::string& kwargsJson) {
  std::string image;
  CompileVeslResult result = compileVesl(code, std::move(devtype), std::move(options),
                                         index, kwargsJson, [&image](std::size_t bytes) {
                                           image.resize(bytes);
                                           return reinterpret_cast<std::uint8_t*>(image.data());
                                         });
  result.image = std::move(image);
  return result;
}

}  // namespace vexil
