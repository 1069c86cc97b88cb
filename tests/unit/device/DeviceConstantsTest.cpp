/*
 * Pins every field of DeviceConstants for each of the six compile targets. It also checks that
 * targets sharing a record differ only in named fields, and that values which are not targets
 * throw with a source location. kFieldRows stores the expectations transposed: one row per field,
 * holding a getter and six values in kTargets order. EveryFieldOfEveryTarget loops over targets on
 * the outside and fields on the inside, and each failure reports the field name and the target.
 */
#include "device/DeviceConstants.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <boost/exception/get_error_info.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

// This order decides which column of each FieldRow.expected belongs to which target. The type row
// shows that the targets are the single bits 1 to 32.
constexpr std::array<AwgDeviceType, 6> kTargets{AwgDeviceType::RASKKA, AwgDeviceType::VANTOR,
                                                AwgDeviceType::RASKTE, AwgDeviceType::KELMTE,
                                                AwgDeviceType::KELMDI, AwgDeviceType::KELMFO};

// One field across the six targets, in the order of kTargets. Written field by field
// (the transposed form of the records) so that a slip in one record shows up here.
struct FieldRow {
  const char* name;
  // Every field is read as a double, so flags, counts and the sample rate fit in one table. All of
  // the listed values are whole numbers that a double holds exactly.
  std::function<double(const DeviceConstants&)> get;
  std::array<double, 6> expected;
};

// If fewer than 28 rows were listed, the remaining elements would be value-initialized with an
// empty getter, and calling that getter throws std::bad_function_call.
const std::array<FieldRow, 28> kFieldRows{{
    {"type", [](auto& c) { return toUnderlying(c.type); }, {1, 2, 4, 8, 16, 32}},
    {"fifoPlayMode", [](auto& c) { return c.fifoPlayMode; }, {0, 1, 0, 0, 0, 0}},
    {"bitstreamVersion",
     [](auto& c) { return c.bitstreamVersion; },
     {0x95B2, 0x110D8, 0x95B2, 0x110F6, 0x110A8, 0x110F6}},
    {"cacheSize",
     [](auto& c) { return c.cacheSize; },
     {0x20000, 0x100000, 0x20000, 0x100000, 0x60000, 0x60000}},
    {"cachePageSize", [](auto& c) { return c.cachePageSize; }, {32, 64, 32, 64, 64, 64}},
    {"cacheLineSize",
     [](auto& c) { return c.cacheLineSize; },
     {4096, 4096, 4096, 4096, 4096, 4096}},
    {"maxLoadLines", [](auto& c) { return c.maxLoadLines; }, {4, 4, 4, 4, 104, 104}},
    {"maxLoadLinesFifo", [](auto& c) { return c.maxLoadLinesFifo; }, {2, 2, 2, 2, 2, 2}},
    {"maxFixedWaveLines", [](auto& c) { return c.maxFixedWaveLines; }, {16, 16, 16, 16, 16, 16}},
    {"waveformAlignment", [](auto& c) { return c.waveformAlignment; }, {64, 64, 64, 64, 64, 64}},
    {"registerCount", [](auto& c) { return c.registerCount; }, {16, 16, 16, 16, 16, 16}},
    {"userRegisterCount",
     [](auto& c) { return c.userRegisterCount; },
     {1024, 1024, 1024, 1024, 1024, 1024}},
    {"waitOverheadCycles", [](auto& c) { return c.waitOverheadCycles; }, {6, 6, 6, 6, 6, 6}},
    {"minPlayLength", [](auto& c) { return c.minPlayLength; }, {16, 32, 16, 32, 32, 32}},
    {"playLengthGranularity",
     [](auto& c) { return c.playLengthGranularity; },
     {8, 16, 8, 16, 16, 16}},
    {"minDigTriggerWaveLength",
     [](auto& c) { return c.minDigTriggerWaveLength; },
     {0, 128, 0, 128, 128, 128}},
    {"minIndexedWaveLength",
     [](auto& c) { return c.minIndexedWaveLength; },
     {16, 32, 16, 32, 16, 16}},
    {"sampleBits", [](auto& c) { return c.sampleBits; }, {16, 16, 16, 16, 16, 16}},
    {"counterCount", [](auto& c) { return c.counterCount; }, {0, 2, 0, 2, 2, 2}},
    {"instructionMemorySize",
     [](auto& c) { return c.instructionMemorySize; },
     {1024, 16384, 1024, 16384, 32768, 32768}},
    {"maxWaveforms",
     [](auto& c) { return c.maxWaveforms; },
     {16000, 16000, 16000, 16000, 16000, 16000}},
    {"userRegReadCode", [](auto& c) { return c.userRegReadCode; }, {0, 1165, 0, 1165, 1165, 1165}},
    {"sampleRate",
     [](auto& c) { return c.sampleRate; },
     {1.8e9, 2.4e9, 1.8e9, 2.0e9, 2.0e9, 2.0e9}},
    {"tableIndexBits", [](auto& c) { return c.tableIndexBits; }, {0, 10, 0, 10, 12, 12}},
    {"oscPhaseResetCode", [](auto& c) { return c.oscPhaseResetCode; }, {0, 5, 0, 0, 3, 3}},
    {"mappedWaveforms", [](auto& c) { return c.mappedWaveforms; }, {0, 1, 0, 1, 1, 1}},
    {"oscillatorCount", [](auto& c) { return c.oscillatorCount; }, {0, 0, 0, 6, 8, 8}},
    {"emptyPlaySkipsCwvf", [](auto& c) { return c.emptyPlaySkipsCwvf; }, {0, 1, 0, 0, 1, 1}},
}};

