// The node maps of the six targets: sizes, value-type counts, check rows and paths that
// must be absent.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/NodeMap.hpp"

namespace vexil {
namespace {

using Fast = std::optional<std::uint32_t>;

// Returns null when the row holds virtual-address data, so callers can both test the data kind and
// read its fields.
const DirectAddrNodeMapData* directData(const NodeMapItem& item) {
  return dynamic_cast<const DirectAddrNodeMapData*>(item.data.get());
}

// Counterpart of directData for named, indexed rows; it returns null when the row holds a direct
// address.
const VirtAddrNodeMapData* virtData(const NodeMapItem& item) {
  return dynamic_cast<const VirtAddrNodeMapData*>(item.data.get());
}

// Builds a histogram of value types over all rows. It is keyed by type so the result compares
// directly with an expected std::map.
std::map<std::int32_t, int> typeCounts(const NodeMap& map) {
  std::map<std::int32_t, int> counts;
  for (const auto& [path, item] : map.rows()) ++counts[item.type];
  return counts;
}

// Counts rows whose optional fast address is engaged. An engaged 0, as on oscs/0/freq, counts as
// well.
int fastAddressCount(const NodeMap& map) {
  return static_cast<int>(std::count_if(map.rows().begin(), map.rows().end(),
                                        [](const auto& row) { return row.second.fastAddr; }));
}

// rfind from position 0 can only match at the start, so this is a starts-with test on the raw path
// text.
bool hasPathStartingWith(const NodeMap& map, const std::string& prefix) {
  return std::any_of(map.rows().begin(), map.rows().end(),
                     [&](const auto& row) { return row.first.rfind(prefix, 0) == 0; });
}

// Expected contents of one direct-address row. fast is nullopt where the row must carry no fast
// address.
struct DirectRow {
  const char* path;
  std::uint32_t address;
  std::int32_t type;
  Fast fast;
};

// An ASSERT failure returns only from this helper, so the calling test goes on with its other
// rows. SCOPED_TRACE adds the path to every failure message.
void expectDirectRow(const NodeMap& map, const DirectRow& row) {
  SCOPED_TRACE(row.path);
  const std::optional<NodeMapItem> item = map.retrieve(row.path);
  ASSERT_TRUE(item.has_value());
  ASSERT_NE(directData(*item), nullptr);
  EXPECT_EQ(directData(*item)->directAddress, row.address);
  EXPECT_EQ(item->type, row.type);
  EXPECT_EQ(item->fastAddr, row.fast);
}

// Expected contents of one virtual row: the data name, its index list in order, the value type and
// the optional fast address.
struct VirtRow {
  const char* path;
  const char* name;
  std::vector<std::int32_t> index;
  std::int32_t type;
  Fast fast;
};

void expectVirtRow(const NodeMap& map, const VirtRow& row) {
  SCOPED_TRACE(row.path);
  const std::optional<NodeMapItem> item = map.retrieve(row.path);
  ASSERT_TRUE(item.has_value());
  ASSERT_NE(virtData(*item), nullptr);
  EXPECT_EQ(virtData(*item)->name, row.name);
  EXPECT_EQ(virtData(*item)->index, row.index);
  EXPECT_EQ(item->type, row.type);
  EXPECT_EQ(item->fastAddr, row.fast);
}

void expectAbsent(const NodeMap& map, const std::vector<std::string>& paths) {
  // The returned optional converts to false when retrieve finds nothing.
  for (const std::string& path : paths) EXPECT_FALSE(map.retrieve(path)) << path;
}

// Register words are 4-byte aligned, inside the given range, and no two rows overlap.
void expectDisjointRegisters(const NodeMap& map, std::uint32_t lowest, std::uint32_t highest) {
  // Each entry is a half-open byte span [address, address + 4 × size), so a two-word row at 0x1400
  // ends at 0x1408.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
  for (const auto& [path, item] : map.rows()) {
    const DirectAddrNodeMapData* data = directData(item);
    // Every row of a map checked this way must be a direct address; a virtual row stops the check
    // here.
    ASSERT_NE(data, nullptr) << path;
    EXPECT_EQ(data->directAddress % 4, 0u) << path;
    spans.emplace_back(data->directAddress, data->directAddress + 4 * item.size());
  }
  // Once the spans are sorted by start, each one needs comparing only with its neighbour. The
  // spans are disjoint exactly when every end is at or below the next start.
  std::sort(spans.begin(), spans.end());
  // lowest and highest are compared with start addresses, so highest is where the last row begins,
  // not where it ends.
  EXPECT_EQ(spans.front().first, lowest);
  EXPECT_EQ(spans.back().first, highest);
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_LE(spans[i - 1].second, spans[i].first) << std::hex << spans[i].first;
  }
}

// ---- RASKKA ----

class RaskkaMapTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each TEST_F, so every test works on its own freshly built map.
  std::unique_ptr<NodeMap> map = GetNodeMap<AwgDeviceType::RASKKA>::get();
};

