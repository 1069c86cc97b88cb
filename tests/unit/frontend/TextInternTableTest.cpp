#include "frontend/TextInternTable.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexil {
namespace {

TEST(TextInternTable, EqualTextsShareOneCopyAndDifferentOnesDoNot) {
  TextInternTable table;
  const ExpressionText first = table.intern("v1");
  const ExpressionText again = table.intern(std::string("v1"));
  const ExpressionText other = table.intern("v10");
  EXPECT_EQ(&first.str(), &again.str());
  EXPECT_NE(&first.str(), &other.str());
  EXPECT_EQ(other.str(), "v10");
  EXPECT_TRUE(table.intern("").empty());
  EXPECT_EQ(table.size(), 2u);
}

// Past two hundred thousand texts the room is rehashed many times and
// becomes a mapping of its own; every text must still be found once.
TEST(TextInternTable, TextsStayUniqueThroughGrowth) {
  TextInternTable table;
  constexpr int kTexts = 200000;
  std::vector<const std::string*> copies;
  copies.reserve(kTexts);
  for (int i = 0; i < kTexts; ++i) copies.push_back(&table.intern("t" + std::to_string(i)).str());
  EXPECT_EQ(table.size(), std::size_t{kTexts});
  for (int i = 0; i < kTexts; i += 997) {
    EXPECT_EQ(&table.intern("t" + std::to_string(i)).str(), copies[i]) << i;
  }
  EXPECT_EQ(table.size(), std::size_t{kTexts});
}

TEST(TextInternTable, TextsOutliveTheTable) {
  ExpressionText kept;
  {
    TextInternTable table;
    kept = table.intern("name");
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.intern("other").str(), "other");
  }
  EXPECT_EQ(kept.str(), "name");
}

}  // namespace
}  // namespace vexil
