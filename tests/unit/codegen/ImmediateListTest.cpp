/*
 * Tests ImmediateList, a list of string, int32 and uint32 immediates read back through their
 * texts. Lists of several sizes are built so that elements span both inline and heap storage. The
 * tests check order, deep copies, moves that leave the source empty but usable, clear followed by
 * reuse, bounds-checked at, and equality that tells the kinds apart.
 */
#include "codegen/ImmediateList.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vexil {
namespace {

// Texts of the list's elements, in order.
std::vector<std::string> texts(const ImmediateList& list) {
  std::vector<std::string> out;
  for (const Immediate& value : list) out.push_back(value.toString());
  return out;
}

// Builds a list of `count` immediates mixing the three kinds, so that the
// texts (which own memory) cross the inline slots and the heap block.
ImmediateList mixed(int count) {
  ImmediateList list;
  for (int i = 0; i < count; ++i) {
    // The kind cycles with i % 3. For a count of 5, the list is "text 0", -1, 2, "text 3", -4.
    if (i % 3 == 0) list.emplace_back(std::string("text ") + std::to_string(i));
    if (i % 3 == 1) list.emplace_back(static_cast<std::int32_t>(-i));
    if (i % 3 == 2) list.emplace_back(static_cast<std::uint32_t>(i));
  }
  return list;
}

TEST(ImmediateList, KeepsOrderAcrossInlineAndHeapStorage) {
  // Counts run from empty up to 17, so the list crosses from inline slots into heap storage.
  for (int count : {0, 1, 2, 3, 5, 17}) {
    const ImmediateList list = mixed(count);
    ASSERT_EQ(list.size(), static_cast<std::size_t>(count));
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      // This mirrors mixed: int elements print with their minus sign, and unsigned elements print
      // as plain numbers.
      expected.push_back(i % 3 == 0 ? "text " + std::to_string(i)
                                    : (i % 3 == 1 ? std::to_string(-i) : std::to_string(i)));
    }
    EXPECT_EQ(texts(list), expected) << count;
  }
}

TEST(ImmediateList, CopiesAreIndependentAndMovesEmptyTheSource) {
  for (int count : {1, 2, 4}) {
    ImmediateList original = mixed(count);
    ImmediateList copy = original;
    copy.emplace_back("added");
    EXPECT_EQ(original.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(copy.size(), static_cast<std::size_t>(count + 1));
    EXPECT_FALSE(copy == original);

    // The target starts longer than every original in the loop, so assignment must also shrink it.
    ImmediateList assigned = mixed(7);
    assigned = original;
    EXPECT_TRUE(assigned == original);

    const std::vector<std::string> before = texts(original);
    ImmediateList moved = std::move(original);
    EXPECT_EQ(texts(moved), before);
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): checked on purpose
    // A moved-from list must accept new elements like a fresh one.
    original.emplace_back(std::uint32_t{9});
    EXPECT_EQ(texts(original), std::vector<std::string>{"9"});

    ImmediateList target = mixed(5);
    target = std::move(moved);
    EXPECT_EQ(texts(target), before);
  }
}

TEST(ImmediateList, ClearedListsTakeNewElements) {
  for (int count : {0, 1, 2, 6}) {
    ImmediateList list = mixed(count);
    list.clear();
    EXPECT_TRUE(list.empty()) << count;
    list.emplace_back("again");
    list.emplace_back(std::int32_t{-2});
    EXPECT_EQ(texts(list), (std::vector<std::string>{"again", "-2"})) << count;
  }
}

TEST(ImmediateList, AtChecksTheIndexAndEqualityComparesKinds) {
  ImmediateList list;
  list.emplace_back(std::int32_t{5});
  EXPECT_THROW(static_cast<void>(list.at(1)), std::out_of_range);
  ImmediateList unsignedFive;
  unsignedFive.emplace_back(std::uint32_t{5});
  // The same number 5 stored as int32 and as uint32 must not compare equal.
  EXPECT_FALSE(list == unsignedFive);
  // Immediates made from a char pointer and from a std::string with the same text compare equal.
  EXPECT_EQ(Immediate("a"), Immediate(std::string("a")));
  EXPECT_NE(Immediate("a"), Immediate("b"));
}

}  // namespace
}  // namespace vexil
