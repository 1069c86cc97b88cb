/*
 * Tests the IR wave table, which is built from a front table by copying its records and counters
 * before waveforms are placed. A test registers front waveforms and builds the IR table, then
 * selects the used waveforms by name through irOf and setUsedWaveforms. It then runs the placement
 * steps: implicit wave indices with fillers, length alignment, allocation sizes, and
 * updateWaveforms, which reads CSV files and advances the next segment address. Further tests
 * cover the visiting orders, cancellation, refusal of used waveforms not marked for load, the JSON
 * round trip and the waveform index text.
 */
#include "waves/WavetableIR.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <boost/json.hpp>

#include "../ExceptionText.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {
namespace {

// A cancel callback that reports cancellation at every check.
class StopNow : public CancelCallback {
 public:
  bool isCancelled() override { return true; }
};

class WavetableIRTest : public ::testing::Test {
 protected:
  // A Gen record of `length` samples per channel from the "ones" function, not marked for load.
  std::shared_ptr<WaveformFront> generated(std::size_t length, uint16_t channels = 1) {
    return front.newWaveform(Signal(length * channels, 0.5, 0, channels), "ones", {});
  }

  // Builds the IR table from `front` with the same constants and base address, plus an optional
  // cancel callback.
  std::unique_ptr<WavetableIR> makeTable(std::weak_ptr<CancelCallback> cancel = {}) {
    return std::make_unique<WavetableIR>(front, constants, kBase, 0, "", std::move(cancel));
  }

  // The IR copies of the named front waveforms, in that order.
  std::vector<std::shared_ptr<WaveformIR>> irOf(const WavetableIR& table,
                                                const std::vector<std::string>& names) {
    std::vector<std::shared_ptr<WaveformIR>> used;
    for (const auto& name : names) used.push_back(table.getWaveformByName(name));
    return used;
  }

  static constexpr auto errorOf = &testing_support::exceptionText<WavetableException>;

  static constexpr uint32_t kBase = 0x80000000;
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  WavetableFront front{constants, kBase, 0, ""};
};

TEST_F(WavetableIRTest, CopiesEveryFrontWaveformWithItsCountersAndIndices) {
  front.setLineNr(9);
  auto file = front.newWaveformFromFile("wave", "dir/wave.csv", Waveform::Type::Csv);
  // Cleared here so that the reset done when the IR table is built can be seen below.
  file->file->rawInteger = 0;
  auto gen = generated(32);
  // Index 3 goes into the front's tracker and is carried over to the IR table.
  front.assignWaveIndex(gen, 3);
  auto table = makeTable();

  ASSERT_EQ(table->size(), 2u);
  // The line number and name counter are copied: one generated name took counter 0, so the next
  // value is 1.
  EXPECT_EQ(table->manager().lineNr, 9);
  EXPECT_EQ(table->manager().waveIndex, 1);
  // Before placement both addresses sit at the base, and no waveform is in use.
  EXPECT_EQ(table->getNextSegmentAddress(), kBase);
  EXPECT_EQ(table->getFirstWaveformOffset(), kBase);
  EXPECT_TRUE(table->usedWaveforms().empty());
  EXPECT_EQ(table->indexTracker().usedWaveIndices(), std::set<int32_t>{3});

  auto copy = table->getWaveformByName(gen->name);
  ASSERT_TRUE(copy);
  // A separate object with equal contents, aligned to the target's alignment.
  EXPECT_NE(static_cast<const Waveform*>(copy.get()), static_cast<const Waveform*>(gen.get()));
  EXPECT_EQ(static_cast<const Waveform&>(*copy), static_cast<const Waveform&>(*gen));
  EXPECT_EQ(copy->alignment, constants.waveformAlignment);
  // The shared file record is read afresh by the IR table's reader.
  EXPECT_EQ(file->file->rawInteger, 1);
  // The IR record shares the front's file record, which is why the front also sees rawInteger
  // reset to 1.
  EXPECT_EQ(table->getWaveformByName("wave")->file, file->file);
}

TEST_F(WavetableIRTest, RenamedWaveKeepsTheNameItTookOver) {
  auto older = front.newWaveformFromFile("x", "x.csv", Waveform::Type::Csv);
  auto renamed = generated(32);
  // The generated record takes over the CSV record's name. The IR copy must resolve "x" to it as
  // well and hold the same name index as the front.
  front.updateWave(renamed, "x");
  ASSERT_EQ(front.getWaveformByName("x"), renamed);

  auto table = makeTable();
  auto found = table->getWaveformByName("x");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->genFunc, "ones");
  EXPECT_EQ(table->manager().nameIndex(), front.manager().nameIndex());
}

