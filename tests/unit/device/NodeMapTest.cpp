/*
 * Tests the NodeMap conversions and row type. toPhase turns degrees into a signed phase word, and
 * pauPoffIwrap folds raw words into the phase range. toFrequency scales frequency over sample
 * clock by 2^48. Each of these throws QXOutOfRangeException when no word fits. NodeMapItem rows
 * pair direct-address or named, indexed data with a value type and an optional fast address, and
 * the tests pin their size, equality, hashing, JSON and deep copies, along with the exact-match
 * lookup of NodeMap itself.
 */
#include "device/NodeMap.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/object.hpp>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

// Leaving fast as nullopt means no fast address, which is not the same row as one with fast
// address 0.
NodeMapItem direct(std::uint32_t address, std::int32_t type,
                   std::optional<std::uint32_t> fast = std::nullopt) {
  return NodeMapItem(std::make_unique<DirectAddrNodeMapData>(address), type, fast);
}

NodeMapItem virt(std::string name, std::vector<std::int32_t> index, std::int32_t type,
                 std::optional<std::uint32_t> fast = std::nullopt) {
  return NodeMapItem(std::make_unique<VirtAddrNodeMapData>(std::move(name), std::move(index)), type,
                     fast);
}

// Reads a phase word as two's complement, so 0xFFC00000 becomes -2^22.
std::int32_t asSigned(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// ---- phase words ----

TEST(NodeMapPhaseTest, WordsOfAngles) {
  // 180 degrees maps to 2^22, so one degree is about 23301.69 and results are rounded: 0.5 degrees
  // gives 11650.8 → 11651, and 0.01 degrees gives 233. Results stay within [-2^22, 2^22], so
  // 180.01 wraps to -(2^22 - 233) and 540 lands on -2^22.
  constexpr std::int32_t k2p20 = 1 << 20, k2p21 = 1 << 21, k2p22 = 1 << 22;
  const std::vector<std::pair<float, std::int32_t>> cases{
      {0.0F, 0},
      {0.5F, 11651},
      {1.0F, 23302},
      {45.0F, k2p20},
      {90.0F, k2p21},
      {180.0F, k2p22},
      {179.99F, k2p22 - 233},
      {180.01F, -(k2p22 - 233)},
      {270.0F, -k2p21},
      {359.99F, -233},
      {360.0F, 0},
      {540.0F, -k2p22},
      {720.0F, 0},
      {-90.0F, -k2p21},
      {-180.0F, -k2p22},
      {-180.01F, k2p22 - 233},
      {-270.0F, k2p21},
      {0.00001F, 0},
  };
  for (const auto& [degrees, word] : cases) {
    EXPECT_EQ(asSigned(NodeMap::toPhase(degrees)), word) << degrees;
  }
  EXPECT_EQ(NodeMap::toPhase(180.0F), 0x400000u);
  EXPECT_EQ(NodeMap::toPhase(-180.0F), 0xFFC00000u);
}

TEST(NodeMapPhaseTest, Wrap) {
  // Results lie in [-2^22, 2^22] and both ends are kept. 0x400001 is one past +2^22 and comes back
  // as 0xFFC00001. 0x800000 is a whole turn and comes back as 0. In 0x12745678 the high byte is
  // dropped before 0x745678 wraps to 0xFFF45678.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases{
      {0x400000, 0x400000},
      {0x3FFFFF, 0x3FFFFF},
      {0x400001, 0xFFC00001},
      {0x800000, 0},
      {0xC00000, 0xFFC00000},
      {0xFFC00000, 0xFFC00000},
      {0x12745678, 0xFFF45678},
      {0x12345678, 0x00345678},
      {0, 0},
  };
  for (const auto& [word, wrapped] : cases) {
    EXPECT_EQ(NodeMap::pauPoffIwrap(word), wrapped) << std::hex << word;
  }
}

TEST(NodeMapPhaseTest, RefusesAnglesWithoutAWord) {
  // Angles whose scaled value leaves the int32 range must throw. 92200 × 23301.69 ≈ 2.148e9
  // exceeds 2^31 - 1, while 92000 gives ≈ 2.144e9 and still fits.
  for (float degrees :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity(), 92200.0F, -92200.0F, 1e30F,
        std::numeric_limits<float>::max()}) {
    EXPECT_THROW(NodeMap::toPhase(degrees), QXOutOfRangeException) << degrees;
  }
  // The largest angles that still scale into 32 bits are accepted.
  EXPECT_NO_THROW(NodeMap::toPhase(92000.0F));
  EXPECT_NO_THROW(NodeMap::toPhase(-92000.0F));
}

// ---- frequency words ----

