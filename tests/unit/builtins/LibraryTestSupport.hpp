#pragma once
// A built-in library over the real emitter, waveform generator and wave table
// of one target, with the scopes of a compilation and the warnings collected,
// and helpers that build argument values and read the library's failures.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../frontend/ResourcesTestSupport.hpp"
// thrownBy<E>(action)
#include "../waves/WaveformGeneratorTestSupport.hpp"
#include "builtins/CustomFunctions.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::testing {

struct LibrarySetup {
  AwgDeviceType target = AwgDeviceType::RASKKA;
  double sampleRate = std::nan("");
  std::vector<std::string> deviceOptions = {};
  // Default: the target's own play mode.
  std::optional<bool> fifoPlayMode = std::nullopt;
};

class Library {
 public:
  explicit Library(const LibrarySetup& setup = {})
      : constants(getDeviceConstants(setup.target)), scopes(setup.target, setup.sampleRate) {
    config.deviceType = static_cast<std::int32_t>(setup.target);
    config.sampleRate = setup.sampleRate;
    config.fifoPlayMode = setup.fifoPlayMode.value_or(constants.fifoPlayMode);
    config.deviceOptions = setup.deviceOptions;
    const auto warn = [this](const std::string& text) { warnings.push_back(text); };
    wavetable = std::make_shared<WavetableFront>(constants, 0, 0, "");
    asmCommands = std::make_shared<AsmCommands>(config, wavetable, warn);
    generator = std::make_shared<WaveformGenerator>(wavetable, warn);
    library = std::make_unique<CustomFunctions>(config, constants, wavetable, generator,
                                                asmCommands, warn);
    library->globalScope = scopes.global;
  }
  // The callbacks refer to this object.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  EvalResults::Ptr call(const std::string& name, const CustomFunctions::Arguments& args = {}) {
    return library->call(name, args, scopes.global);
  }

  AWGCompilerConfig config;
  DeviceConstants constants;
  CompilationScopes scopes;
  std::vector<std::string> warnings;
  std::shared_ptr<WavetableFront> wavetable;
  std::shared_ptr<AsmCommands> asmCommands;
  std::shared_ptr<WaveformGenerator> generator;
  std::unique_ptr<CustomFunctions> library;
};

// Argument values as the evaluator hands them over.
inline EvalResultValue constant(double number) {
  return EvalResultValue(TYPE_CONST, SUBTYPE_NONE, Value(number));
}
inline EvalResultValue cvar(double number) {
  return EvalResultValue(TYPE_CVAR, SUBTYPE_NONE, Value(number));
}
inline EvalResultValue text(const std::string& content) {
  return EvalResultValue(TYPE_STRING, content);
}
inline EvalResultValue runtime(int reg = 7) {
  return EvalResultValue(TYPE_VAR, SUBTYPE_NONE, Value(), reg);
}
inline EvalResultValue wave(const std::string& name) { return EvalResultValue(TYPE_WAVE, name); }

// The text of whatever std::exception `action` throws; empty when it throws none.
inline std::string anyFailure(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace vexil::testing
