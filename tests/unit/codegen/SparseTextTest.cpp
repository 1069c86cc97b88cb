/*
 * Checks that SparseText copies, moves and assigns its text independently, including assignment of
 * an empty string and of a view into its own contents.
 */
#include "codegen/SparseText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace vexil {
namespace {

TEST(SparseText, CopiesAreIndependentAndEmptyTextsHoldNothing) {
  SparseText original = "note";
  SparseText copy = original;
  copy = "other";
  EXPECT_EQ(original, "note");
  EXPECT_EQ(copy.str(), "other");

  SparseText moved = std::move(copy);
  EXPECT_EQ(moved, "other");
  // A moved-from text is expected to read as empty.
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): checked on purpose

  moved = std::string();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.view(), std::string_view());
}

TEST(SparseText, TakesAPartOfItsOwnText) {
  SparseText text = "25: v = 1;";
  // The view points into the very text being replaced, so the expected result needs the part read
  // before the old text is released.
  text = text.view().substr(4);
  EXPECT_EQ(text, "v = 1;");
  text = text;  // NOLINT(misc-redundant-expression): self-assignment on purpose
  EXPECT_EQ(text, "v = 1;");
}

}  // namespace
}  // namespace vexil
