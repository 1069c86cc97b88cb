#include "codegen/InlineText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vexil {
namespace {

// Lengths on both sides of the inline room (15 bytes), including a text with
// a zero byte inside.
const std::string kTexts[] = {"", "L1", std::string("a\0b", 3), "fifteen_chars__",
                              "sixteen_chars___", std::string(300, 'x')};

TEST(InlineText, KeepsEveryTextExactlyThroughCopiesMovesAndAssignments) {
  for (const std::string& text : kTexts) {
    const InlineText original(text);
    EXPECT_EQ(original.view(), text);
    EXPECT_EQ(original.size(), text.size());
    EXPECT_EQ(original.empty(), text.empty());

    InlineText copy = original;
    InlineText moved = std::move(copy);
    EXPECT_EQ(moved, original);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): checked on purpose

    for (const std::string& other : kTexts) {
      InlineText target(other);
      target = original;
      EXPECT_EQ(target.str(), text);
      target = InlineText(other);
      EXPECT_EQ(target.str(), other);
      target = text;
      EXPECT_EQ(target.view(), text);
    }
  }
}

// A default text and one from a view without data (which the sanitizer
// build checks is never copied from).
TEST(InlineText, EmptyTextsFromNoData) {
  EXPECT_TRUE(InlineText().empty());
  EXPECT_TRUE(InlineText(std::string_view()).empty());
  InlineText text("label");
  text = std::string_view();
  EXPECT_EQ(text.view(), "");
}

TEST(InlineText, AssigningAPartOfItselfAndClearing) {
  for (const std::string& text : kTexts) {
    InlineText value(text);
    value = value.view().substr(text.size() / 2);
    EXPECT_EQ(value.view(), std::string_view(text).substr(text.size() / 2));
    value.clear();
    EXPECT_TRUE(value.empty());
  }
}

TEST(InlineText, ComparesWithEveryKindOfString) {
  const InlineText label("loop12");
  EXPECT_TRUE(label == "loop12");
  EXPECT_TRUE(label == std::string("loop12"));
  EXPECT_TRUE(std::string_view("loop12") == label);
  EXPECT_FALSE(label == "loop1");
  EXPECT_FALSE(label == InlineText("loop123"));
}

}  // namespace
}  // namespace vexil
