// Compile time of whole programs: generated programs of 1,000, 10,000 and
// 100,000 statements (declarations, arithmetic, compile-time values, branches
// and calls of a user function) compiled from source text to the final
// instruction list on a Monder target; prints the best time of each size and
// the growth from one size to the next. Where `tcc` is installed, the same
// program written in C is compiled with `tcc -c` side by side for comparison.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CompileTiming.hpp"
#include "GeneratedProgram.hpp"
#include "builtins/CustomFunctions.hpp"
#include "compiler/Compiler.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "frontend/GlobalResources.hpp"
#include "frontend/StaticResources.hpp"
#include "waves/WavetableFront.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using vexil::bench::generateC;
using vexil::bench::generateProgram;
using vexil::bench::tccSeconds;

double compileSeconds(const std::string& program, std::size_t& instructions,
                      std::size_t& messages, std::uint64_t& work) {
  vexil::AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(vexil::AwgDeviceType::KELMDI);
  const vexil::bench::CompileTiming timing = vexil::bench::timeCompilation(config, program);
  instructions = timing.instructions;
  messages = timing.messages;
  work = timing.work;
  return timing.seconds;
}

// Parsing and evaluation alone (what the evaluator core does before the frame,
// the optimiser and the load planning), on the calling thread.
double evaluateSeconds(const std::string& program) {
  vexil::AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(vexil::AwgDeviceType::KELMDI);
  vexil::bench::TargetCompiler target(config);
  vexil::Compiler& compiler = target.compiler;
  const auto start = Clock::now();
  const auto root = compiler.parse(program);
  auto predefined = std::make_shared<vexil::StaticResources>([](const std::string&) {});
  predefined->init(config, target.constants);
  auto global = std::make_shared<vexil::GlobalResources>(predefined);
  compiler.customFunctions->globalScope = global;
  compiler.evaluate(root, global);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Each size next to its double, so that the cost of doubling the input shows.
  // Sizes given on the command line replace the default ones (for profiling).
  std::vector<int> sizes{1000, 2000, 10000, 20000, 50000, 100000};
  if (argc > 1) sizes.clear();
  for (int arg = 1; arg < argc; ++arg) sizes.push_back(std::atoi(argv[arg]));
  double previous = 0.0;
  int previousStatements = 0;
  for (int statements : sizes) {
    const std::string program = generateProgram(statements);
    double best = 1e30;
    std::size_t instructions = 0;
    std::size_t messages = 0;
    std::uint64_t work = 0;
    const int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
      best = std::min(best, compileSeconds(program, instructions, messages, work));
    }
    std::printf("%7d statements (%8zu bytes): %9.2f ms, %7zu instructions, %zu messages, %llu work units",
                statements, program.size(), best * 1e3, instructions, messages,
                static_cast<unsigned long long>(work));
    if (previous > 0.0) {
      std::printf(", %.2fx the time for %.1fx the statements", best / previous,
                  static_cast<double>(statements) / previousStatements);
    }
    std::printf("; parse and evaluation %.2f ms", evaluateSeconds(program) * 1e3);
    const double tcc = tccSeconds(generateC(statements));
    if (tcc > 0.0) std::printf("; tcc -c %.2f ms (%.1fx)", tcc * 1e3, best / tcc);
    std::printf("\n");
    std::fflush(stdout);
    previous = best;
    previousStatements = statements;
  }
  return 0;
}