TEST(NodeMapFrequencyTest, WordsTruncateTowardZero) {
  // A word is frequency / clock × 2^48, truncated toward zero. 1e6 / 2.0e9 gives 140737488355.33 →
  // 140737488355, and 1e6 / 1.8e9 gives 156374987061.47 → 156374987061.
  constexpr double k2p48 = 281474976710656.0;
  EXPECT_EQ(NodeMap::toFrequency(1e6, 2.4e9), static_cast<std::int64_t>(k2p48 / 2400));
  EXPECT_EQ(NodeMap::toFrequency(-1e6, 2.4e9), -static_cast<std::int64_t>(k2p48 / 2400));
  EXPECT_EQ(NodeMap::toFrequency(1e6, 2.0e9), 140737488355);
  EXPECT_EQ(NodeMap::toFrequency(1e6, 1.8e9), 156374987061);
  EXPECT_EQ(NodeMap::toFrequency(0.0, 1.8e9), 0);
  EXPECT_EQ(NodeMap::toFrequency(-0.0, 1.8e9), 0);
  EXPECT_EQ(NodeMap::toFrequency(1.8e9, 1.8e9), 281474976710656);
}

TEST(NodeMapFrequencyTest, RefusesInputsWithoutAWord) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // All of these throw: a clock that is zero, negative or not finite, a frequency that is not
  // finite, and any ratio whose word exceeds int64, such as 1e300 Hz or a 1e-300 Hz clock.
  const std::vector<std::pair<double, double>> cases{
      {1e6, 0.0},
      {1e6, -0.0},
      {1e6, -2.0e9},
      {1e6, nan},
      {1e6, inf},
      {1e6, -inf},
      {nan, 2.0e9},
      {inf, 2.0e9},
      {-inf, 2.0e9},
      {1e300, 2.0e9},
      {1e6, 1e-300},
      // 2^63 / 2^48 = 32768 sample clocks is the first frequency beyond the word.
      {32768.0 * 2.0e9, 2.0e9},
      {-32769.0 * 2.0e9, 2.0e9},
  };
  for (const auto& [frequency, clock] : cases) {
    EXPECT_THROW(NodeMap::toFrequency(frequency, clock), QXOutOfRangeException)
        << frequency << " at " << clock;
  }
  // The range is asymmetric like int64 itself: -32768 clocks gives exactly the minimum, while
  // +32768 clocks (2^63) is refused.
  EXPECT_EQ(NodeMap::toFrequency(-32768.0 * 2.0e9, 2.0e9),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_NO_THROW(NodeMap::toFrequency(32767.0 * 2.0e9, 2.0e9));
}

TEST(NodeMapFrequencyTest, MessageNamesTheFrequency) {
  try {
    NodeMap::toFrequency(1e300, 2.0e9);
    FAIL();
  } catch (const QXOutOfRangeException& e) {
    // The frequency is printed with 17 significant digits, so 1e300 shows as
    // 1.0000000000000001e+300.
    EXPECT_NE(std::string(e.what()).find("frequency 1.0000000000000001e+300 Hz"), std::string::npos)
        << e.what();
  }
}

// ---- rows ----

TEST(NodeMapItemTest, SizeByValueType) {
  // Types 1, 3 and 4 take two words, and every other tested type, including -1 and 6, takes one.
  const std::vector<std::pair<std::int32_t, std::uint32_t>> cases{{0, 1}, {1, 2}, {2, 1},  {3, 2},
                                                                  {4, 2}, {5, 1}, {-1, 1}, {6, 1}};
  for (const auto& [type, size] : cases) {
    const NodeMapItem item = direct(0x100, type);
    EXPECT_EQ(item.size(), size) << type;
    EXPECT_EQ(item.toJson().at("size").as_uint64(), size) << type;
  }
}

TEST(NodeMapItemTest, FastAddressZeroIsNotNoFastAddress) {
  // fastAddress() returns 0 both for fast address 0 and for none, so only equality and hashing can
  // tell these two rows apart.
  const NodeMapItem zero = direct(0x1400, NodeValueType::Frequency, 0u);
  const NodeMapItem none = direct(0x1400, NodeValueType::Frequency);
  EXPECT_EQ(zero.fastAddress(), 0u);
  EXPECT_EQ(none.fastAddress(), 0u);
  EXPECT_NE(zero, none);
  EXPECT_NE(std::hash<NodeMapItem>()(zero), std::hash<NodeMapItem>()(none));
}

