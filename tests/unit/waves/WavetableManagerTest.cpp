/*
 * Checks the wavetable manager when filled by inserting front-end waveforms and when rebuilt as an
 * IR table from records sent through JSON text.
 */
#include "waves/WavetableManager.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace vexil {
namespace {

TEST(WavetableManagerTest, FirstRegistrationKeepsTheName) {
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::KELMDI);
  detail::WavetableManager<WaveformFront> manager;
  auto first = std::make_shared<WaveformFront>("w", Waveform::Type::Gen, constants);
  auto second = std::make_shared<WaveformFront>("w", Waveform::Type::Gen, constants);
  manager.insertWaveform(first);
  // The duplicate name still adds an entry, but lookup and the name index keep the first one, at
  // position 0.
  manager.insertWaveform(second);
  EXPECT_EQ(manager.size(), 2u);
  EXPECT_EQ(manager.getWaveformByName("w"), first);
  EXPECT_EQ(manager.nameIndex().at("w"), 0u);
  EXPECT_FALSE(manager.rename("absent", "x"));
  manager.lineNr = 12;
  EXPECT_EQ(manager.getUniqueName("sine"), "__sine_12_0");
  EXPECT_EQ(manager.getUniqueName("sine"), "__sine_12_1");
}

TEST(WavetableManagerTest, IrRecordsRebuiltFromRecordsReadBack) {
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  auto front = std::make_shared<WaveformFront>("a.csv", Waveform::Type::Csv, constants);
  front->file = std::make_shared<Waveform::File>("dir/a.csv");
  front->signal = Signal({0.5, 0.25}, {1, 0}, {1});
  front->waveIndex = 4;
  auto gen = std::make_shared<WaveformFront>("__ones_3_0", Waveform::Type::Gen, constants);
  gen->genFunc = "ones";

  std::vector<Waveform> readBack;
  for (const auto& record : {front, gen}) {
    const std::string text = boost::json::serialize(record->toJson());
    // The text round trip means the manager is built from parsed records, not from the original
    // objects.
    readBack.push_back(Waveform::fromJson(boost::json::parse(text), constants));
  }
  detail::WavetableManager<WaveformIR> manager(7, 9, readBack);
  EXPECT_EQ(manager.lineNr, 7);
  EXPECT_EQ(manager.waveIndex, 9);
  ASSERT_EQ(manager.size(), 2u);
  auto ir = manager.getWaveformByName("a.csv");
  ASSERT_TRUE(ir);
  // Only the Waveform base is compared; alignment taken from the device constants and the cleared
  // load flags are set on the IR side.
  EXPECT_EQ(static_cast<const Waveform&>(*ir), static_cast<const Waveform&>(*front));
  EXPECT_EQ(ir->alignment, constants.waveformAlignment);
  EXPECT_FALSE(ir->hasLoad || ir->fixed || ir->preloaded);
  EXPECT_EQ(ir->waveIndex, 4);
  EXPECT_EQ(manager.getWaveformByName("__ones_3_0")->genFunc, "ones");
}

}  // namespace
}  // namespace vexil
