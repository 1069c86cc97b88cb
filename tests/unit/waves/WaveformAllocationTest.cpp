#include <gtest/gtest.h>

#include "../ExceptionText.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableFront.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil {
namespace {

// One used waveform: its slot size in bytes (one channel of 16-bit samples, so a slot of
// n bytes is n / 2 samples; slots are multiples of 64) and its wave index.
struct Slot {
  uint32_t bytes;
  int32_t index = -1;
};

// A compiled wave table over reserve-only waveforms of the given slots, all marked for load.
class Placement {
 public:
  // `cacheLines`, when not 0, shrinks the target's wave cache to that many lines.
  Placement(AwgDeviceType target, uint32_t base, const std::vector<Slot>& slots,
            uint32_t cacheLines = 0)
      : constants_(getDeviceConstants(target)), front_(constants_, base, 0, "") {
    if (cacheLines != 0) constants_.cacheSize = cacheLines * constants_.cacheLineSize;
    std::vector<std::string> names;
    for (const auto& slot : slots) {
      auto w = front_.newWaveform(Signal(Signal::ReserveOnly{}, slot.bytes / 2, {0}), "placeholder",
                                  {Value(static_cast<int32_t>(names.size()))});
      w->load = true;
      if (slot.index >= 0) front_.assignWaveIndex(w, slot.index);
      names.push_back(w->name);
    }
    table_ = std::make_unique<WavetableIR>(front_, constants_, base, 0, "",
                                           std::weak_ptr<CancelCallback>());
    std::vector<std::shared_ptr<WaveformIR>> used;
    for (const auto& name : names) used.push_back(table_->getWaveformByName(name));
    table_->setUsedWaveforms(used);
  }

  WavetableIR& table() { return *table_; }
  const DeviceConstants& constants() const { return constants_; }
  const WaveformIR& used(std::size_t i) const { return *table_->usedWaveforms()[i]; }
  std::vector<uint32_t> addresses() const {
    std::vector<uint32_t> result;
    for (const auto& w : table_->usedWaveforms()) result.push_back(w->globalAddress);
    return result;
  }

