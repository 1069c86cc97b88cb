/*
 * Checks that evaluating the ones generator yields a single wave value whose text names a waveform
 * record that the table holds.
 */
#include <gtest/gtest.h>

#include "../waves/WaveformGeneratorTestSupport.hpp"
#include "codegen/EvalResults.hpp"
#include "waves/WaveformGenerator.hpp"

namespace vexil {
namespace {

using EvalTest = testing::GeneratorTest;

TEST_F(EvalTest, GivesAWaveValueNamingTheRecord) {
  const auto result = generator.eval("ones", {4});
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, TYPE_WAVE);
  EXPECT_EQ(result->values[0].value.toString(), result->waveform->name);
  EXPECT_EQ(result->waveform, table->getWaveformByName(result->waveform->name));
  // A generated wave value carries no register.
  EXPECT_FALSE(result->values[0].reg.isValid());
}

}  // namespace
}  // namespace vexil
