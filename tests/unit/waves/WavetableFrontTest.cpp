/*
 * Tests the front wave table, where waveforms are registered while the program is read. It covers
 * registration from files and generators, unique names built from the line number and a table-wide
 * counter, lookup by name and by function and arguments, copy-on-write of shared records, wave
 * index checks, renaming, DIO table usage, memory size, CSV loading and the text form. Each test
 * gets a fresh VANTOR table with base address 0x80000000. errorOf turns a WavetableException into
 * its message, or into an empty string when nothing is thrown.
 */
#include "waves/WavetableFront.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace vexil {
namespace {

class WavetableFrontTest : public ::testing::Test {
 protected:
  std::string errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const WavetableException& e) {
      return e.what();
    }
    return "";
  }

  DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  WavetableFront table{constants, 0x80000000u, 0, ""};
};

TEST_F(WavetableFrontTest, SameFileNameTwiceMarksBothAndFindsTheFirst) {
  // Two files under one name mark both records as not unique, and the name lookup then returns the
  // one registered first.
  auto first = table.newWaveformFromFile("wave", "a/wave.csv", Waveform::Type::Csv);
  auto second = table.newWaveformFromFile("wave", "b/wave.csv", Waveform::Type::Csv);
  EXPECT_TRUE(first->nameNotUnique);
  EXPECT_TRUE(second->nameNotUnique);
  EXPECT_EQ(table.getWaveformByName("wave"), first);
  EXPECT_EQ(table.size(), 2u);
  // A CSV record has no address yet, while the raw file record, registered with its samples, gets
  // the table's base address.
  EXPECT_EQ(first->globalAddress, 0u);

  auto raw = table.newWaveformFromFile("raw", Signal({0.5}, 1), "r.wave", Waveform::Type::Raw);
  EXPECT_FALSE(raw->nameNotUnique);
  EXPECT_EQ(raw->globalAddress, 0x80000000u);
  EXPECT_EQ(raw->signal.length, 1u);
}

TEST_F(WavetableFrontTest, EmptyWaveformNamesAndInitialisationCheck) {
  table.setLineNr(7);
  for (int i = 0; i < 3; ++i) table.newEmptyWaveform("x");
  auto w = table.newEmptyWaveform("w");
  EXPECT_EQ(w->name, "__w_7_3");
  EXPECT_EQ(w->type, Waveform::Type::Gen);
  // An empty record exists but is refused as uninitialised, which is a different error from an
  // unknown name.
  EXPECT_EQ(errorOf([&] { table.checkWaveformInitialized("__w_7_3"); }),
            "tried to access uninitialized waveform");
  EXPECT_EQ(errorOf([&] { table.checkWaveformInitialized("nothere"); }),
            "no waveform with the name 'nothere' found");
  EXPECT_EQ(errorOf([&] { table.getWaveformSampleLength("nothere"); }),
            "no waveform with the name 'nothere' found");
  // No name and the empty name both find nothing.
  EXPECT_FALSE(table.getWaveformByName(std::nullopt));
  EXPECT_FALSE(table.getWaveformByName(""));
}

TEST_F(WavetableFrontTest, GeneratedWaveformsAreFoundByFunctionAndArguments) {
  auto sine = table.newWaveform(Signal({0.0, 1.0}, 1), "sine", {Value(1024), Value(1.0)});
  EXPECT_EQ(sine->name, "__sine_0_0");
  EXPECT_EQ(sine->genFunc, "sine");
  EXPECT_EQ(table.getWaveformSampleLength(sine->name), 2u);
  EXPECT_EQ(table.getWaveformByFunDescr("sine", {Value(1024), Value(1.0)}), sine);
  // A lookup needs the same function and an equal argument list. One argument fewer, another
  // function or another value each find nothing.
  EXPECT_FALSE(table.getWaveformByFunDescr("sine", {Value(1024)}));
  EXPECT_FALSE(table.getWaveformByFunDescr("cosine", {Value(1024), Value(1.0)}));
  EXPECT_FALSE(table.getWaveformByFunDescr("sine", {Value(1024), Value(2.0)}));
  sine->modified = true;
  // A modified record is no longer offered for reuse.
  EXPECT_FALSE(table.getWaveformByFunDescr("sine", {Value(1024), Value(1.0)}));

  // A given name is kept as it is, and the record is still found by function.
  auto named = table.newWaveform("given", Signal({0.0}, 1), "ones", {});
  EXPECT_EQ(named->name, "given");
  EXPECT_EQ(table.getWaveformByFunDescr("ones", {}), named);
}