TEST_F(RaskkaMapTest, Shape) {
  // The five type counts add up to all 566 rows.
  EXPECT_EQ(map->size(), 566u);
  EXPECT_EQ(typeCounts(*map),
            (std::map<std::int32_t, int>{{0, 376}, {1, 4}, {2, 170}, {3, 8}, {4, 8}}));
  EXPECT_EQ(fastAddressCount(*map), 24);
  // Every RASKKA row is a direct address, running from 0x1400 to a last row that starts at 0xEC08.
  expectDisjointRegisters(*map, 0x1400, 0xEC08);
}

TEST_F(RaskkaMapTest, CheckRows) {
  // Rows are pinned by path, address, value type and fast address. oscs/0/freq carries an engaged
  // fast address of 0, unlike the rows whose fast is nullopt.
  const std::vector<DirectRow> rows{
      {"demods/7/phaseshift", 0x1898, 0, 0x3000024C},
      {"demods/0/phaseshift", 0x1518, 0, 0x3000008C},
      {"demods/3/oscselect", 0x1690, 0, 0x3000004C},
      {"demods/0/adcselect", 0x1500, 0, std::nullopt},
      {"demods/5/rate", 0x178C, 2, std::nullopt},
      {"oscs/0/freq", 0x1400, 4, 0},
      {"oscs/7/freq", 0x1438, 4, 0x38},
      {"scopes/0/channels/1/limitupper", 0x1AB0, 2, std::nullopt},
      {"scopes/0/channels/1/inputselect", 0x1A30, 0, std::nullopt},
      {"scopes/0/stream/rate", 0xEC08, 0, std::nullopt},
      {"sigouts/1/amplitudes/7", 0x207C, 2, std::nullopt},
      {"sigouts/1/offset", 0x1E70, 2, std::nullopt},
      {"mods/1/sidebands/1/phaseshift", 0x2374, 2, std::nullopt},
      {"outputpwas/1/samplecount", 0x43A0, 1, std::nullopt},
      {"pids/3/center", 0x4B74, 3, std::nullopt},
      {"awgs/0/userregs/15", 0x509C, 0, std::nullopt},
      {"awgs/0/triggers/1/gate/inputselect", 0x5268, 0, std::nullopt},
      {"awgs/0/triggers/0/level", 0x5200, 2, std::nullopt},
      {"triggers/in/3/level", 0xD964, 0, std::nullopt},
      {"auxouts/3/preoffset", 0xD7C0, 3, std::nullopt},
      {"aupolars/1/flags", 0xEA74, 0, std::nullopt},
      {"_/dios/0/output", 0x1C0C, 0, std::nullopt},
  };
  for (const DirectRow& row : rows) expectDirectRow(*map, row);
}

TEST_F(RaskkaMapTest, AbsentPaths) {
  // Each path lies just outside the map. Some are one index past the last. dios/0/output exists
  // only under the _/ prefix. Others add a leading slash or use upper case. The qas row exists
  // only in RASKTE.
  expectAbsent(*map, {"demods/8/adcselect", "oscs/8/freq", "sigins/2/ac", "mods/2/enable",
                      "pids/4/enable", "auxouts/4/offset", "scopes/1/enable", "awgs/1/enable",
                      "awgs/0/userregs/16", "sigouts/0/enables/8", "dios/0/output",
                      "/demods/0/adcselect", "DEMODS/0/ADCSELECT", "qas/0/integration/length"});
}

TEST_F(RaskkaMapTest, ModulatorPhaseIsAFloatWithoutFastAddress) {
  // The modulator carrier phase is a type 2 row without a fast address, while the demodulator
  // oscillator select beside it has one.
  expectDirectRow(*map, {"mods/0/carrier/phaseshift", 0x226C, 2, std::nullopt});
  expectDirectRow(*map, {"demods/1/oscselect", 0x1590, 0, 0x30000044});
}

// ---- RASKTE ----

