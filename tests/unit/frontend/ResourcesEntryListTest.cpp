#include "frontend/ResourcesEntryList.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vexil {
namespace {

// Entries handed out earlier must stay where they are while the list grows
// over many blocks, and every index must reach the entry appended at it.
TEST(ResourcesEntryListTest, EntriesStayInPlaceAndKeepTheirOrderAcrossBlocks) {
  EntryList<std::string> list;
  EXPECT_TRUE(list.empty());
  std::vector<const std::string*> handedOut;
  for (int i = 0; i < 1000; ++i) {
    handedOut.push_back(&list.emplace_back("name" + std::to_string(i)));
  }
  ASSERT_EQ(list.size(), 1000u);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(&list[i], handedOut[i]);
    EXPECT_EQ(*handedOut[i], "name" + std::to_string(i));
  }
  int index = 0;
  for (const std::string& entry : list) EXPECT_EQ(entry, "name" + std::to_string(index++));
  EXPECT_EQ(index, 1000);
  EXPECT_EQ(list.front(), "name0");
  EXPECT_EQ(list.back(), "name999");
}

// The list owns its entries: each is destroyed exactly once with the list.
TEST(ResourcesEntryListTest, DestroysEveryEntryOnce) {
  auto counter = std::make_shared<int>(0);
  {
    EntryList<std::shared_ptr<int>> list;
    for (int i = 0; i < 37; ++i) list.push_back(counter);
    EXPECT_EQ(counter.use_count(), 38);
  }
  EXPECT_EQ(counter.use_count(), 1);
}

}  // namespace
}  // namespace vexil
