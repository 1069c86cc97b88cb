/*
 * Checks WaveNames as a per-device list of optional waveform names: unset devices read as nullopt,
 * and copies, resizing, clearing and equality behave like a vector of optionals.
 */
#include "codegen/WaveNames.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vexil {
namespace {

using Names = std::vector<std::optional<std::string>>;

// Copies the entries through begin and end, so each comparison also exercises iteration.
Names listed(const WaveNames& names) { return Names(names.begin(), names.end()); }

TEST(WaveNames, DevicesReadNoneUntilANameIsSet) {
  WaveNames names(3);
  EXPECT_EQ(listed(names), Names(3));
  // at() checks bounds; index 3 lies past the three devices.
  EXPECT_THROW(static_cast<void>(names.at(3)), std::out_of_range);
  names.set(1, "w");
  EXPECT_EQ(listed(names), (Names{std::nullopt, "w", std::nullopt}));
  names.resize(4);
  EXPECT_EQ(names.size(), 4u);
  EXPECT_FALSE(names[3].has_value());
}

TEST(WaveNames, CopiesAreIndependentAndEqualityComparesEveryDevice) {
  WaveNames original(Names{"a", std::nullopt});
  WaveNames copy = original;
  copy.set(1, "b");
  EXPECT_EQ(listed(original), (Names{"a", std::nullopt}));
  EXPECT_FALSE(copy == original);
  // Lists without any name compare equal however they were made.
  EXPECT_TRUE(WaveNames(2) == WaveNames(Names(2)));
  // Lists of different lengths compare unequal even when neither holds a name.
  EXPECT_FALSE(WaveNames(2) == WaveNames(1));
  // A WaveNames also compares equal to a plain vector holding the same entries.
  EXPECT_TRUE(original == (Names{"a", std::nullopt}));

  WaveNames built;
  built.push_back(std::nullopt);
  built.push_back("c");
  EXPECT_EQ(listed(built), (Names{std::nullopt, "c"}));
  built.clear();
  EXPECT_TRUE(built.empty());
}

}  // namespace
}  // namespace vexil
