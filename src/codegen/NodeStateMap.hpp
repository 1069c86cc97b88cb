#pragma once
// Per-node records of the load planner, keyed by node identity without
// owning the node. A load that the planner takes out of the tree must die
// with its last tree link, or plays would keep seeing it through their weak
// `loadNode` links. A node born where a dead one lived starts without a
// record.
//
// The planner looks records up for every node of every walk, so a record is
// found by a number the node carries (NodeNumbering) rather than by hashing
// its address, and the records lie in chunks that never move: a reference to
// a record stays valid while others are made.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "codegen/Node.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

// Dense numbers for the nodes one planner keeps records of; the record maps
// of the planner share it. A node numbered here keeps its number in the node
// itself. A node that another numbering still alive has numbered (two
// planners over one tree) is numbered through a table by address instead,
// where the entry of a dead node is stale.
class NodeNumbering {
 public:
  static constexpr std::size_t none = SIZE_MAX;

  NodeNumbering() : key_(nextKey()) {}
  NodeNumbering(const NodeNumbering&) = delete;
  NodeNumbering& operator=(const NodeNumbering&) = delete;

  // The number of `node`, drawn when it has none here.
  std::size_t numberOf(const Node& node) {
    if (node.recordNumbering == key_) return node.recordNumber;
    if (node.recordNumbering == 0 && count_ < UINT32_MAX) {
      node.recordNumbering = key_;
      node.recordNumber = static_cast<std::uint32_t>(count_);
      return count_++;
    }
    Borrowed& entry = borrowed_[&node];
    if (entry.owner.expired()) entry = Borrowed{node.weak_from_this(), count_++};
    return entry.number;
  }

  // The number of `node`; `none` when it has none here.
  std::size_t find(const Node& node) const {
    if (node.recordNumbering == key_) return node.recordNumber;
    if (borrowed_.empty()) return none;
    const auto found = borrowed_.find(&node);
    if (found == borrowed_.end() || found->second.owner.expired()) return none;
    return found->second.number;
  }

 private:
  struct Borrowed {
    std::weak_ptr<const Node> owner;
    std::size_t number = 0;
  };

  // Never 0, which marks a node without a number.
  static std::uint64_t nextKey() {
    static std::atomic<std::uint64_t> lastKey{0};
    return lastKey.fetch_add(1, std::memory_order_relaxed) + 1;
  }

  std::uint64_t key_;
  std::size_t count_ = 0;
  std::unordered_map<const Node*, Borrowed> borrowed_;
};

template <typename State>
class NodeStateMap {
 public:
  // Records numbered by a numbering of their own.
  NodeStateMap() : ownNumbering_(std::make_unique<NodeNumbering>()), numbering_(*ownNumbering_) {}
  // Records numbered by `numbering`, which outlives the map.
  explicit NodeStateMap(NodeNumbering& numbering) : numbering_(numbering) {}
  NodeStateMap(const NodeStateMap&) = delete;
  NodeStateMap& operator=(const NodeStateMap&) = delete;

  // The record of `node`, made with its default values when there is none.
  // An empty pointer gets a fresh record on every call.
  State& operator[](const std::shared_ptr<Node>& node) {
    if (!node) return freshScratch();
    return (*this)[*node];
  }
  State& operator[](const Node& node) {
    Record& record = slot(numbering_.numberOf(node));
    record.present = true;
    return record.state;
  }

  // The record of `node`; std::out_of_range when it has none.
  State& at(const std::shared_ptr<Node>& node) { return checkedRecord(node.get()).state; }
  const State& at(const std::shared_ptr<Node>& node) const {
    return const_cast<NodeStateMap*>(this)->checkedRecord(node.get()).state;
  }
  State& at(const Node& node) { return checkedRecord(&node).state; }
  const State& at(const Node& node) const {
    return const_cast<NodeStateMap*>(this)->checkedRecord(&node).state;
  }

 private:
  struct Record {
    State state{};
    bool present = false;
  };
  static constexpr std::size_t kChunk = 256;

  Record& slot(std::size_t number) {
    while (number / kChunk >= chunks_.size()) chunks_.emplace_back(kChunk);
    return chunks_[number / kChunk][number % kChunk];
  }

  Record& checkedRecord(const Node* node) {
    const std::size_t number = node ? numbering_.find(*node) : NodeNumbering::none;
    if (number == NodeNumbering::none || number / kChunk >= chunks_.size() ||
        !chunks_[number / kChunk][number % kChunk].present) {
      throw std::out_of_range("unordered_map::at: key not found");
    }
    return chunks_[number / kChunk][number % kChunk];
  }

  State& freshScratch() {
    scratch_ = State{};
    return scratch_;
  }

  std::unique_ptr<NodeNumbering> ownNumbering_;
  NodeNumbering& numbering_;
  std::vector<OwnedVector<Record>> chunks_;  // fixed size each: records never move
  State scratch_{};
};

}  // namespace vexil
