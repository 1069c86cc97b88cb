// The optimiser's table of label texts: dense ids in the order texts first
// come, the same id for the same text however the table grew, and no id for
// a text never seen, also among texts that differ only late or in length, or
// only in the word or the number they end with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/LabelIds.hpp"

namespace vexil::optimize {
namespace {

std::vector<std::string> sampleTexts() {
  std::vector<std::string> texts = {"", "a", "else", "else1", "else10", "loop_head_of_block_7",
                                    "loop_head_of_block_8", std::string("nul\0in", 6)};
  for (int i = 0; i < 5000; ++i) texts.push_back("label" + std::to_string(i));
  // Labels are placed by their trailing number: many words sharing each
  // number, numbers with leading zeros, bare numbers and numbers too long to
  // read whole must all stay apart.
  for (const char* word : {"true", "then", "end", "a", "b"}) {
    for (int i = 0; i < 1000; ++i) texts.push_back(word + std::to_string(i));
  }
  for (const char* text : {"007", "7", "a007", "a00", "12345678901234567890", "12345678901234567891",
                           "x12345678901234567890", "y12345678901234567890"}) {
    texts.emplace_back(text);
  }
  return texts;
}

TEST(LabelIds, DenseIdsInFirstSeenOrderThroughGrowth) {
  const std::vector<std::string> texts = sampleTexts();
  LabelIds ids;  // starts small, so it grows many times
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ids.intern(texts[i]), static_cast<int>(i));
  EXPECT_EQ(ids.size(), texts.size());
  for (std::size_t i = texts.size(); i-- > 0;) {
    EXPECT_EQ(ids.intern(texts[i]), static_cast<int>(i)) << texts[i];
    EXPECT_EQ(ids.find(texts[i]), static_cast<int>(i)) << texts[i];
  }
  EXPECT_EQ(ids.size(), texts.size());
}

TEST(LabelIds, UnseenTextsHaveNoId) {
  LabelIds ids(16);
  for (const std::string& text : sampleTexts()) ids.intern(text);
  for (const char* unseen : {"label5000", "labe", "label00", "else2000", "loop_head_of_block_9", "nul",
                             "c7", "a07", "x12345678901234567891"}) {
    EXPECT_EQ(ids.find(unseen), -1) << unseen;
  }
  LabelSet set;
  set.insert("x");
  EXPECT_TRUE(set.contains("x"));
  EXPECT_FALSE(set.contains(""));
}

}  // namespace
}  // namespace vexil::optimize
