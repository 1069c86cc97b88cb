#include "codegen/NodeStateMap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// Two maps of their own over one node (two planners over one tree): the
// second numbers the node by address, and each keeps its own record.
TEST(NodeStateMap, MapsOfTheirOwnKeepApartRecords) {
  Map first;
  Map second;
  const auto load = node();
  first[load] = 1;
  second[load] = 2;
  first[load] += 10;
  EXPECT_EQ(first.at(load), 11);
  EXPECT_EQ(second.at(load), 2);
  const auto other = node();
  EXPECT_THROW(second.at(other), std::out_of_range);
  second[other] = 3;
  EXPECT_EQ(second.at(other), 3);
  EXPECT_THROW(first.at(other), std::out_of_range);
}

// Maps sharing a numbering make records independently: a node with a record
// in one has none in the other until it is made there.
TEST(NodeStateMap, SharedNumberingKeepsPresencePerMap) {
  NodeNumbering numbering;
  NodeStateMap<int> counts(numbering);
  NodeStateMap<std::string> names(numbering);
  const auto load = node();
  counts[load] = 4;
  EXPECT_THROW(names.at(load), std::out_of_range);
  names[load] = "x";
  EXPECT_EQ(names.at(*load), "x");
  EXPECT_EQ(counts.at(*load), 4);
}

// The planner holds a record while it makes others.
TEST(NodeStateMap, RecordsStayInPlaceWhileOthersAreMade) {
  Map map;
  std::vector<std::shared_ptr<Node>> nodes;
  nodes.push_back(node());
  int& first = map[nodes.front()];
  first = 9;
  for (int i = 0; i < 5000; ++i) {
    nodes.push_back(node());
    map[nodes.back()] = i;
  }
  EXPECT_EQ(&first, &map.at(nodes.front()));
  EXPECT_EQ(first, 9);
  EXPECT_EQ(map.at(nodes.back()), 4999);
}

// An empty node pointer gets a fresh record each time and never a checked one.
TEST(NodeStateMap, EmptyPointerHasNoLastingRecord) {
  Map map;
  map[nullptr] = 5;
  EXPECT_EQ(map[nullptr], 0);
  EXPECT_THROW(map.at(std::shared_ptr<Node>()), std::out_of_range);
}

}  // namespace
}  // namespace vexil