TEST(NodeMapItemTest, Equality) {
  struct Case {
    NodeMapItem a, b;
    bool equal;
  };
  std::vector<Case> cases;
  cases.push_back({virt("X", {0, 1}, 0), virt("X", {0, 1}, 0), true});
  cases.push_back({virt("X", {0, 1}, 0), virt("X", {1, 0}, 0), false});
  // Index lists compare by element order and by length.
  cases.push_back({virt("X", {0}, 0), virt("X", {0, 0}, 0), false});
  cases.push_back({virt("X", {}, 0), virt("Y", {}, 0), false});
  cases.push_back({virt("X", {1}, 0), virt("X", {1}, 2), false});
  cases.push_back({virt("X", {1}, 0, 4u), virt("X", {1}, 0, 8u), false});
  cases.push_back({virt("X", {1}, 0, 4u), virt("X", {1}, 0, 4u), true});
  cases.push_back({direct(0x10, 0), direct(0x10, 0), true});
  cases.push_back({direct(0x10, 0), direct(0x14, 0), false});
  cases.push_back({direct(0x10, 1), direct(0x10, 3), false});
  // A direct row and a virtual row differ even though both have the same type and no fast address.
  cases.push_back({direct(0, 0), virt("", {}, 0), false});
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.toJsonText() << " vs " << c.b.toJsonText();
    EXPECT_EQ(c.b == c.a, c.equal) << c.a.toJsonText() << " vs " << c.b.toJsonText();
    if (c.equal) {
      EXPECT_EQ(std::hash<NodeMapItem>()(c.a), std::hash<NodeMapItem>()(c.b));
    }
  }
}

TEST(NodeMapItemTest, WorksAsKeyOfAnUnorderedMap) {
  // Rows that differ only in fast address are separate keys. The three emplaces therefore make
  // three entries, and the lookup without a fast address finds 2.
  std::unordered_map<NodeMapItem, int> positions;
  positions.emplace(virt("OSCFREQ", {3}, 4), 0);
  positions.emplace(direct(0x1400, 4, 0u), 1);
  positions.emplace(direct(0x1400, 4), 2);
  EXPECT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions.at(virt("OSCFREQ", {3}, 4)), 0);
  EXPECT_EQ(positions.at(direct(0x1400, 4)), 2);
}

TEST(NodeMapItemTest, Json) {
  // JSON leaves out the fast address and writes a direct address in decimal (0xEC08 = 60424).
  EXPECT_EQ(virt("OSCFREQ", {3}, 4, 0x18u).toJsonText(),
            R"({"name":"OSCFREQ","index":[3],"size":2})");
  EXPECT_EQ(virt("OSCPHASERST", {}, 0, 0x88u).toJsonText(),
            R"({"name":"OSCPHASERST","index":[],"size":1})");
  EXPECT_EQ(virt("SGOSCFREQ", {7, 2}, 4).toJsonText(),
            R"({"name":"SGOSCFREQ","index":[7,2],"size":2})");
  EXPECT_EQ(direct(0xEC08, 0).toJsonText(), R"({"directAddress":60424,"size":1})");
  const boost::json::object json = direct(0xFFFFFFFC, 3).toJson();
  EXPECT_TRUE(json.at("directAddress").is_uint64() || json.at("directAddress").is_int64());
  EXPECT_EQ(json.at("directAddress").to_number<std::uint64_t>(), 0xFFFFFFFCu);
}

TEST(NodeMapItemTest, CopiesAreDeep) {
  NodeMapItem original = virt("A", {1}, 0);
  // Copy construction clones the data, so growing the original's index afterwards makes the two
  // rows unequal. Assignment clones too, which leaves the rows with different data pointers.
  NodeMapItem copy = original;
  static_cast<VirtAddrNodeMapData&>(*original.data).index.push_back(2);
  EXPECT_NE(original, copy);
  copy = original;
  EXPECT_EQ(original, copy);
  EXPECT_NE(original.data.get(), copy.data.get());
}

// ---- the map ----

TEST(NodeMapTest, RetrieveIsExactAndReturnsIndependentCopies) {
  std::optional<NodeMapItem> kept;
  {
    NodeMap map;
    map.enter("oscs/0/freq", direct(0x1400, 4, 0u));
    // Paths match exactly, so each of these misses: a leading or trailing slash, other letter
    // case, a prefix of the path, or an empty path.
    for (const char* path : {"/oscs/0/freq", "OSCS/0/FREQ", "oscs/0/freq/", "oscs/0", ""}) {
      EXPECT_FALSE(map.retrieve(path).has_value()) << path;
    }
    kept = map.retrieve("oscs/0/freq");
    ASSERT_TRUE(kept.has_value());
    map.enter("oscs/0/freq", direct(0x2000, 0));  // a later row of the same path replaces it
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(*map.retrieve("oscs/0/freq"), direct(0x2000, 0));
  }
  // The retrieved copy outlives the map and still holds the first row, despite the later
  // replacement.
  EXPECT_EQ(*kept, direct(0x1400, 4, 0u));
}

}  // namespace
}  // namespace vexil