TEST(RaskteMapTest, SharedRowsPlusIntegrationLength) {
  // The two maps are built separately, so the comparison checks row content rather than shared
  // objects.
  const auto map = GetNodeMap<AwgDeviceType::RASKTE>::get();
  const auto raskka = GetNodeMap<AwgDeviceType::RASKKA>::get();
  EXPECT_EQ(map->size(), 209u);
  // 144 + 60 + 4 + 1 = 209 rows, with no type 1 row at all.
  EXPECT_EQ(typeCounts(*map), (std::map<std::int32_t, int>{{0, 144}, {2, 60}, {3, 4}, {4, 1}}));
  expectDisjointRegisters(*map, 0x1400, 0xEC08);

  // Every row except the integration length must equal the RASKKA row of the same path, fast
  // address included. Among those shared rows, only oscs/0/freq may carry a fast address.
  for (const auto& [path, item] : map->rows()) {
    if (path == "qas/0/integration/length") continue;
    const std::optional<NodeMapItem> same = raskka->retrieve(path);
    ASSERT_TRUE(same.has_value()) << path;
    EXPECT_EQ(item, *same) << path;
    EXPECT_TRUE(path == "oscs/0/freq" || !item.fastAddr) << path;
  }
  // This is the one row that RASKTE adds, and it has fast address 0x34.
  expectDirectRow(*map, {"qas/0/integration/length", 0x673C, 0, 0x34});
  expectDirectRow(*map, {"oscs/0/freq", 0x1400, 4, 0});
  expectDirectRow(*map, {"awgs/0/userregs/15", 0x509C, 0, std::nullopt});
  expectDirectRow(*map, {"auxouts/3/preoffset", 0xD7C0, 3, std::nullopt});
  // These are paths RASKTE must lack, several of them RASKKA rows, along with a second qas index.
  expectAbsent(*map, {"demods/0/adcselect", "oscs/1/freq", "pids/0/enable", "_/dios/0/output",
                      "qas/1/integration/length", "mods/0/enable", "aucarts/0/mode"});
}

// ---- VANTOR and KELM ----

TEST(VantorMapTest, Shape) {
  const auto map = GetNodeMap<AwgDeviceType::VANTOR>::get();
  EXPECT_EQ(map->size(), 186u);
  // Every VANTOR row names a virtual register instead of a direct address.
  for (const auto& [path, item] : map->rows()) EXPECT_NE(virtData(item), nullptr) << path;
  // 16 + 1 + 24 = 41 rows carry a fast address.
  EXPECT_EQ(fastAddressCount(*map), 16 + 1 + 24);
  // The sgchannels and qachannels trees belong to the KELM maps and must not appear here.
  EXPECT_FALSE(hasPathStartingWith(*map, "sgchannels"));
  EXPECT_FALSE(hasPathStartingWith(*map, "qachannels"));
}

TEST(VantorMapTest, CheckRows) {
  const auto map = GetNodeMap<AwgDeviceType::VANTOR>::get();
  // oscs/0/freq again has an engaged fast address of 0, and oscs/phasereset has an empty index
  // list. The sine oscselect rows step by 0xC from sine 0 (0x9C) to sine 1 (0xA8).
  const std::vector<VirtRow> rows{
      {"sines/7/enables/1", "SINEENABLE", {7, 1}, 0, std::nullopt},
      {"sines/0/amplitudes/0", "SINEAMPL", {0, 0}, 2, std::nullopt},
      {"awgs/3/outputs/1/gains/1", "AWGOUTGAIN", {3, 1, 1}, 2, std::nullopt},
      {"awgs/2/outputs/0/modulation/carriers/3/harmonic", "AWGMODHARM", {2, 0, 3}, 0, std::nullopt},
      {"awgs/0/outputs/1/modulation/carriers/2/oscselect",
       "AWGMODOSCSEL",
       {0, 1, 2},
       0,
       std::nullopt},
      {"awgs/1/outputs/1/modulation/carriers/0/phaseshift",
       "AWGMODPHASE",
       {1, 1, 0},
       2,
       std::nullopt},
      {"_/dios/0/output", "DIOOUTPUT", {0}, 0, std::nullopt},
      {"oscs/0/freq", "OSCFREQ", {0}, 4, 0},
      {"oscs/15/freq", "OSCFREQ", {15}, 4, 0x78},
      {"oscs/phasereset", "OSCPHASERST", {}, 0, 0x88},
      {"sines/0/oscselect", "SINEOSCSEL", {0}, 0, 0x9C},
      {"sines/1/oscselect", "SINEOSCSEL", {1}, 0, 0xA8},
      {"sines/4/phaseshift", "SINEPHASE", {4}, 5, 0xA0},
      {"sines/5/phaseshift", "SINEPHASE", {5}, 5, 0xAC},
      {"sines/6/harmonic", "SINEHARM", {6}, 0, 0xA4},
      {"sines/7/harmonic", "SINEHARM", {7}, 0, 0xB0},
  };
  for (const VirtRow& row : rows) expectVirtRow(*map, row);
  // The JSON of a virtual row leaves out its fast address, as it does for 0x18 on a hand-built
  // row.
  EXPECT_EQ(map->retrieve("oscs/3/freq")->toJsonText(),
            R"({"name":"OSCFREQ","index":[3],"size":2})");
  EXPECT_EQ(map->retrieve("oscs/phasereset")->toJsonText(),
            R"({"name":"OSCPHASERST","index":[],"size":1})");
  // Rows that share a fast address stay distinct by their index lists.
  EXPECT_NE(*map->retrieve("sines/0/harmonic"), *map->retrieve("sines/2/harmonic"));
}