// The lookup by function and arguments must find exactly what a scan in
// registration order finds, also for doubles that compare equal without being
// the same double, on both sides of every border the lookup keys doubles by.
TEST_F(WavetableFrontTest, LookupByFunctionAndArgumentsFindsWhatAScanFinds) {
  // tiny is 2^-53 and cell is 2^-36. The centres include signed zeros, points on and beside half a
  // cell, values near 4 and extreme magnitudes. Each centre also gets a few tiny offsets and its
  // nextafter neighbours, so that doubles just to either side of a centre are all tried.
  const double tiny = std::ldexp(1.0, -53);
  const double cell = std::ldexp(1.0, -36);
  Samples centres = {0.0,  -0.0, 0.1,  1.0,    -1.0,   0.5 * cell, -0.5 * cell,
                                 1e-300, 3.0, 3.999999999999999, 4.0, 4.000000000000001,
                                 1e6,  0.25 + 0.5 * cell, -2.0 - 1.5 * cell};
  Samples values;
  for (double centre : centres) {
    for (double offset : {0.0, tiny, -tiny, 2 * tiny, -2 * tiny, 3 * tiny, 1e-17, -1e-17}) {
      values.push_back(centre + offset);
    }
    values.push_back(std::nextafter(centre, 10.0));
    values.push_back(std::nextafter(centre, -10.0));
  }
  // NaN and infinity join the values as well.
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  values.push_back(std::numeric_limits<double>::infinity());

  // The expected answer is the first record in registration order that is Gen, unmodified, of the
  // same function and with an equal argument list.
  auto reference = [&](const std::string& function, const std::vector<Value>& args) {
    for (const auto& waveform : table) {
      if (waveform->type == Waveform::Type::Gen && !waveform->modified &&
          waveform->genFunc == function && waveform->args == args) {
        return waveform;
      }
    }
    return std::shared_ptr<WaveformFront>();
  };
  // Every second value is registered, alone and beside an int, a text and a bool;
  // every fifth record is changed afterwards.
  std::vector<std::vector<Value>> calls;
  for (double v : values) {
    calls.push_back({Value(v)});
    calls.push_back({Value(32), Value(v), Value("__w_1_0")});
    calls.push_back({Value(v), Value(true), Value(v)});
  }
  // Only even-numbered calls are registered, and those whose k is also a multiple of 5 are marked
  // modified. The lookups therefore meet hidden records as well as arguments never registered.
  for (std::size_t k = 0; k < calls.size(); k += 2) {
    auto record = table.newWaveform(Signal({0.0}, 1), "f", calls[k]);
    if (k % 5 == 0) record->modified = true;
  }
  // An int argument, used to check that the lookup tells it apart from a double.
  table.newWaveform(Signal({0.0}, 1), "f", {Value(5)});
  for (const auto& call : calls) {
    // Every call, registered or not, must give the same answer as the scan; the first argument is
    // printed on failure.
    EXPECT_EQ(table.getWaveformByFunDescr("f", call), reference("f", call))
        << call.front().toDouble();
  }
  EXPECT_EQ(table.getWaveformByFunDescr("f", {Value(5)}), reference("f", {Value(5)}));
  EXPECT_FALSE(table.getWaveformByFunDescr("f", {Value(5.0)}));  // an int is not a double
  EXPECT_FALSE(table.getWaveformByFunDescr("g", {Value(0.1)}));
}

