// What compile-time loops and inlined calls cost, and how long programs that
// would unroll or inline without end take to meet the compilation's limits:
// a loop unrolled to the default pass limit, three nested loops of 1,000
// passes each, thirty levels of calls that each call the level below twice,
// and a recursion whose every level nests 3,000 blocks deep. Prints the time
// of each on a Monder target, the first message, and the peak memory so far.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "CompileTiming.hpp"
#include "compiler/Compiler.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "waves/WavetableFront.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string unrolledToTheLimit() {
  return "cvar a = 0;\nfor (cvar i = 0; i < 131072; i++) {\n  a = a + i;\n}\nvar x = a;\n";
}

std::string nestedLoops() {
  return "cvar a = 0;\nfor (cvar i = 0; i < 1000; i++) {\n  for (cvar j = 0; j < 1000; j++) {\n"
         "    for (cvar k = 0; k < 1000; k++) {\n      a = a + 1;\n    }\n  }\n}\n";
}

std::string doublingCalls() {
  std::string source = "cvar c = 0;\nvoid f0() {\n  c = c + 1;\n}\n";
  for (int level = 1; level <= 30; ++level) {
    const std::string below = "f" + std::to_string(level - 1) + "();\n";
    source += "void f" + std::to_string(level) + "() {\n  " + below + "  " + below + "}\n";
  }
  return source;
}

std::string deepRecursion() {
  std::string source = "var g(var n) {\n";
  for (int i = 0; i < 3000; ++i) source += "{ ";
  source += "g(n); cvar q = 1; ";
  for (int i = 0; i < 3000; ++i) source += "} cvar q = 1; ";
  return source + "\n  return 0;\n}\n";
}

long peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

void measure(const char* name, const std::string& program) {
  vexil::AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(vexil::AwgDeviceType::KELMDI);
  vexil::bench::TargetCompiler target(config);
  vexil::Compiler& compiler = target.compiler;
  const auto start = Clock::now();
  std::string outcome = "compiled";
  try {
    compiler.compile(program);
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const auto messages = compiler.getCompileMessages();
  std::printf("%-22s %8.3f s  %9llu work  peak %5ld MB  %s%s%s\n", name, seconds,
              static_cast<unsigned long long>(compiler.workSpent()), peakMegabytes(),
              outcome.c_str(), messages.empty() ? "" : ": ",
              messages.empty() ? "" : messages.front().str().c_str());
}

}  // namespace

int main() {
  measure("unrolled to the limit", unrolledToTheLimit());
  measure("recursion, deep levels", deepRecursion());
  measure("nested loops", nestedLoops());
  measure("doubling calls", doublingCalls());
  return 0;
}
