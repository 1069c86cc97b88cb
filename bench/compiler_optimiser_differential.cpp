// The optimiser against no optimiser, on many generated programs: each seed
// gives a program of run-time variables with branches, loops and switches,
// compiled for a Tarvik and a Monder target unoptimised and with every pass,
// and run in the instruction simulator; the two runs must do the same.
// Prints every program whose runs differ and the counts of each outcome.
//
//   bench_compiler_optimiser_differential [count] [first seed] [optimiser mode]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/support/OptimiserDifferential.hpp"

namespace {

using vexil::test::Differential;

struct Tally {
  long same = 0;
  long different = 0;
  long notCompiled = 0;
  long notOptimised = 0;
  long undecided = 0;

  void add(Differential::Outcome outcome) {
    switch (outcome) {
      case Differential::Outcome::SAME:
        ++same;
        return;
      case Differential::Outcome::DIFFERENT:
        ++different;
        return;
      case Differential::Outcome::NOT_COMPILED:
        ++notCompiled;
        return;
      case Differential::Outcome::NOT_OPTIMISED:
        ++notOptimised;
        return;
      case Differential::Outcome::UNDECIDED:
        ++undecided;
        return;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 5000;
  const long first = argc > 2 ? std::atol(argv[2]) : 0;
  const vexil::OptMode mode = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 0xFF;
  const vexil::AwgDeviceType targets[] = {vexil::AwgDeviceType::RASKKA, vexil::AwgDeviceType::KELMDI};
  const auto start = std::chrono::steady_clock::now();
  Tally tally;
  for (long seed = first; seed < first + count; ++seed) {
    const std::string program = vexil::test::RandomVeslProgram(static_cast<std::uint64_t>(seed)).text();
    for (vexil::AwgDeviceType target : targets) {
      const Differential result =
          vexil::test::runDifferential(program, static_cast<std::uint64_t>(seed), target, mode);
      tally.add(result.outcome);
      if (result.outcome == Differential::Outcome::DIFFERENT) {
        std::printf("seed %ld, device type %d: the optimised program differs\n%s%s\n", seed,
                    static_cast<int>(target), program.c_str(), result.detail.c_str());
      } else if (result.outcome == Differential::Outcome::NOT_COMPILED && tally.notCompiled <= 3) {
        std::printf("seed %ld: not compiled (the generator should not write this)\n%s%s\n", seed,
                    program.c_str(), result.detail.c_str());
      }
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%ld seeds x 2 targets in %.1f s: %ld same, %ld different, %ld undecided (undefined branch or "
      "step limit), %ld not optimised (for example out of registers), %ld not compiled\n",
      count, seconds, tally.same, tally.different, tally.undecided, tally.notOptimised, tally.notCompiled);
  return tally.different == 0 ? 0 : 1;
}