TEST_F(WavetableFrontTest, WritingThroughASharedRecordNeverChangesTheOtherUser) {
  auto shared = table.newWaveform(Signal({0.1, 0.2, 0.3}, 1), "ramp", {Value(3)});
  shared->useCount = 2;  // handed out twice for identical calls

  // With two users, writing gets a separate record. The original loses one user and stays
  // unmodified, and the new record is marked modified.
  auto writable = table.prepareForWrite(shared);
  ASSERT_NE(writable, shared);
  // The write goes to the new record's buffer and leaves the shared samples unchanged.
  writable->signal.data.mutate()[0] = 0.9;
  EXPECT_DOUBLE_EQ(shared->signal.data[0], 0.1);
  EXPECT_EQ(shared->useCount, 1);
  EXPECT_FALSE(shared->modified);
  EXPECT_TRUE(writable->modified);
  // The written copy is never handed out again; the untouched original still is.
  EXPECT_EQ(table.getWaveformByFunDescr("ramp", {Value(3)}), shared);

  // A record used once is written in place, and is then no longer shared.
  auto same = table.prepareForWrite(shared);
  // With one user left the same record comes back, now marked modified and so no longer found by
  // function.
  EXPECT_EQ(same, shared);
  EXPECT_TRUE(shared->modified);
  EXPECT_FALSE(table.getWaveformByFunDescr("ramp", {Value(3)}));
}

TEST_F(WavetableFrontTest, CopyGetsAUniqueNameAndIndependentSamples) {
  table.setLineNr(4);
  auto original = table.newWaveform("orig", Signal({0.5, 0.5}, 1), "ones", {Value(2)});
  original->useCount = 3;
  auto copy = table.copyWaveform(original);
  EXPECT_EQ(copy->name, "__orig_4_0");
  EXPECT_EQ(copy->useCount, 1);
  EXPECT_EQ(table.getWaveformByName("__orig_4_0"), copy);
  // Writing the copy leaves the original's samples alone.
  copy->signal.data.mutate()[1] = -1.0;
  EXPECT_DOUBLE_EQ(original->signal.data[1], 0.5);
}

TEST_F(WavetableFrontTest, WaveIndexAssignment) {
  auto w = table.newEmptyWaveform("w");
  // The index is set directly rather than through assignWaveIndex, so the table has no entry for
  // 5.
  w->waveIndex = 5;
  EXPECT_NO_THROW(table.assignWaveIndex(w, 5));  // never recorded, still accepted
  // A waveform that already has an index is refused any other one.
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(w, 6); }),
            "waveform " + w->name + " has already assigned index");

  auto a = table.newEmptyWaveform("a");
  auto b = table.newEmptyWaveform("b");
  table.assignWaveIndex(a, 3);
  EXPECT_EQ(a->waveIndex, 3);
  // An index already given to one waveform is refused for another.
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(b, 3); }), "waveform index already used");
  // 16000 is beyond VANTOR's table, and negative indices are out of range too.
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(b, 16000); }),
            "waveform index exceeds wavetable size");
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(b, -2); }),
            "waveform index exceeds wavetable size");
  // -1 is refused too, although it equals the "no index" mark of the waveform.
  EXPECT_EQ(errorOf([&] { table.assignWaveIndex(b, -1); }),
            "waveform index exceeds wavetable size");
  // Refused assignments leave the waveform without an index.
  EXPECT_EQ(b->waveIndex, -1);
}

TEST_F(WavetableFrontTest, RenameKeepsThePositionAndTakesOverTheName) {
  auto a = table.newWaveform("a", Signal({0.1}, 1), "ones", {});
  auto b = table.newWaveform("b", Signal({0.2}, 1), "ones", {});
  // Renaming a to b takes b's name over: the name lookup now returns a, and the old name a is
  // gone.
  table.updateWave(a, "b");
  EXPECT_EQ(a->name, "b");
  EXPECT_EQ(table.getWaveformByName("b"), a);
  EXPECT_FALSE(table.waveformExists("a"));
  // a keeps its place at the front of the iteration order.
  EXPECT_EQ(*table.begin(), a);
}

