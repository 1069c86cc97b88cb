// Compile time of programs that play waves: fully unrolled programs of 1,000
// and 10,000 plays (four waves, one, two and merged channels, taken in turn),
// compiled from source text through the play built-ins and the waveform-load
// planning stage to the final instruction list, on a Tarvik (RASKKA) and a
// single-slot Monder target (KELMDI); prints the best time of each size and
// the growth from one size to the next.

#include <cstdio>
#include <string>

#include "CompileTiming.hpp"

namespace {

std::string generateProgram(int plays) {
  std::string program =
      "wave a = gauss(128, 64, 16);\nwave b = ones(64);\nwave c = ramp(96, 0, 1);\n";
  static const char* const kPlays[] = {"playWave(a);\n", "playWave(b, c);\n", "playWave(2, c);\n",
                                       "playWave(1, a, 2, b);\n"};
  for (int i = 0; i < plays; ++i) program += kPlays[i % 4];
  return program;
}

vexil::bench::CompileTiming compile(vexil::AwgDeviceType target, const std::string& program) {
  vexil::AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(target);
  config.singleSlotCache = target == vexil::AwgDeviceType::KELMDI;
  if (target == vexil::AwgDeviceType::RASKKA) config.memoryOffset = 0xD0000000;
  return vexil::bench::timeCompilation(config, program);
}

}  // namespace

int main() {
  for (const auto target : {vexil::AwgDeviceType::RASKKA, vexil::AwgDeviceType::KELMDI}) {
    std::printf("%s\n", target == vexil::AwgDeviceType::RASKKA ? "RASKKA" : "KELMDI");
    double previous = 0.0;
    for (int plays : {1000, 10000}) {
      const std::string program = generateProgram(plays);
      vexil::bench::CompileTiming best = compile(target, program);
      for (int round = 1; round < 3; ++round) {
        const vexil::bench::CompileTiming timing = compile(target, program);
        if (timing.seconds < best.seconds) best = timing;
      }
      std::printf("%7d plays: %9.2f ms, %7zu instructions, %zu messages", plays, best.seconds * 1e3,
                  best.instructions, best.messages);
      if (previous > 0.0) {
        std::printf(", %.2fx the time of the previous size", best.seconds / previous);
      }
      std::printf("\n");
      previous = best.seconds;
    }
  }
  return 0;
}
