#include "compiler/Compiler.hpp"

#include "codegen/AsmCommands.hpp"
#include "codegen/Node.hpp"
#include "frontend/StaticResources.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WavetableFront.hpp"

#if __has_include("builtins/CustomFunctions.hpp")
#include "builtins/CustomFunctions.hpp"
#define VESL_HAVE_BUILTINS 1
#endif

namespace vexil {

Compiler::Compiler(const AWGCompilerConfig& configuration, const DeviceConstants& constants,
                   std::shared_ptr<WavetableFront> wavetable)
    : config(configuration), deviceConstants(constants), wavetableFront(std::move(wavetable)) {
  auto warnAtCurrentLine = [this](const std::string& text) { warningMessage(text, -1); };
  asmCommands = std::make_shared<AsmCommands>(config, wavetableFront, warnAtCurrentLine);
  waveformGenerator = std::make_shared<WaveformGenerator>(wavetableFront, warnAtCurrentLine);
#ifdef VESL_HAVE_BUILTINS
  customFunctions = std::make_shared<CustomFunctions>(config, deviceConstants, wavetableFront,
                                                      waveformGenerator, asmCommands,
                                                      warnAtCurrentLine);
#endif
  wavetableFront->setWarningCallback(
      [this](const std::string& text, int line) { warningMessage(text, line); });
  parserContext.setErrorCallback(
      [this](std::int32_t line, const std::string& text) { parserMessage(line, text); });
}

Compiler::~Compiler() = default;

}  // namespace vexil