TEST(DeviceConstantsTest, EveryFieldOfEveryTarget) {
  for (std::size_t t = 0; t < kTargets.size(); ++t) {
    const DeviceConstants constants = getDeviceConstants(kTargets[t]);
    for (const FieldRow& row : kFieldRows) {
      EXPECT_EQ(row.get(constants), row.expected[t])
          << row.name << " of target " << toUnderlying(kTargets[t]);
    }
  }
}

TEST(DeviceConstantsTest, SampleRatesAreExactWholeNumbers) {
  // EXPECT_EQ on doubles uses exact equality with no tolerance, so each rate must come out exactly
  // equal to the whole number written here.
  EXPECT_EQ(getDeviceConstants(AwgDeviceType::RASKKA).sampleRate, 1800000000.0);
  EXPECT_EQ(getDeviceConstants(AwgDeviceType::VANTOR).sampleRate, 2400000000.0);
  EXPECT_EQ(getDeviceConstants(AwgDeviceType::KELMFO).sampleRate, 2000000000.0);
}

TEST(DeviceConstantsTest, TargetsThatShareARecordDifferOnlyWhereExpected) {
  // Once its type is overwritten, RASKTE must match RASKKA in every field, so type is the only
  // field that separates them.
  DeviceConstants raskte = getDeviceConstants(AwgDeviceType::RASKTE);
  raskte.type = AwgDeviceType::RASKKA;
  const DeviceConstants raskka = getDeviceConstants(AwgDeviceType::RASKKA);
  for (const FieldRow& row : kFieldRows) EXPECT_EQ(row.get(raskte), row.get(raskka)) << row.name;

  DeviceConstants kelmfo = getDeviceConstants(AwgDeviceType::KELMFO);
  // KELMFO must match KELMDI once type and bitstreamVersion are copied across, so those two fields
  // are its only differences.
  kelmfo.type = AwgDeviceType::KELMDI;
  kelmfo.bitstreamVersion = getDeviceConstants(AwgDeviceType::KELMDI).bitstreamVersion;
  const DeviceConstants kelmdi = getDeviceConstants(AwgDeviceType::KELMDI);
  for (const FieldRow& row : kFieldRows) EXPECT_EQ(row.get(kelmfo), row.get(kelmdi)) << row.name;
}

TEST(DeviceConstantsTest, OnlyVantorPlaysInFifoMode) {
  for (AwgDeviceType type : kTargets) {
    // fifoPlayMode is compared with a bool, so it must hold 1 for VANTOR and 0 for the other five
    // targets.
    EXPECT_EQ(getDeviceConstants(type).fifoPlayMode, type == AwgDeviceType::VANTOR);
  }
}

TEST(DeviceConstantsTest, TarvikPrologueRegisters) {
  EXPECT_EQ(DeviceConstants::Register::TarvikUnsync0, 68u);
  EXPECT_EQ(DeviceConstants::Register::TarvikUnsync1, 69u);
}

// Each parameter is a raw value outside the six targets. 24 is 8 | 16 and 0xFFFFFFFF sets every
// bit, so both combine target bits instead of naming one.
class UnsupportedTargetTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(UnsupportedTargetTest, ThrowsWithLocation) {
  try {
    getDeviceConstants(static_cast<AwgDeviceType>(GetParam()));
    FAIL() << "no exception for " << GetParam();
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "Instantiated compiler for unsupported device type");
    // A non-null throw_line shows that the exception carries the source line it was thrown from.
    EXPECT_NE(boost::get_error_info<boost::throw_line>(e), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(NotATarget, UnsupportedTargetTest,
                         ::testing::Values(0u, 3u, 64u, 24u, 0xFFFFFFFFu));

}  // namespace
}  // namespace vexil
