// Generated programs of run-time variables with branches and loops must do
// the same with every optimiser pass as with none: the same stores, plays
// and triggers with the same values, in the same order. Loops are where the
// passes go wrong (a value read only in the next pass, or after leaving the
// loop through its head), and these programs nest up to three of them; a
// fifth of them hold more values than the registers, so that constants are
// split and the allocation runs again.
// bench_compiler_optimiser_differential runs many more seeds.

#include <gtest/gtest.h>

#include <string>

#include "../../support/OptimiserDifferential.hpp"

namespace vexil::test {
namespace {

constexpr int kSeeds = 150;

class OptimiserDifferential : public testing::TestWithParam<AwgDeviceType> {};

TEST_P(OptimiserDifferential, GeneratedProgramsDoTheSameOptimised) {
  int compared = 0;
  for (int seed = 0; seed < kSeeds; ++seed) {
    const std::string program = RandomVeslProgram(static_cast<std::uint64_t>(seed)).text();
    const Differential result =
        runDifferential(program, static_cast<std::uint64_t>(seed), GetParam(), 0xFF);
    if (result.outcome == Differential::Outcome::SAME) ++compared;
    EXPECT_NE(result.outcome, Differential::Outcome::DIFFERENT) << "seed " << seed << "\n"
                                                                << program << result.detail;
    // The generator writes valid programs.
    EXPECT_NE(result.outcome, Differential::Outcome::NOT_COMPILED) << program << result.detail;
  }
  // Most programs never branch on a value nothing wrote and fit the registers
  // (the wide ones after splitting their constants), so most compare.
  EXPECT_GT(compared, kSeeds * 4 / 5);
}

INSTANTIATE_TEST_SUITE_P(Targets, OptimiserDifferential,
                         testing::Values(AwgDeviceType::RASKKA, AwgDeviceType::KELMDI),
                         [](const testing::TestParamInfo<AwgDeviceType>& info) {
                           return info.param == AwgDeviceType::RASKKA ? std::string("Tarvik")
                                                                      : std::string("Monder");
                         });

}  // namespace
}  // namespace vexil::test
