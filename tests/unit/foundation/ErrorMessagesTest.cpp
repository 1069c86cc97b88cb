/*
 * Checks the table of error texts and its two accessors. errMsg returns a raw text by id, and
 * ErrorMessages::format fills the numbered %k% placeholders through Boost.Format. An id missing
 * from the table throws std::out_of_range from both. The table test pins the ids present and the
 * shape every text keeps. The format tests pin how arguments print and that the count of arguments
 * must match the placeholders exactly.
 */
#include "foundation/ErrorMessages.hpp"

#include <array>
#include <regex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/format/exceptions.hpp>

namespace vexil {
namespace {

// Returns the highest k from 1 to 9 whose "%k%" appears, or 0 for none; it does not check that the
// lower ones appear, which the loop below does.
int highestPlaceholder(const std::string& text) {
  int highest = 0;
  for (int k = 1; k <= 9; ++k)
    if (text.find("%" + std::to_string(k) + "%") != std::string::npos) highest = k;
  return highest;
}

// The shape every text of the table keeps, checked over the whole table at once.
TEST(ErrorMessagesTableTest, TextsKeepTheirShape) {
  // Keys run from 0 to 256, which is 257 values, and 255 entries leave out only 47 and 53.
  EXPECT_EQ(ErrorMessages::messages.size(), 255u);
  EXPECT_EQ(ErrorMessages::messages.begin()->first, 0);
  EXPECT_EQ(ErrorMessages::messages.rbegin()->first, 256);
  EXPECT_EQ(ErrorMessages::messages.count(static_cast<ErrorMessageT>(47)), 0u);
  EXPECT_EQ(ErrorMessages::messages.count(static_cast<ErrorMessageT>(53)), 0u);

  // Indexed by a text's highest placeholder; the ASSERT_LE before the increment keeps the index
  // within 0 to 4.
  std::array<int, 5> byHighestPlaceholder{};
  const std::regex anyPercent("%");
  for (const auto& [id, text] : ErrorMessages::messages) {
    SCOPED_TRACE(testing::Message() << "id " << static_cast<int>(id) << ": " << text);
    EXPECT_GE(text.size(), 16u);
    EXPECT_LE(text.size(), 169u);
    for (char c : text) EXPECT_TRUE(c >= 0x20 && c < 0x7f);
    EXPECT_NE(text.front(), ' ');
    EXPECT_NE(text.back(), ' ');
    // Exactly the ids 252 to 255 end with a full stop, and no other text does.
    EXPECT_EQ(text.back() == '.', id >= 252 && id <= 255);

    const int highest = highestPlaceholder(text);
    ASSERT_LE(highest, 4);
    ++byHighestPlaceholder[highest];
    // Every occurrence of %1% up to the highest is erased. A gap such as "%1% ... %3%" without %2%
    // fails the find, and any percent sign left is stray.
    std::string rest = text;
    for (int k = 1; k <= highest; ++k) {
      const std::string placeholder = "%" + std::to_string(k) + "%";
      EXPECT_NE(rest.find(placeholder), std::string::npos) << placeholder;
      for (auto at = rest.find(placeholder); at != std::string::npos; at = rest.find(placeholder))
        rest.erase(at, placeholder.size());
    }
    EXPECT_EQ(rest.find('%'), std::string::npos) << "stray percent sign";
  }
  // These five counts add up to 255, one for every text in the table.
  EXPECT_EQ(byHighestPlaceholder, (std::array<int, 5>{91, 93, 49, 16, 6}));
}

TEST(ErrorMessagesTest, RawTexts) {
  EXPECT_EQ(errMsg[41], "division by zero");
  EXPECT_EQ(errMsg[256], "unexpected error");
  EXPECT_EQ(errMsg[0], "%1% command without valid register");
}

TEST(ErrorMessagesTest, UnknownIdsThrow) {
  for (int id : {47, 53, 257, -1}) {
    SCOPED_TRACE(id);
    try {
      (void)errMsg[id];
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
      // The text std::map::at throws in libstdc++, so the lookup goes straight through the map.
      EXPECT_STREQ(e.what(), "map::at:  key not found");
    }
    // format throws the same way for an unknown id, whatever arguments it is given.
    EXPECT_THROW(ErrorMessages::format(id), std::out_of_range);
    EXPECT_THROW(ErrorMessages::format(id, 1, 2), std::out_of_range);
  }
}

struct FormatCase {
  std::string result;
  std::string expected;
};

TEST(ErrorMessagesTest, FormatsArgumentsAsAStreamPrintsThem) {
  // Arguments print as a stream prints them: doubles with six significant digits (3000000000.0
  // gives 3e+09), a short as a number, and a placeholder inside an argument text is not expanded
  // again.
  const FormatCase cases[] = {
      {ErrorMessages::format(12, 5000ul, 4096ul),
       "program is too large to fit into memory - has 5000 instructions, maximum is 4096"},
      {ErrorMessages::format(28, 2.5, 3),
       "case should be a natural number, gets rounded from 2.5 to 3"},
      {ErrorMessages::format(5, 3000000000.0, 32), "value 3e+09 is out of range for 32 bits"},
      {ErrorMessages::format(28, 1.0, 1234567.0),
       "case should be a natural number, gets rounded from 1 to 1.23457e+06"},
      {ErrorMessages::format(28, 123456.0, 0.00001),
       "case should be a natural number, gets rounded from 123456 to 1e-05"},
      {ErrorMessages::format(5, short{-7}, static_cast<unsigned short>(16)),
       "value -7 is out of range for 16 bits"},
      {ErrorMessages::format(99, 5, 3, "w"),
       "w value 5 is larger than the maximum possible value 3, will be capped to 3"},
      {ErrorMessages::format(60, std::string("var"), "f", "(a)"), "function 'var f(a)' is empty"},
      {ErrorMessages::format(113, "a%2%b"), "Input file 'a%2%b' does not exist"},
      {ErrorMessages::format(41), "division by zero"},
      // A stream prints nothing for a null text.
      {ErrorMessages::format(113, static_cast<const char*>(nullptr)),
       "Input file '' does not exist"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected);
}

TEST(ErrorMessagesTest, ArgumentCountIsStrict) {
  // Id 41 has no placeholder, so one argument is too many; id 12 has two, so zero, one or three
  // are wrong.
  EXPECT_THROW(ErrorMessages::format(41, 1), boost::io::too_many_args);
  EXPECT_THROW(ErrorMessages::format(12, 1), boost::io::too_few_args);
  EXPECT_THROW(ErrorMessages::format(12), boost::io::too_few_args);
  EXPECT_THROW(ErrorMessages::format(12, 1, 2, 3), boost::io::too_many_args);
}

}  // namespace
}  // namespace vexil