struct IndexCase {
  const char* name;
  std::vector<int32_t> explicitIndices;  // -1: none
  std::vector<int32_t> expectedIndices;  // of the used waveforms, fillers last
};

TEST_F(WavetableIRTest, ImplicitIndicesTakeTheLowestFreeOnesAndFillersCloseTheHoles) {
  // First case worked through: the explicit indices 2 and 5 are kept, and the two automatic
  // waveforms get the lowest free ones, 0 and 1. Fillers then take 3 and 4, so the indices run
  // without a gap up to the highest.
  const IndexCase cases[] = {
      {"explicit 2 and 5", {2, 5, -1, -1}, {2, 5, 0, 1, 3, 4}},
      {"none used", {}, {}},
      {"all automatic", {-1, -1, -1}, {0, 1, 2}},
      {"one hole", {0, 2}, {0, 2, 1}},
      {"hole below the only index", {3}, {3, 0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WavetableFront table{constants, kBase, 0, ""};
    table.setLineNr(4);
    std::vector<std::string> names;
    for (int32_t index : c.explicitIndices) {
      auto w = table.newWaveform(Signal(32, 0.5, 0, 1), "ones", {Value(int32_t(names.size()))});
      w->load = true;
      if (index >= 0) table.assignWaveIndex(w, index);
      names.push_back(w->name);
    }
    // Built after all registration, so the IR table copies every record with its index.
    WavetableIR ir(table, constants, kBase, 0, "", {});
    ir.setUsedWaveforms(irOf(ir, names));
    ir.assignWaveIndexImplicit();

    std::vector<int32_t> indices;
    for (const auto& w : ir.usedWaveforms()) indices.push_back(w->waveIndex);
    EXPECT_EQ(indices, c.expectedIndices);
    // Fillers come after the used waveforms in the list.
    for (std::size_t i = names.size(); i < ir.usedWaveforms().size(); ++i) {
      const auto& filler = ir.usedWaveforms()[i];
      // The fillers continue the table's name counter behind the generated names.
      EXPECT_EQ(filler->name, "__filler_4_" + std::to_string(i));
      EXPECT_TRUE(filler->load);
      EXPECT_EQ(filler->genFunc, "filler");
      EXPECT_EQ(filler->type, Waveform::Type::Gen);
      // A filler reserves the minimum play length on one channel without holding samples.
      EXPECT_TRUE(filler->signal.reserveOnly);
      EXPECT_EQ(filler->signal.length, constants.minPlayLength);
      EXPECT_EQ(filler->signal.channels, 1);
      // Fillers are entered in the name lookup as well.
      EXPECT_EQ(ir.getWaveformByName(filler->name), filler);
    }
  }
}

TEST_F(WavetableIRTest, FillersAreVisitedLastAsUsedAndInPlaceByIndex) {
  std::vector<std::string> names;
  for (int32_t index : {5, 2, -1, -1}) {
    auto w = generated(32 + names.size());
    if (index >= 0) front.assignWaveIndex(w, index);
    names.push_back(w->name);
  }
  auto table = makeTable();
  table->setUsedWaveforms(irOf(*table, names));
  table->assignWaveIndexImplicit();

  auto visit = [&](WaveOrder order) {
    std::vector<int32_t> seen;
    table->forEachUsedWaveform([&](const auto& w) { seen.push_back(w->waveIndex); }, order);
    return seen;
  };
  // AsUsed keeps the used list order with the fillers at the end; ByIndex sorts by wave index.
  EXPECT_EQ(visit(WaveOrder::AsUsed), (std::vector<int32_t>{5, 2, 0, 1, 3, 4}));
  EXPECT_EQ(visit(WaveOrder::ByIndex), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  // An unknown order value falls back to AsUsed.
  EXPECT_EQ(visit(static_cast<WaveOrder>(7)), visit(WaveOrder::AsUsed));

  // Equal addresses keep the used order.
  const uint32_t addresses[] = {300, 100, 300, 100, 200, 0};
  for (std::size_t i = 0; i < table->usedWaveforms().size(); ++i) {
    table->usedWaveforms()[i]->globalAddress = addresses[i];
  }
  // Sorting the addresses {300, 100, 300, 100, 200, 0} of indices {5, 2, 0, 1, 3, 4} gives 0 for
  // index 4, then 100 for 2 and 1 in used order, then 200 for 3, and last 300 for 5 and 0.
  EXPECT_EQ(visit(WaveOrder::ByAddress), (std::vector<int32_t>{4, 2, 1, 3, 5, 0}));
}

TEST_F(WavetableIRTest, FillersStopAtTheIndexLimit) {
  auto w = generated(32);
  w->waveIndex = static_cast<int32_t>(constants.maxWaveforms) + 10;  // recorded unchecked
  auto table = makeTable();
  table->setUsedWaveforms(irOf(*table, {w->name}));
  // Fillers would have to reach that index, which is past the table size, so the step throws.
  EXPECT_EQ(errorOf([&] { table->assignWaveIndexImplicit(); }),
            "waveform index exceeds wavetable size");
  // The used list stays bounded near the limit rather than growing toward the out-of-range index.
  EXPECT_LE(table->usedWaveforms().size(), constants.maxWaveforms + 2);
}

struct AlignCase {
  std::size_t length;
  int32_t minLength;
  bool reserveOnly;
  std::size_t expected;
};

TEST_F(WavetableIRTest, LengthsAreAlignedToGranularityAndMinimum) {
  // VANTOR: minimum play length 32, granularity 16.
  const AlignCase cases[] = {
      {20, 32, false, 32}, {40, 32, false, 48}, {0, 32, false, 0},  {32, 32, false, 32},
      {20, 64, false, 64}, {17, -5, false, 32}, {40, 32, true, 48},
  };
  // Lengths are raised to the minimum and rounded up to 16: 20 → 32, 40 → 48, and 20 with minimum
  // 64 → 64. Zero stays zero, and a negative minimum falls back to the device's 32, so 17 → 32.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " min " << c.minLength);
    auto w = c.reserveOnly ? front.newWaveform(Signal(Signal::ReserveOnly{}, c.length, {0}),
                                               "placeholder", {})
                           : generated(c.length, 2);
    // Set on the front record before the IR table is built, so the IR record inherits it.
    w->minLengthSamples = c.minLength;
    auto table = makeTable();
    auto ir = table->getWaveformByName(w->name);
    table->setUsedWaveforms({ir});
    table->alignWaveformSizes();
    EXPECT_EQ(ir->signal.length, c.expected);
    // Generated records grow their two-channel data to the new length, while reserve-only ones
    // stay without data.
    EXPECT_EQ(ir->signal.data.size(), c.reserveOnly ? 0 : c.expected * 2);
    // The front waveform keeps its samples.
    EXPECT_EQ(w->signal.length, c.length);
  }
}

// The allocation is the aligned byte size rounded up to whole slots. On VANTOR, 36 samples on two
// channels align to 48, and 48 × 2 × 2 = 192. RASKKA's 48 bytes for 20 samples become 64. KELMDI
// gives 896 for four channels of 100 samples, which is 112 × 4 × 2.
TEST_F(WavetableIRTest, AllocationSizesAreWholeSlots) {
  struct Case {
    AwgDeviceType target;
    uint16_t channels;
    std::size_t length;
    uint32_t expected;
  };
  const Case cases[] = {
      {AwgDeviceType::VANTOR, 2, 48, 192},  {AwgDeviceType::VANTOR, 2, 36, 192},
      {AwgDeviceType::RASKKA, 1, 20, 64},   {AwgDeviceType::VANTOR, 1, 0, 0},
      {AwgDeviceType::KELMDI, 4, 100, 896},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << "x" << c.length);
    const DeviceConstants target = getDeviceConstants(c.target);
    WavetableFront table{target, 0, 0, ""};
    auto w = table.newWaveform(Signal(c.length * c.channels, 0.0, 0, c.channels), "ones", {});
    w->load = true;
    WavetableIR ir(table, target, 0, 0, "", {});
    ir.setUsedWaveforms({ir.getWaveformByName(w->name)});
    ir.assignWaveformAllocationSizes();
    EXPECT_EQ(ir.usedWaveforms()[0]->allocationSize, c.expected);
  }
}

TEST_F(WavetableIRTest, UsedWaveformNotMarkedForLoadIsRefused) {
  auto w = generated(32);
  auto table = makeTable();
  table->setUsedWaveforms(irOf(*table, {w->name}));
  const std::string expected =
      "waveform " + w->name + " is in the used waveforms list but is not marked for load";
  // Both steps check the load mark and name the waveform in their error.
  EXPECT_EQ(errorOf([&] { table->assignWaveformAllocationSizes(); }), expected);
  EXPECT_EQ(errorOf([&] { table->updateWaveforms(false, true); }), expected);
}

TEST_F(WavetableIRTest, CancellationSkipsTheRemainingWaveforms) {
  auto w = generated(32);  // not marked for load: only a skipped waveform passes
  auto cancel = std::make_shared<StopNow>();
  auto table = makeTable(cancel);
  table->setUsedWaveforms(irOf(*table, {w->name}));
  // The cancelled run skips the waveform before its load check. Nothing throws, no size is
  // assigned and the segment address stays at the base.
  EXPECT_NO_THROW(table->assignWaveformAllocationSizes());
  EXPECT_EQ(table->usedWaveforms()[0]->allocationSize, 0u);
  EXPECT_NO_THROW(table->updateWaveforms(false, true));
  EXPECT_EQ(table->getNextSegmentAddress(), kBase);
}

TEST_F(WavetableIRTest, CsvWaveformsAreReadWhenPlaced) {
  // The process id keeps this file apart from the files of other concurrent test runs.
  const auto path = (std::filesystem::temp_directory_path() /
                     ("vesl_ir_load_" + std::to_string(getpid()) + ".csv"))
                        .string();
  { std::ofstream(path) << "0.5\n-0.5\n0.25\n"; }
  auto csv = front.newWaveformFromFile("f", path, Waveform::Type::Csv);
  csv->load = true;
  auto missing = front.newWaveformFromFile("m", path + ".missing", Waveform::Type::Csv);
  missing->load = true;

  auto table = makeTable();
  table->setUsedWaveforms(irOf(*table, {"f"}));
  // Placement reads the CSV into the IR record only.
  table->updateWaveforms(false, true);
  const auto& placed = *table->usedWaveforms()[0];
  EXPECT_EQ(placed.signal.data.get(), (Samples{0.5, -0.5, 0.25}));
  EXPECT_EQ(table->getNextSegmentAddress(), kBase + 64);  // 32 samples at least
  EXPECT_TRUE(csv->signal.data.empty());                  // the front record stays unread

  auto broken = makeTable();
  broken->setUsedWaveforms(irOf(*broken, {"m"}));
  // A file that cannot be read is already reported when allocation sizes are computed.
  EXPECT_EQ(errorOf([&] { broken->assignWaveformAllocationSizes(); }),
            "CSV file '" + path + ".missing' exists but is empty");
  std::filesystem::remove(path);
}

TEST_F(WavetableIRTest, JsonRoundTripKeepsWaveformsAndCounters) {
  front.setLineNr(3);
  auto file = front.newWaveformFromFile("wave", "dir/wave.csv", Waveform::Type::Csv);
  auto gen = generated(40, 2);
  front.assignWaveIndex(gen, 7);
  auto table = makeTable();
  auto ir = table->getWaveformByName(gen->name);
  // Placement flags and an alignment that the JSON form does not keep.
  ir->hasLoad = ir->fixed = ir->preloaded = true;
  ir->alignment = 4096;
  ir->globalAddress = 0x1234;

  const std::string text = boost::json::serialize(table->toJson());
  // The text starts with the manager object: the line number, the name counter, and then the
  // waveforms.
  EXPECT_EQ(text.rfind(
                R"({"wavetableManager":{"lineNr":3,"waveIndex":1,"waveforms":[{"name":"wave",)", 0),
            0u);
  auto back = WavetableIR::fromJson(boost::json::parse(text), constants, kBase, 0, "", {});
  // The table read back equals the original although those flags differ, so the table's equality
  // leaves them out.
  EXPECT_TRUE(*back == *table);
  auto readIr = back->getWaveformByName(gen->name);
  EXPECT_EQ(readIr->waveIndex, 7);
  EXPECT_EQ(readIr->globalAddress, 0x1234u);
  EXPECT_FALSE(readIr->hasLoad || readIr->fixed || readIr->preloaded);
  EXPECT_EQ(readIr->alignment, constants.waveformAlignment);
  // The index tracker is rebuilt from the waveforms that were read.
  EXPECT_EQ(back->indexTracker().usedWaveIndices(), std::set<int32_t>{7});

  // A change in samples makes the tables unequal.
  ir->signal.resizeSamples(48);
  EXPECT_FALSE(*back == *table);
}

TEST_F(WavetableIRTest, JsonOfTheWrongShapeFailsInTheJsonLibrary) {
  // In order: no manager object, no waveIndex, a string lineNr, waveforms as an object, and a
  // fractional lineNr.
  const char* texts[] = {
      R"({})",
      R"({"wavetableManager":{"lineNr":1,"waveforms":[]}})",
      R"({"wavetableManager":{"lineNr":"1","waveIndex":0,"waveforms":[]}})",
      R"({"wavetableManager":{"lineNr":1,"waveIndex":0,"waveforms":{}}})",
      R"({"wavetableManager":{"lineNr":1.5,"waveIndex":0,"waveforms":[]}})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(WavetableIR::fromJson(boost::json::parse(text), constants, kBase, 0, "", {}),
                 std::logic_error);
  }
  // An empty waveform list is valid, and the counter is kept.
  auto empty = WavetableIR::fromJson(
      boost::json::parse(R"({"wavetableManager":{"lineNr":1,"waveIndex":2,"waveforms":[]}})"),
      constants, kBase, 0, "", {});
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(empty->manager().waveIndex, 2);
}

TEST_F(WavetableIRTest, WaveformIndexListsLoadedNonEmptyWaveforms) {
  // An empty signal marked for load is still left out of the index.
  auto empty = front.newWaveform(Signal(), "zeros", {});
  empty->load = true;
  auto table = makeTable();
  table->setUsedWaveforms(irOf(*table, {empty->name}));
  EXPECT_EQ(table->getJsonIndex(SampleFormat::Monder16), "{\"waveforms\":\"\"}\n");
}

}  // namespace
}  // namespace vexil
