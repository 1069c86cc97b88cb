#pragma once
// One timed compilation from source text to the final instruction list, for
// the benchmarks of whole compilations.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "compiler/Compiler.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::bench {

struct CompileTiming {
  double seconds = 0.0;
  // 0 after a failed compilation (its text is printed).
  std::size_t instructions = 0;
  std::size_t messages = 0;
  // Evaluation work spent (Compiler::workSpent).
  std::uint64_t work = 0;
};

// A fresh compiler for the configured target, with the device constants it
// refers to and an empty wavetable.
struct TargetCompiler {
  explicit TargetCompiler(const AWGCompilerConfig& config)
      : constants(getDeviceConstants(static_cast<AwgDeviceType>(config.deviceType))),
        compiler(config, constants, std::make_shared<WavetableFront>(constants, 0, 0, "")) {}

  const DeviceConstants constants;
  Compiler compiler;
};

// Compiles `program` with a fresh compiler for the configured target.
inline CompileTiming timeCompilation(const AWGCompilerConfig& config, const std::string& program) {
  TargetCompiler target(config);
  Compiler& compiler = target.compiler;
  CompileTiming timing;
  const auto start = std::chrono::steady_clock::now();
  try {
    timing.instructions = compiler.compile(program).first.size();
  } catch (const std::exception& e) {
    std::printf("  compilation failed: %s\n", e.what());
  }
  timing.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.messages = compiler.getCompileMessages().size();
  timing.work = compiler.workSpent();
  return timing;
}

}  // namespace vexil::bench
