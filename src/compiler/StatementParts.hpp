#pragma once
// Small pieces shared by the evaluators of user functions, switch and loops:
// optional children of a statement node, entry appends and the play/load
// node chains that sequences of evaluated parts build.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/EvalResults.hpp"
#include "codegen/Node.hpp"
#include "compiler/OperandKinds.hpp"
#include "foundation/AppendElements.hpp"
#include "frontend/Expression.hpp"

namespace vexil::flow {

// Child `index` of a node; empty when the grammar left that part out. A
// reference, valid while the node lives: most callers only pass it on.
inline const Expression::Ptr& child(const Expression::Ptr& node, std::size_t index) {
  static const Expression::Ptr none;
  return node && index < node->children.size() ? node->children[index] : none;
}

using operands::append;
using operands::appendEntriesOf;
inline void append(EvalResults& result, const AsmList::Entries& entries) {
  threadAppendedElements() += entries.size();
  result.asmEntries.insert(result.asmEntries.end(), entries.begin(), entries.end());
}
inline void append(EvalResults& result, AsmList::Entries&& entries) {
  appendElements(result.asmEntries, entries, true);
}

// Whether the result holds exactly one value of one of the kinds.
inline bool holdsOne(const EvalResults& result, std::initializer_list<VarType> types) {
  if (result.values.size() != 1) return false;
  for (VarType type : types) {
    if (result.values.front().varType == type) return true;
  }
  return false;
}

// The last value of a result, unset when it has none.
inline Value lastValue(const EvalResults& result) {
  return result.values.empty() ? Value() : result.values.back().value;
}

// Marks the evaluations made during its lifetime as checks only, whose
// instructions are dropped (Compiler::checkOnlyDepth), when `active`.
class CheckOnly {
 public:
  explicit CheckOnly(int& depth, bool active = true) : depth_(depth), active_(active) {
    if (active_) ++depth_;
  }
  ~CheckOnly() {
    if (active_) --depth_;
  }
  CheckOnly(const CheckOnly&) = delete;
  CheckOnly& operator=(const CheckOnly&) = delete;

 private:
  int& depth_;
  bool active_;
};

// A chain of play/load nodes grown at its end. Remembering the end keeps
// appending linear however long the chain gets (unrolled loops, long case bodies).
class NodeChain {
 public:
  NodeChain() = default;
  explicit NodeChain(std::shared_ptr<Node> first) { add(std::move(first)); }

  void add(std::shared_ptr<Node> node) {
    if (!node) return;
    if (!head_) {
      head_ = node;
    } else {
      tail_->next = node;
    }
    tail_ = Node::last(std::move(node));
  }
  // Adds another chain's nodes, starting the walk to the end at its tail.
  void append(NodeChain&& other) {
    if (!other.head_) return;
    if (!head_) {
      head_ = std::move(other.head_);
    } else {
      tail_->next = std::move(other.head_);
    }
    tail_ = Node::last(std::move(other.tail_));
  }
  const std::shared_ptr<Node>& head() const { return head_; }

 private:
  std::shared_ptr<Node> head_;
  std::shared_ptr<Node> tail_;
};

}  // namespace vexil::flow
