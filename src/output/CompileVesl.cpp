#include "output/CompileVesl.hpp"

#include <sstream>

#include <boost/json.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"
#include "output/AWGCompiler.hpp"
#include "output/CompileRequest.hpp"

namespace vexil {

namespace {

constexpr const char* kFailurePrefix = "Compilation failed: ";
constexpr const char* kNoImage = "no program image was produced";

[[noreturn]] void compilationFailed(const std::string& report, const std::string& fallback) {
  BOOST_THROW_EXCEPTION(Exception(QXResult_enum::QX_ERROR_GENERAL,
                                  kFailurePrefix + (report.empty() ? fallback : report)));
}

void padToWords(std::string& image) { image.resize((image.size() + 3) / 4 * 4, '\0'); }

std::string makeReport(const std::string& messages, std::uint64_t maxElfSize) {
  boost::json::object report;
  report["messages"] = messages;
  report["maxelfsize"] = maxElfSize;
  return boost::json::serialize(report);
}

}  // namespace

std::pair<std::string, std::string> compileVesl(const std::string& code, std::string devtype,
                                                std::string options, std::uint64_t index,
                                                const std::string& kwargsJson) {
  const CompileRequest request =
      makeCompileRequest(std::move(devtype), std::move(options), index, kwargsJson);
  AWGCompiler compiler(request.config);
  try {
    compiler.addWaveforms(request.waveforms);
    compiler.compileString(code);
    std::ostringstream out;
    compiler.writeToStream(out, request.outputName);
    std::string image = std::move(out).str();
    // Nothing written means the program did not compile: never hand that out as an image.
    if (image.empty()) compilationFailed(compiler.getCompileReport(), kNoImage);
    padToWords(image);
    return {std::move(image), makeReport(compiler.getCompileReport(), request.maxElfSize)};
  } catch (const QXAWGCompilerException& failure) {
    compilationFailed(compiler.getCompileReport(), failure.what());
  }
}

}  // namespace vexil
