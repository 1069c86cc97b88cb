#include "codegen/NodeStateMap.hpp"

#include <gtest/gtest.h>

namespace vexil {
namespace {

using Map = NodeStateMap<int>;

// Node and control block allocated apart, so that a dead node's memory is
// free for the next one while the map still remembers it.
std::shared_ptr<Node> node() { return std::shared_ptr<Node>(new Node(Node::LOAD, 0, 1)); }

TEST(NodeStateMap, RecordsDoNotOwnTheirNodes) {
  Map map;
  std::weak_ptr<Node> watched;
  {
    const auto load = node();
    map[load] = 7;
    EXPECT_EQ(map.at(load), 7);
    watched = load;
  }
  EXPECT_TRUE(watched.expired());
}

TEST(NodeStateMap, CheckedLookupOfAMissingRecord) {
  Map map;
  const auto load = node();
  try {
    map.at(load);
    FAIL() << "found a record that was never made";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "unordered_map::at: key not found");
  }
}

// A node born where a dead one lived starts from a fresh record.
TEST(NodeStateMap, StaleRecordIsNotInherited) {
  Map map;
  const Node* address = nullptr;
  {
    const auto first = node();
    address = first.get();
    map[first] = 5;
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto second = node();
    if (second.get() != address) continue;
    EXPECT_THROW(map.at(second), std::out_of_range);
    EXPECT_EQ(map[second], 0);
    return;
  }
  GTEST_SKIP() << "the allocator did not reuse the address";
}

}  // namespace
}  // namespace vexil
