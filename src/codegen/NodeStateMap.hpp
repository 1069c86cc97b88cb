#pragma once
// Per-node records of the load planner, keyed by node identity without
// owning the node. A load that the planner takes out of the tree must die
// with its last tree link, or plays would keep seeing it through their weak
// `loadNode` links. A record whose node has died is stale: when another node
// later gets the same address, it starts from a fresh record.

#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "codegen/Node.hpp"

namespace vexil {

template <typename State>
class NodeStateMap {
 public:
  // The record of `node`, made with its default values when there is none.
  State& operator[](const std::shared_ptr<Node>& node) {
    Entry& entry = entries_[node.get()];
    if (entry.owner.expired()) entry = Entry{node, State{}};
    return entry.state;
  }

  // The record of `node`; std::out_of_range when it has none.
  State& at(const std::shared_ptr<Node>& node) { return checkedEntry(node).state; }
  const State& at(const std::shared_ptr<Node>& node) const {
    return const_cast<NodeStateMap*>(this)->checkedEntry(node).state;
  }

 private:
  struct Entry {
    std::weak_ptr<Node> owner;
    State state;
  };

  Entry& checkedEntry(const std::shared_ptr<Node>& node) {
    auto found = entries_.find(node.get());
    if (found == entries_.end() || found->second.owner.expired()) {
      throw std::out_of_range("unordered_map::at: key not found");
    }
    return found->second;
  }

  std::unordered_map<const Node*, Entry> entries_;
};

}  // namespace vexil
