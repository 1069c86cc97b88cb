// Compile time of whole programs: generated programs of 1,000, 10,000 and
// 100,000 statements (declarations, arithmetic, compile-time values, branches
// and calls of a user function) compiled from source text to the final
// instruction list on a Monder target; prints the best time of each size and
// the growth from one size to the next.

#include <algorithm>
#include <cstdio>
#include <string>

#include "CompileTiming.hpp"

namespace {

// Five statements per round; `statements` is rounded down to a multiple of five.
std::string generateProgram(int statements) {
  std::string program = "var f(var p) {\n  return p + 1;\n}\nvar v0 = 1;\n";
  char line[256];
  for (int i = 1; 5 * i <= statements; ++i) {
    std::snprintf(line, sizeof line,
                  "var v%d = v%d * 3 + %d;\n"
                  "cvar c%d = %d * 2 + 1;\n"
                  "if (v%d > c%d) {\n  v%d = v%d - 1;\n} else {\n  v%d = v%d + 2;\n}\n"
                  "v%d = f(v%d);\n"
                  "v%d += c%d;\n",
                  i, i - 1, i, i, i, i, i, i, i, i, i, i, i, i, i);
    program += line;
  }
  return program;
}

double compileSeconds(const std::string& program, std::size_t& instructions,
                      std::size_t& messages) {
  vexil::AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(vexil::AwgDeviceType::KELMDI);
  const vexil::bench::CompileTiming timing = vexil::bench::timeCompilation(config, program);
  instructions = timing.instructions;
  messages = timing.messages;
  return timing.seconds;
}

}  // namespace

int main() {
  double previous = 0.0;
  for (int statements : {1000, 10000, 100000}) {
    const std::string program = generateProgram(statements);
    double best = 1e30;
    std::size_t instructions = 0;
    std::size_t messages = 0;
    const int rounds = statements >= 100000 ? 1 : 3;
    for (int round = 0; round < rounds; ++round) {
      best = std::min(best, compileSeconds(program, instructions, messages));
    }
    std::printf("%7d statements (%8zu bytes): %9.2f ms, %7zu instructions, %zu messages", statements,
                program.size(), best * 1e3, instructions, messages);
    if (previous > 0.0) std::printf(", %.2fx the time of the previous size", best / previous);
    std::printf("\n");
    previous = best;
  }
  return 0;
}
