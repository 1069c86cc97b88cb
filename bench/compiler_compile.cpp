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
#include "builtins/CustomFunctions.hpp"
#include "compiler/Compiler.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "frontend/GlobalResources.hpp"
#include "frontend/StaticResources.hpp"
#include "waves/WavetableFront.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One program in one language: what comes before the rounds, the five
// statements of a round (with the round number i and i - 1 as arguments), and
// what comes after them.
struct Dialect {
  const char* head;
  const char* round;
  const char* tail;
};

constexpr Dialect kVesl{"var f(var p) {\n  return p + 1;\n}\nvar v0 = 1;\n",
                        "var v%1$d = v%2$d * 3 + %1$d;\n"
                        "cvar c%1$d = %1$d * 2 + 1;\n"
                        "if (v%1$d > c%1$d) {\n  v%1$d = v%1$d - 1;\n} else {\n  v%1$d = v%1$d + 2;\n}\n"
                        "v%1$d = f(v%1$d);\n"
                        "v%1$d += c%1$d;\n",
                        ""};

// The same statements in C, inside one function.
constexpr Dialect kC{"static int f(int p) { return p + 1; }\nint run(void) {\nint v0 = 1;\n",
                     "int v%1$d = v%2$d * 3 + %1$d;\n"
                     "const int c%1$d = %1$d * 2 + 1;\n"
                     "if (v%1$d > c%1$d) {\n  v%1$d = v%1$d - 1;\n} else {\n  v%1$d = v%1$d + 2;\n}\n"
                     "v%1$d = f(v%1$d);\n"
                     "v%1$d += c%1$d;\n",
                     "return 0;\n}\n"};

// Five statements per round; `statements` is rounded down to a multiple of five.
std::string generate(const Dialect& dialect, int statements) {
  std::string program = dialect.head;
  char line[512];
  for (int i = 1; 5 * i <= statements; ++i) {
    std::snprintf(line, sizeof line, dialect.round, i, i - 1);
    program += line;
  }
  return program + dialect.tail;
}

std::string generateProgram(int statements) { return generate(kVesl, statements); }
std::string generateC(int statements) { return generate(kC, statements); }

// Seconds `tcc -c` takes for the C program; negative when tcc is not there.
double tccSeconds(const std::string& program) {
  if (std::system("command -v tcc > /dev/null 2>&1") != 0) return -1.0;
  const std::string source = "/tmp/vesl_bench_compile.c";
  std::ofstream(source) << program;
  const auto start = Clock::now();
  const int status = std::system(("tcc -c " + source + " -o /tmp/vesl_bench_compile.o").c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return status == 0 ? seconds : -1.0;
}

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
