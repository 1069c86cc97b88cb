#pragma once
// The explicit stacks of the planner's depth-first walks over the play/load
// tree. Bodies and chains can be arbitrarily long or deep, so no walk
// recurses; each one pushes what it visits next and pops until empty.
//
// A walk that changes links holds the nodes it is still to visit
// (NodeStack): a change may drop the tree's last link to one of them. A walk
// that changes no links visits through plain pointers (NodeWalk), without
// counting references for every node.

#include <memory>
#include <type_traits>
#include <vector>

#include "codegen/Node.hpp"

namespace vexil {

template <typename Link>
class BasicNodeStack {
 public:
  explicit BasicNodeStack(const Link& start) { push(start); }

  // Empty pointers are not pushed.
  void push(const Link& node) {
    if (node) nodes_.push_back(node);
  }
  // The usual order: the loop body is taken first, then the branch bodies
  // from the last, then the successor.
  void pushChildren(const Node& node) {
    pushLink(node.next);
    for (const std::shared_ptr<Node>& body : node.branches) pushLink(body);
    pushLink(node.loop);
  }
  // The next node to visit; empty once the walk is done.
  Link pop() {
    if (nodes_.empty()) return nullptr;
    Link node = std::move(nodes_.back());
    nodes_.pop_back();
    return node;
  }

 private:
  void pushLink(const std::shared_ptr<Node>& node) {
    if (!node) return;
    if constexpr (std::is_pointer_v<Link>) {
      nodes_.push_back(node.get());
    } else {
      nodes_.push_back(node);
    }
  }

  std::vector<Link> nodes_;
};

using NodeStack = BasicNodeStack<std::shared_ptr<Node>>;
using NodeWalk = BasicNodeStack<Node*>;

}  // namespace vexil
