#include "codegen/Node.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"

namespace vexil {


namespace {

struct TypeName {
  Node::NodeType type;
  std::string_view name;
};

constexpr std::array<TypeName, 15> kTypeNames{{
    {Node::LOAD, "load"},
    {Node::PLAY, "play"},
    {Node::BRANCH, "branch"},
    {Node::LOOP, "loop"},
    {Node::SETVAR, "setvar"},
    {Node::RATE, "rate"},
    {Node::LOCK, "lock"},
    {Node::UNLOCK, "unlock"},
    {Node::SYNC_TARVIK, "sync_tarvik"},
    {Node::TABLE, "table"},
    {Node::DUMMYPLAY, "dummyplay"},
    {Node::SETPRECOMP, "setprecomp"},
    {Node::SYNC_MONDER, "sync_monder"},
    {Node::PLAINLOAD, "plainload"},
    {Node::AWG_READY, "awg_ready"},
}};

constexpr int kControlFlowTypes = Node::LOOP | Node::BRANCH;

// The unlinking part of removing a node: its successor takes its place under its
// parent, or, without a successor, the parent lets go of it.
void detach(const std::shared_ptr<Node>& node) {
  const std::shared_ptr<Node> parent = node->parent.lock();
  if (node->next) {
    if (parent) Node::updateParent(parent, node, node->next);
    node->next.reset();
  } else if (parent) {
    Node::updateParent(parent, node, nullptr);
  }
}

}  // namespace

Node::Node(NodeType type, int asmId, int deviceCount)
    : type(type),
      nodeId(idCounter_++),
      asmId(asmId),
      wavesPerDev(static_cast<std::size_t>(std::max(deviceCount, 0))) {}

Node::Node(int nodeId, int asmId, std::vector<std::optional<std::string>> wavesPerDev,
           int deviceIndex, NodeType type, const PlayConfig& config, const PlayConfig& currentCwvf,
           AsmRegister indexOffsetReg, int length, AsmRegister lengthReg, int tableIndex,
           std::shared_ptr<Node> next, std::vector<std::shared_ptr<Node>> branches,
           std::shared_ptr<Node> loop, std::weak_ptr<Node> parent, int globalRate,
           std::uint32_t defaultPrecompFlags, bool loopBodyRunsAtLeastOnce,
           bool branchMaySkipAllBodies, int trig)
    : type(type),
      next(std::move(next)),
      loop(std::move(loop)),
      branches(std::move(branches)),
      parent(std::move(parent)),
      nodeId(nodeId),
      asmId(asmId),
      wavesPerDev(std::move(wavesPerDev)),
      deviceIndex(deviceIndex),
      indexOffsetReg(indexOffsetReg),
      loopBodyRunsAtLeastOnce(loopBodyRunsAtLeastOnce),
      branchMaySkipAllBodies(branchMaySkipAllBodies) {
  Details& fields = editDetails();
  fields.config = config;
  fields.currentCwvf = currentCwvf;
  fields.length = length;
  fields.lengthReg = lengthReg;
  fields.tableIndex = tableIndex;
  fields.globalRate = globalRate;
  fields.defaultPrecompFlags = defaultPrecompFlags;
  fields.trig = trig;
}

const Node::Details& Node::noDetails() {
  static const Details none;
  return none;
}

Node::~Node() {
  // Destroying the owned nodes one by one through their own destructors
  // would recurse once per link. Instead, every node that only we still own
  // hands its links over to this work list before it dies, so each
  // destructor below finds nothing left to destroy.
  std::vector<std::shared_ptr<Node>> pending;
  auto adoptLinks = [&pending](Node& node) {
    if (node.next) pending.push_back(std::move(node.next));
    if (node.loop) pending.push_back(std::move(node.loop));
    for (auto& branch : node.branches) {
      if (branch) pending.push_back(std::move(branch));
    }
    node.branches.clear();
  };
  adoptLinks(*this);
  while (!pending.empty()) {
    std::shared_ptr<Node> node = std::move(pending.back());
    pending.pop_back();
    if (node.use_count() == 1) adoptLinks(*node);
    // Released here: destroyed now when unshared, otherwise by its last owner.
  }
}

std::string Node::toString() const {
  return "Node (asm id " + std::to_string(asmId) + ", type " + typeName(type) + ")";
}

std::string Node::typeName(NodeType type) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.type == type) return std::string(entry.name);
  }
  return "unknown";
}