TEST_F(WavetableFrontTest, DioTableUsageCountsEachIndexOnce) {
  const uint64_t cache = constants.cacheSize;
  // Repeating index 0 with the same use counts it once, so the total stays within the cache size,
  // while cacheSize itself is refused.
  EXPECT_TRUE(table.updateDioTableUsage(0, cache - 1));
  EXPECT_TRUE(table.updateDioTableUsage(0, cache - 1));
  EXPECT_FALSE(table.updateDioTableUsage(0, cache));
  // Index 0 is still counted once, so 10 replaces the earlier value rather than adding to it.
  EXPECT_TRUE(table.updateDioTableUsage(0, 10));
  EXPECT_FALSE(table.updateDioTableUsage(1, UINT64_MAX));  // no wrap-around
}

TEST_F(WavetableFrontTest, MemorySizeCountsLoadedWaveformsOnly) {
  // 66 values on two channels are 33 samples per channel.
  auto a = table.newWaveform(Signal(Samples(66, 0.0), 2), "zeros", {});
  auto b = table.newWaveform(Signal(Samples(2, 0.0), 2), "zeros", {Value(1)});
  table.newWaveform(Signal(Samples(100, 0.0), 1), "zeros", {Value(2)});
  a->load = true;
  b->load = true;
  EXPECT_EQ(table.getMemorySize(), 192u + 128u);  // 33 samples align to 48, 1 to 32
}

TEST_F(WavetableFrontTest, LoadReadsOnlyCsvWaveformsWithoutSamples) {
  const auto path = (std::filesystem::temp_directory_path() / "vesl_front_load.csv").string();
  { std::ofstream(path) << "0.5\n-0.5\n0.25\n"; }
  // A Gen record is not read from its file, even when it has a file record.
  auto gen = table.newWaveform(Signal(Samples{}, 1), "zeros", {});
  gen->file = std::make_shared<Waveform::File>(path);
  table.loadWaveform(gen);
  EXPECT_TRUE(gen->signal.data.empty());

  auto csv = table.newWaveformFromFile("f", path, Waveform::Type::Csv);
  table.loadWaveform(csv);
  // A CSV record without samples is read, one value per line.
  EXPECT_EQ(csv->signal.data.get(), (Samples{0.5, -0.5, 0.25}));

  auto loaded = table.newWaveformFromFile("g", path, Waveform::Type::Csv);
  loaded->signal = Signal({0.7}, 1);
  // A CSV record that already holds samples keeps them.
  table.loadWaveform(loaded);
  EXPECT_EQ(loaded->signal.data.get(), Samples{0.7});

  auto missing = table.newWaveformFromFile("m", path + ".missing", Waveform::Type::Csv);
  // A file that cannot be found is reported with the text for an empty file.
  EXPECT_EQ(errorOf([&] { table.loadWaveform(missing); }),
            "CSV file '" + path + ".missing' exists but is empty");
  std::filesystem::remove(path);
}

TEST_F(WavetableFrontTest, TextFormAndWarningSink) {
  table.newWaveform("a", Signal({0.1, 0.2}, 1), "ones", {});
  table.newWaveformFromFile("f", "f.csv", Waveform::Type::Csv);
  // The records' texts are joined with no separator.
  EXPECT_EQ(table.toString(),
            "Name: a (GEN) 2 samples & 1 channelsName: f (CSV) 0 samples & 0 channels");
  std::string warned;
  // The callback receives a message and a number; only the message is kept here.
  table.setWarningCallback([&](const std::string& message, int) { warned = message; });
  table.warningCallback()("careful", 3);
  EXPECT_EQ(warned, "careful");
  // The static dummyWarning accepts a warning without throwing.
  EXPECT_NO_THROW(WavetableFront::dummyWarning("not tracked", 1));
}

}  // namespace
}  // namespace vexil
