// The optimiser against no optimiser, on many generated programs: each seed
// gives a program of run-time variables with branches, loops and switches,
// compiled for a Tarvik and a Monder target unoptimised and with every pass,
// and run in the instruction simulator; the two runs must do the same.
// Prints every program whose runs differ and the counts of each outcome.
//
//   bench_compiler_optimiser_differential [count] [first seed] [optimiser mode]

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/support/OptimiserDifferential.hpp"

namespace {

using vexil::test::Differential;

// Programs per outcome, by the outcome's value.
using Tally = std::array<long, 5>;

long& count(Tally& tally, Differential::Outcome outcome) {
  return tally[static_cast<std::size_t>(outcome)];
}

}  // namespace

int main(int argc, char** argv) {
  const long seeds = argc > 1 ? std::atol(argv[1]) : 5000;
  const long first = argc > 2 ? std::atol(argv[2]) : 0;
  const vexil::OptMode mode = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 0xFF;
  const vexil::AwgDeviceType targets[] = {vexil::AwgDeviceType::RASKKA,
                                          vexil::AwgDeviceType::KELMDI};
  const auto start = std::chrono::steady_clock::now();
  Tally tally{};
  for (long seed = first; seed < first + seeds; ++seed) {
    const std::string program =
        vexil::test::RandomVeslProgram(static_cast<std::uint64_t>(seed)).text();
    for (vexil::AwgDeviceType target : targets) {
      const Differential result =
          vexil::test::runDifferential(program, static_cast<std::uint64_t>(seed), target, mode);
      ++count(tally, result.outcome);
      if (result.outcome == Differential::Outcome::DIFFERENT) {
        std::printf("seed %ld, device type %d: the optimised program differs\n%s%s\n", seed,
                    static_cast<int>(target), program.c_str(), result.detail.c_str());
      } else if (result.outcome == Differential::Outcome::NOT_COMPILED &&
                 count(tally, Differential::Outcome::NOT_COMPILED) <= 3) {
        std::printf("seed %ld: not compiled (the generator should not write this)\n%s%s\n", seed,
                    program.c_str(), result.detail.c_str());
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%ld seeds x 2 targets in %.1f s: %ld same, %ld different, %ld undecided (undefined branch "
      "or "
      "step limit), %ld not optimised (for example out of registers), %ld not compiled\n",
      seeds, seconds, count(tally, Differential::Outcome::SAME),
      count(tally, Differential::Outcome::DIFFERENT),
      count(tally, Differential::Outcome::UNDECIDED),
      count(tally, Differential::Outcome::NOT_OPTIMISED),
      count(tally, Differential::Outcome::NOT_COMPILED));
  return count(tally, Differential::Outcome::DIFFERENT) == 0 ? 0 : 1;
}
