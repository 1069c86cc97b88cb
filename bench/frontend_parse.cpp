// Parse throughput of the front end: scans and parses generated programs of
// 20,000 and 100,000 lines mixing declarations, expressions, calls, branches,
// loops and comments, and a 300,000-term operator chain; prints time and rate
// of each. First, in a fresh process, the memory the syntax tree of the
// 100,000-statement program of the whole-compilation benchmarks takes.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/ResidentMemory.hpp"
#include "GeneratedProgram.hpp"
#include "frontend/Expression.hpp"
#include "frontend/VeslParserContext.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string generateProgram(int lines) {
  static const char* const kLines[] = {
      "var a%d = %d;",
      "a%d = a%d * 3 + (a%d - 1) / 2;  // arithmetic",
      "if (a%d > %d) { playWave(w, 0x1F); } else { wait(%d); }",
      "repeat (%d) { setDIO(a%d << 2 | 1); }",
      "/* block comment */ cvar c%d = 0b1011 + 1.5e3;",
      "while (a%d != 0) { a%d -= 1; }",
      "switch (a%d) { case 1: f(\"text\"); default: g(a%d, 2.5); }",
      "for (var i%d = 0; i%d < 10; i%d++) { h(i%d); }",
  };
  std::string program;
  program.reserve(static_cast<std::size_t>(lines) * 48);
  char line[256];
  const int kinds = static_cast<int>(sizeof kLines / sizeof kLines[0]);
  for (int i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, kLines[i % kinds], i, i, i, i);
    program += line;
    program += '\n';
  }
  return program;
}

std::string generateChain(int terms) {
  std::string program = "x = 1";
  program.reserve(static_cast<std::size_t>(terms) * 2 + 8);
  for (int i = 1; i < terms; ++i) program += "+1";
  program += ";\n";
  return program;
}

long minorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void measure(const char* name, const std::string& program, int rounds) {
  vexil::VeslParserContext context;
  double best = 1e30;
  double first = 0.0;
  long firstFaults = 0;
  for (int round = 0; round < rounds; ++round) {
    const long faults = minorPageFaults();
    const auto start = Clock::now();
    vexil::VeslParserContext::ParseOutcome outcome = context.parse(program);
    outcome.root.reset();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (context.hadSyntaxError() || outcome.status != 0) {
      std::printf("%s: parse failed\n", name);
      return;
    }
    if (round == 0) {
      first = seconds;
      firstFaults = minorPageFaults() - faults;
    }
    if (seconds < best) best = seconds;
  }
  // The first round also pays for fresh memory pages; later rounds reuse them.
  std::printf(
      "%-22s %9zu bytes  first %8.3f ms (%ld page faults)  best of %d %8.3f ms  %6.1f MB/s\n", name,
      program.size(), first * 1e3, firstFaults, rounds, best * 1e3,
      static_cast<double>(program.size()) / best / 1e6);
}

// Resident memory the tree adds, per statement: with the code generator's
// data after evaluation it makes the peak of a whole compilation, which must
// stay within a kilobyte per statement.
void measureTreeMemory(int statements) {
  constexpr double kGoalBytesPerStatement = 800;
  const std::string program = vexil::bench::generateProgram(statements);
  vexil::VeslParserContext context;
  const std::size_t before = vexil::support::residentBytes();
  vexil::VeslParserContext::ParseOutcome outcome = context.parse(program);
  const std::size_t after = vexil::support::residentBytes();
  if (!outcome.root) {
    std::printf("tree memory: parse failed\n");
    return;
  }
  const double perStatement = static_cast<double>(after - before) / statements;
  std::printf("tree of %d statements %8.1f MiB = %6.0f bytes per statement   goal <= %.0f  %s\n",
              statements, static_cast<double>(after - before) / (1 << 20), perStatement,
              kGoalBytesPerStatement, perStatement <= kGoalBytesPerStatement ? "met" : "NOT MET");
}

// A one-line program parsed many times, its trees kept as a caller keeps them:
// the cost of a parse that is nearly all set-up, and the memory each tree pins.
void measureSmall(const char* program, int rounds) {
  vexil::VeslParserContext context;
  std::vector<vexil::Expression::Ptr> kept;
  kept.reserve(static_cast<std::size_t>(rounds));
  const long faults = minorPageFaults();
  const auto start = Clock::now();
  for (int round = 0; round < rounds; ++round) kept.push_back(context.parse(program).root);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-22s %9d trees  %8.3f us a parse  %6.1f page faults a tree\n", program, rounds,
              seconds / rounds * 1e6, static_cast<double>(minorPageFaults() - faults) / rounds);
}

}  // namespace

int main() {
  // First, while no earlier parse has left memory to reuse.
  measureTreeMemory(100000);
  measureSmall("var x = 1;", 1000);
  // Small enough for the pooled node blocks to hold the whole tree, so later
  // rounds parse into pages that are already mapped.
  measure("20000-line program", generateProgram(20000), 5);
  measure("100000-line program", generateProgram(100000), 5);
  measure("300000-term chain", generateChain(300000), 5);
  return 0;
}
