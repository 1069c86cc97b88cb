#pragma once
// The explicit stack of the planner's depth-first walks over the play/load
// tree. Bodies and chains can be arbitrarily long or deep, so no walk
// recurses; each one pushes what it visits next and pops until empty.

#include <memory>
#include <vector>

#include "codegen/Node.hpp"

namespace vexil {

class NodeStack {
 public:
  using NodePtr = std::shared_ptr<Node>;

  explicit NodeStack(const NodePtr& start) { push(start); }

  // Empty pointers are not pushed.
  void push(const NodePtr& node) {
    if (node) nodes_.push_back(node);
  }
  // The usual order: the loop body is taken first, then the branch bodies
  // from the last, then the successor.
  void pushChildren(const Node& node) {
    push(node.next);
    for (const NodePtr& body : node.branches) push(body);
    push(node.loop);
  }
  // The next node to visit; empty once the walk is done.
  NodePtr pop() {
    if (nodes_.empty()) return nullptr;
    NodePtr node = std::move(nodes_.back());
    nodes_.pop_back();
    return node;
  }

 private:
  std::vector<NodePtr> nodes_;
};

}  // namespace vexil
