// The front table gives up the samples of generated waveforms that nothing
// reaches and makes them again when anything asks: what comes back must be
// the very samples that were given up.

#include <gtest/gtest.h>

#include <map>

#include "WaveformGeneratorTestSupport.hpp"

namespace vexil {
namespace {

using ReleasedSamplesTest = testing::GeneratorTest;
using Wave = std::shared_ptr<WaveformFront>;

Samples samplesOf(const Wave& wave) { return wave->signal.data.get(); }

bool released(const Wave& wave) {
  return wave->samplesReleased && wave->signal.data.empty() && wave->signal.marker.empty();
}

// One statement's worth of waves: `wave w = gauss(...) * sine(...) + drag(...);`
// beside a small wave and a played one.
TEST_F(ReleasedSamplesTest, WavesNothingReachesComeBackIdenticalWhenAskedFor) {
  const Wave gauss = generator.call("gauss", {8192, 1.5, 4096.0, 900.0});
  const Wave sine = generator.call("sine", {8192, 0.5, 0.0, 7.0});
  const Wave product = generator.call("multiply", {gauss->name, sine->name});
  const Wave drag = generator.call("drag", {8192, 0.3, 4096.0, 900.0});
  const Wave sum = generator.call("add", {product->name, drag->name});
  const Wave small = generator.call("ramp", {100, 0.0, 1.0});
  const Wave played = generator.call("cosine", {8192, 1.0, 0.0, 3.0});
  const Wave noise = generator.call("randomUniform", {8192, 0.5});
  played->load = true;
  table->markBound(sum->name);
  std::map<Wave, Samples> before;
  for (const Wave& wave : {gauss, sine, product, drag, sum, small, played, noise}) {
    before[wave] = samplesOf(wave);
  }
  warnings.clear();

  table->releaseUnreachableSamples();
  for (const Wave& wave : {gauss, sine, product, drag}) {
    EXPECT_TRUE(released(wave)) << wave->name;
    EXPECT_EQ(wave->signal.length, 8192u);
  }
  // Named by a variable, too small to matter, played, or not to be made again.
  for (const Wave& wave : {sum, small, played, noise}) {
    EXPECT_FALSE(wave->samplesReleased) << wave->name;
    EXPECT_EQ(samplesOf(wave), before[wave]);
  }

  // By name: the product is made from its factors, which come back first.
  EXPECT_EQ(samplesOf(table->getWaveformByName(product->name)), before[product]);
  EXPECT_EQ(samplesOf(gauss), before[gauss]);
  EXPECT_EQ(samplesOf(sine), before[sine]);
  // By an identical call: the same record, with its samples.
  EXPECT_EQ(generator.call("drag", {8192, 0.3, 4096.0, 900.0}), drag);
  EXPECT_EQ(samplesOf(drag), before[drag]);
  EXPECT_EQ(drag->useCount, 2);
  // The amplitude warning of the first gauss is not given again by its remaking.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  // Looked at once: waves given back are not given up again.
  table->releaseUnreachableSamples();
  EXPECT_FALSE(gauss->samplesReleased);
}

// Before a wave is changed in place, what was made from it gets its samples
// back; a rename of the wave does not lose it either.
TEST_F(ReleasedSamplesTest, ChangingOrRenamingAWaveKeepsWhatWasMadeFromIt) {
  const Wave base = generator.call("ramp", {8192, -0.5, 0.5});
  table->markBound(base->name);
  const Wave scaled = generator.call("scale", {base->name, 2.0});
  const Wave flipped = generator.call("flip", {scaled->name});
  const Samples scaledBefore = samplesOf(scaled);
  const Samples flippedBefore = samplesOf(flipped);
  table->releaseUnreachableSamples();
  ASSERT_TRUE(released(scaled));
  ASSERT_TRUE(released(flipped));

  table->updateWave(base, "renamed");
  const Wave writable = table->prepareForWrite(base);
  ASSERT_EQ(writable, base);  // used once: changed in place
  EXPECT_EQ(samplesOf(scaled), scaledBefore);
  writable->signal.data.mutate()[0] = 0.25;
  EXPECT_EQ(samplesOf(table->getWaveformByName(flipped->name)), flippedBefore);
  EXPECT_EQ(samplesOf(table->getWaveformByName(scaled->name)), scaledBefore);
}

// The IR wave table needs the samples of every wave that plays; the dump and
// the serialisation check need all of them.
TEST_F(ReleasedSamplesTest, RestoringGivesBackThePlayedOrAllWaves) {
  const Wave later = generator.call("hann", {8192});
  const Wave unused = generator.call("hamming", {8192});
  const Samples laterBefore = samplesOf(later);
  const Samples unusedBefore = samplesOf(unused);
  table->releaseUnreachableSamples();
  later->load = true;  // as a play that reached the record without a lookup would
  table->restoreReleasedSamples(false);
  EXPECT_EQ(samplesOf(later), laterBefore);
  EXPECT_TRUE(released(unused));
  table->restoreReleasedSamples(true);
  EXPECT_EQ(samplesOf(unused), unusedBefore);
}

}  // namespace
}  // namespace vexil