 private:
  DeviceConstants constants_;
  WavetableFront front_;
  std::unique_ptr<WavetableIR> table_;
};

constexpr auto errorOf = &testing_support::exceptionText<WavetableException>;

struct SequentialCase {
  const char* name;
  AwgDeviceType target;
  uint32_t base;
  std::vector<Slot> slots;
  std::vector<uint32_t> offsets;  // from the base, in used order
  std::vector<uint32_t> alignments;
  std::vector<bool> preloaded;
  uint32_t header;
  uint32_t growth;  // of nextSegmentAddress
};

TEST(SequentialPlacementTest, AddressesPerTarget) {
  const SequentialCase cases[] = {
      {"mapped, small slots share a line",
       AwgDeviceType::VANTOR,
       0x80000000,
       {{256}, {256}, {8192}, {64}},
       {0, 256, 4096, 12288},
       {4096, 64, 4096, 4096},
       // The second slot's first line is the first one's.
       {true, false, true, true},
       0,
       12352},
      {"mapped, a slot ending on a line boundary",
       AwgDeviceType::KELMDI,
       0,
       {{4096}, {64}, {4032}, {128}},
       {0, 4096, 4160, 8192},
       {4096, 4096, 64, 4096},
       // The third slot's first line is the second one's.
       {true, true, false, true},
       0,
       8320},
      {"absolute, in wave-index order behind the header",
       AwgDeviceType::RASKKA,
       0xD0000000,
       {{256, 1}, {512, 0}, {64, 2}},
       {4096 + 512, 4096, 4096 + 768},
       {64, 4096, 64},
       // Preload lines go first come, first served in used order: all three share line 1.
       {true, false, false},
       4096,
       4096 + 832},
      {"absolute, a large slot pushes the next onto a new line",
       AwgDeviceType::RASKTE,
       0xD0000000,
       {{8192, 0}, {64, 1}},
       {4096, 4096 + 8192},
       {4096, 4096},
       {true, true},
       4096,
       4096 + 8256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(c.target, c.base, c.slots);
    p.table().updateWaveforms(false, p.constants().mappedWaveforms);
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(p.used(i).globalAddress, c.base + c.offsets[i]);
      EXPECT_EQ(p.used(i).alignment, c.alignments[i]);
      EXPECT_EQ(p.used(i).preloaded, c.preloaded[i]);
    }
    EXPECT_EQ(p.table().getFirstWaveformOffset(), c.base + c.header);
    EXPECT_EQ(p.table().getNextSegmentAddress(), c.base + c.growth);
  }
}

TEST(SequentialPlacementTest, HeaderHoldsRoomForEveryPlacedWaveform) {
  struct Case {
    std::size_t waveforms;
    uint32_t header;
  };
  for (const Case c : {Case{0, 4096}, Case{125, 4096}, Case{126, 8192}}) {
    SCOPED_TRACE(c.waveforms);
    Placement p(AwgDeviceType::RASKTE, 0xD0000000, std::vector<Slot>(c.waveforms, Slot{64}));
    p.table().assignWaveIndexImplicit();
    p.table().updateWaveforms(false, false);
    EXPECT_EQ(p.table().getFirstWaveformOffset(), 0xD0000000 + c.header);
    EXPECT_EQ(p.table().getNextSegmentAddress(), 0xD0000000 + c.header + 64 * c.waveforms);
  }
}

TEST(SequentialPlacementTest, PreloadNeedsFreeLinesInsideTheCache) {
  // VANTOR: 256 lines of cache, up to 4 lines preloaded per waveform.
  Placement p(AwgDeviceType::VANTOR, 0x80000000, {{0xFF000}, {8192}, {8192}, {64}});
  p.table().updateWaveforms(false, true);
  EXPECT_EQ(p.addresses(), (std::vector<uint32_t>{0x80000000, 0x800FF000, 0x80101000, 0x80103000}));
  EXPECT_TRUE(p.used(0).preloaded);
  EXPECT_FALSE(p.used(1).preloaded);  // its first lines would run past the cache end
  EXPECT_FALSE(p.used(2).preloaded);  // lines 1 and 2 are the first waveform's
  EXPECT_FALSE(p.used(3).preloaded);  // line 3 is the first waveform's fourth line
}

struct EndCase {
  const char* name;
  AwgDeviceType target;
  uint32_t base;
  std::vector<uint32_t> slots;
  bool fits;
};

TEST(SequentialPlacementTest, WaveformMemoryEndsAtTheTargetLimit) {
  const EndCase cases[] = {
      {"RASK: 256 MiB behind the header", AwgDeviceType::RASKKA, 0xD0000000, {0x0FFFF000}, true},
      {"RASK: the header tips it over", AwgDeviceType::RASKKA, 0xD0000000, {0x10000000}, false},
      {"VANTOR: would wrap past 4 GiB",
       AwgDeviceType::VANTOR,
       0x80000000,
       {0x40000000, 0x40000000},
       false},
      {"KELM: 2 GiB from address 0", AwgDeviceType::KELMDI, 0, {0x40000000, 0x40000000}, false},
      {"KELM: just inside", AwgDeviceType::KELMDI, 0, {0x40000000, 0x3FFFFFC0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Slot> slots;
    for (uint32_t bytes : c.slots) slots.push_back({bytes, static_cast<int32_t>(slots.size())});
    Placement p(c.target, c.base, slots);
    const std::string error =
        errorOf([&] { p.table().updateWaveforms(false, p.constants().mappedWaveforms); });
    if (c.fits) {
      EXPECT_EQ(error, "");
      EXPECT_GT(p.table().getNextSegmentAddress(), c.base);
    } else {
      EXPECT_EQ(error.rfind("Waveform allocation error: waveforms would end at 0x", 0), 0u)
          << error;
    }
  }
}

TEST(FifoPlacementTest, FixedWaveformsFirstThenTheOthers) {
  Placement p(AwgDeviceType::VANTOR, 0x80000000, {{10048}, {5056}, {0}, {64}});
  p.table().assignWaveformAllocationSizes();
  p.table().usedWaveforms()[1]->fixed = true;
  p.table().updateWaveforms(true, true);
  const uint32_t base = 0x80000000;
  // The fixed one takes lines 0 and 1; the large one the next double line; the small one
  // rides in the fixed one's second line.
  EXPECT_EQ(p.used(1).globalAddress, base);
  EXPECT_TRUE(p.used(1).preloaded);
  EXPECT_EQ(p.used(0).globalAddress, base + 8192);
  EXPECT_TRUE(p.used(0).preloaded);
  EXPECT_EQ(p.used(2).globalAddress, 0u);  // no bytes, no address
  EXPECT_EQ(p.used(3).globalAddress, base + 5056);
  EXPECT_FALSE(p.used(3).preloaded);
  EXPECT_EQ(p.table().getNextSegmentAddress(), base + 8192 + 10048);
  EXPECT_EQ(p.table().getFirstWaveformOffset(), base);
}

TEST(FifoPlacementTest, AllocationFailuresKeepTheSegmentAddress) {
  struct Case {
    const char* name;
    uint32_t allocationSize;
    bool fixed;
    const char* error;
  };
  const Case cases[] = {
      {"fixed waveform without room", 0x80000000, true,
       "Waveform allocation error: Waveforms requiring fixed allocation exceed cache memory size"},
      {"other waveform without room", 0x80000000, false,
       "Waveform allocation error: Out of memory"},
      {"a block past the end of waveform memory", 0x7FFFFFF0, false,
       "Waveform allocation error: waveforms would end at 0xfffffff0, beyond the end of "
       "waveform memory at 0xffffffc0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Placement p(AwgDeviceType::VANTOR, 0x80000000, {{64}});
    p.table().usedWaveforms()[0]->allocationSize = c.allocationSize;
    p.table().usedWaveforms()[0]->fixed = c.fixed;
    EXPECT_EQ(errorOf([&] { p.table().updateWaveforms(true, true); }), c.error);
    EXPECT_EQ(p.table().getNextSegmentAddress(), 0x80000000u);
  }
}

TEST(FifoPlacementTest, WithoutFixedWaveformsReloadingTakesTheFirstLineWithRoom) {
  // Four cache lines: after two waveforms only line 3 is free, which cannot hold the first
  // two lines of the third; it is placed without preloading.
  Placement p(AwgDeviceType::VANTOR, 0x80000000, {{8192}, {64}, {8192}}, 4);
  p.table().assignWaveformAllocationSizes();
  p.table().updateWaveforms(true, true);
  EXPECT_EQ(p.addresses(), (std::vector<uint32_t>{0x80000000, 0x80002000, 0x80003000}));
  EXPECT_TRUE(p.used(0).preloaded);
  EXPECT_TRUE(p.used(1).preloaded);
  EXPECT_FALSE(p.used(2).preloaded);
  EXPECT_EQ(p.table().getNextSegmentAddress(), 0x80005000u);
}

TEST(AllocationSizeTest, SizesPastTheEndOfWaveformMemoryAreRefused) {
  Placement p(AwgDeviceType::RASKKA, 0xD0000000, {{64}});
  p.table().usedWaveforms()[0]->signal.resizeSamples(0x10000000);
  EXPECT_EQ(errorOf([&] {
              p.table().assignWaveformAllocationSizes();
            }).rfind("Waveform allocation error: waveforms would end at 0xf0000000", 0),
            0u);
}

}  // namespace
}  // namespace vexil