TEST(VantorMapTest, AbsentPaths) {
  const auto map = GetNodeMap<AwgDeviceType::VANTOR>::get();
  // "oscs/00/freq" shows that index text is matched literally and is not parsed as a number.
  expectAbsent(*map, {"sines/8/oscselect", "sines/0/enables/2", "oscs/16/freq",
                      "awgs/4/outputs/0/gains/0", "awgs/0/outputs/2/gains/0",
                      "awgs/0/outputs/0/gains/2", "awgs/0/outputs/0/modulation/carriers/4/harmonic",
                      "dios/0/output", "/oscs/0/freq", "oscs/00/freq"});
}

TEST(KelmMapTest, Kelmte) {
  const auto map = GetNodeMap<AwgDeviceType::KELMTE>::get();
  // The KELMTE map has four rows, and none of them carries a fast address.
  EXPECT_EQ(map->size(), 4u);
  EXPECT_EQ(fastAddressCount(*map), 0);
  expectVirtRow(*map, {"qachannels/2/oscs/0/freq", "QAOSCFREQ", {2, 0}, 4, std::nullopt});
  expectAbsent(*map, {"qachannels/4/oscs/0/freq", "qachannels/0/oscs/1/freq", "_/dios/0/output"});
}

TEST(KelmMapTest, Kelmdi) {
  const auto map = GetNodeMap<AwgDeviceType::KELMDI>::get();
  EXPECT_EQ(map->size(), 72u);
  // All 72 KELMDI rows are of type 4 or type 5.
  EXPECT_EQ(typeCounts(*map), (std::map<std::int32_t, int>{{4, 64}, {5, 8}}));
  EXPECT_EQ(fastAddressCount(*map), 0);
  expectVirtRow(*map, {"sgchannels/7/oscs/7/freq", "SGOSCFREQ", {7, 7}, 4, std::nullopt});
  expectVirtRow(*map, {"sgchannels/3/sines/0/phaseshift", "SGSINEPHASE", {3, 0}, 5, std::nullopt});
  expectAbsent(*map, {"sgchannels/8/oscs/0/freq", "sgchannels/0/oscs/8/freq",
                      "sgchannels/0/sines/1/phaseshift"});
}

TEST(KelmMapTest, NoOscillatorSineOrAwgPaths) {
  // Each get() call returns a separate map, so the loop holds both maps at once.
  for (const auto& map :
       {GetNodeMap<AwgDeviceType::KELMTE>::get(), GetNodeMap<AwgDeviceType::KELMDI>::get()}) {
    for (const char* prefix : {"oscs", "sines", "awgs"}) {
      EXPECT_FALSE(hasPathStartingWith(*map, prefix)) << prefix;
    }
  }
}

// ---- selection ----

TEST(NodeMapSelectionTest, EveryTargetGetsItsMap) {
  // getNodeMap picks the map at run time. KELMFO and an unlisted value (64) both get a 72-row map,
  // the same size as KELMDI. Only sizes are compared.
  const std::vector<std::pair<AwgDeviceType, std::size_t>> sizes{
      {AwgDeviceType::RASKKA, 566},        {AwgDeviceType::VANTOR, 186},
      {AwgDeviceType::RASKTE, 209},        {AwgDeviceType::KELMTE, 4},
      {AwgDeviceType::KELMDI, 72},         {AwgDeviceType::KELMFO, 72},
      {static_cast<AwgDeviceType>(64), 72}};
  for (const auto& [type, size] : sizes) {
    // toUnderlying prints the enum as a number, so a failing entry can be identified.
    EXPECT_EQ(getNodeMap(type)->size(), size) << toUnderlying(type);
  }
}

TEST(NodeMapSelectionTest, EachCallBuildsAnIndependentMap) {
  // get() builds a new map on each call, so entering an extra row in the first map leaves the
  // second at 186 rows.
  auto first = GetNodeMap<AwgDeviceType::VANTOR>::get();
  auto second = GetNodeMap<AwgDeviceType::VANTOR>::get();
  first->enter("extra", NodeMapItem(std::make_unique<DirectAddrNodeMapData>(0), 0));
  EXPECT_EQ(second->size(), 186u);
}

}  // namespace
}  // namespace vexil