Node::NodeType Node::str2type(const std::string& name) {
  for (const TypeName& entry : kTypeNames) {
    if (entry.name == name) return entry.type;
  }
  throw std::out_of_range("unordered_map::at: key not found");
}

// The arguments are copies: callers pass links of the very nodes this rewires.
void Node::updateParent(std::shared_ptr<Node> p, std::shared_ptr<Node> old,
                        std::shared_ptr<Node> replacement) {
  if (!p) return;
  if (p->next == old) {
    p->next = replacement;
  } else if (p->type == BRANCH) {
    auto it = std::find(p->branches.begin(), p->branches.end(), old);
    if (it != p->branches.end()) {
      if (replacement) {
        *it = replacement;
      } else {
        p->branches.erase(it);
      }
    }
  } else if (p->loop == old) {
    p->loop = replacement;
  }
  if (replacement) replacement->parent = p;
}

void Node::insertBefore(const std::shared_ptr<Node>& node) {
  const std::shared_ptr<Node> self = shared_from_this();
  const std::shared_ptr<Node> oldParent = parent.lock();
  node->next = self;
  node->parent = oldParent;
  updateParent(oldParent, self, node);
  parent = node;
}

void Node::remove(std::shared_ptr<Node> node) {
  if (!node) return;
  // The loop body's first node and then each branch body's first node are
  // removed in turn, depth first, as a recursive removal would; the stack
  // of frames keeps every node alive until its bodies are done.
  struct Frame {
    std::shared_ptr<Node> node;
    bool loopDone = false;
  };
  std::vector<Frame> stack;
  detach(node);
  stack.push_back({std::move(node)});
  while (!stack.empty()) {
    const std::shared_ptr<Node> current = stack.back().node;
    if (!stack.back().loopDone) {
      stack.back().loopDone = true;
      if (current->loop) {
        std::shared_ptr<Node> body = current->loop;
        detach(body);
        stack.push_back({std::move(body)});
        continue;
      }
    }
    auto branch = std::find_if(current->branches.begin(), current->branches.end(),
                               [](const std::shared_ptr<Node>& b) { return b != nullptr; });
    if (branch != current->branches.end()) {
      std::shared_ptr<Node> body = std::move(*branch);
      branch->reset();
      detach(body);
      stack.push_back({std::move(body)});
      continue;
    }
    stack.pop_back();
  }
}

void Node::swap(std::shared_ptr<Node> first, std::shared_ptr<Node> second) {
  if (second->parent.lock() != first) {
    throw QXAWGCompilerException(ErrorMessages::format(162, errMsg[164]));
  }

  // The second node takes over the placeholder position of the first, or of
  // the load or play that the enclosing loops and branches hang under. A walk
  // that runs out of parents passes nothing on.
  std::shared_ptr<Node> anchor = first;
  while (anchor && anchor->isType(kControlFlowTypes)) anchor = anchor->parent.lock();
  if (anchor && anchor->asmId > 0) second->asmId = anchor->asmId;

  const std::shared_ptr<Node> p = first->parent.lock();
  const std::shared_ptr<Node> m = second->next;
  updateParent(p, first, second);
  updateParent(second, m, first);
  updateParent(first, second, m);
}

// Follows the links without copying them: a chain can be long.
std::shared_ptr<Node> Node::last(std::shared_ptr<Node> node) {
  const std::shared_ptr<Node>* link = &node;
  while (*link && (*link)->next) link = &(*link)->next;
  return *link;
}

Node* Node::last(Node* node) {
  while (node && node->next) node = node->next.get();
  return node;
}

std::optional<std::string> Node::waveNameFor(int device) const {
  if (device < 0 || static_cast<std::size_t>(device) >= wavesPerDev.size()) return std::nullopt;
  return wavesPerDev[static_cast<std::size_t>(device)];
}

std::shared_ptr<Node> Node::clone() const {
  auto copy = makeNode(type, asmId, static_cast<int>(wavesPerDev.size()));
  copy->deviceIndex = deviceIndex;
  copy->wavesPerDev = wavesPerDev;
  copy->indexOffsetReg = indexOffsetReg;
  if (details_) {
    Details& fields = copy->editDetails();
    fields.play = details_->play;
    fields.lengthReg = details_->lengthReg;
    fields.trig = details_->trig;
  }
  return copy;
}

}  // namespace vexil
