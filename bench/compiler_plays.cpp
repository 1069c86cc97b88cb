// Compile time of programs that play waves: fully unrolled programs of 1,000
// and 10,000 plays (four waves, one, two and merged channels, taken in turn),
// compiled from source text through the play built-ins and the waveform-load
// planning stage to the final instruction list, on a Tarvik (RASKKA) and a
// single-slot Monder target (KELMDI); prints the best time of each size and
// the growth from one size to the next.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "compiler/Compiler.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "waves/WavetableFront.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string generateProgram(int plays) {
  std::string program =
      "wave a = gauss(128, 64, 16);\nwave b = ones(64);\nwave c = ramp(96, 0, 1);\n";
  static const char* const kPlays[] = {"playWave(a);\n", "playWave(b, c);\n", "playWave(2, c);\n",
                                       "playWave(1, a, 2, b);\n"};
  for (int i = 0; i < plays; ++i) program += kPlays[i % 4];
  return program;
}

double compileSeconds(vexil::AwgDeviceType target, const std::string& program,
                      std::size_t& instructions, std::size_t& messages) {
  vexil::AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(target);
  config.singleSlotCache = target == vexil::AwgDeviceType::KELMDI;
  if (target == vexil::AwgDeviceType::RASKKA) config.memoryOffset = 0xD0000000;
  const vexil::DeviceConstants constants = vexil::getDeviceConstants(target);
  auto wavetable = std::make_shared<vexil::WavetableFront>(constants, 0, 0, "");
  vexil::Compiler compiler(config, constants, wavetable);
  const auto start = Clock::now();
  try {
    instructions = compiler.compile(program).first.size();
  } catch (const std::exception& e) {
    std::printf("  compilation failed: %s\n", e.what());
    instructions = 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  messages = compiler.getCompileMessages().size();
  return seconds;
}

}  // namespace

int main() {
  for (const auto target : {vexil::AwgDeviceType::RASKKA, vexil::AwgDeviceType::KELMDI}) {
    std::printf("%s\n", target == vexil::AwgDeviceType::RASKKA ? "RASKKA" : "KELMDI");
    double previous = 0.0;
    for (int plays : {1000, 10000}) {
      const std::string program = generateProgram(plays);
      double best = 1e30;
      std::size_t instructions = 0;
      std::size_t messages = 0;
      for (int round = 0; round < 3; ++round) {
        best = std::min(best, compileSeconds(target, program, instructions, messages));
      }
      std::printf("%7d plays: %9.2f ms, %7zu instructions, %zu messages", plays, best * 1e3,
                  instructions, messages);
      if (previous > 0.0) std::printf(", %.2fx the time of the previous size", best / previous);
      std::printf("\n");
      previous = best;
    }
  }
  return 0;
}
