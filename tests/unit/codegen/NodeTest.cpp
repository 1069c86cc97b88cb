/*
 * Tests Node, the tree of play, loop and branch nodes linked through next, loop and branches, with
 * weak parent links back up. The tests cover initial field values and the shared initial details
 * record, which a write must copy so that it reaches only one node. They also cover the per-thread
 * id counter, type names, and link edits: updateParent, insertBefore, remove, swap and last. Clone
 * must copy only the play description. Teardown of long chains must not recurse per node, and
 * waveName must look up the device index in the per-device name list.
 */
#include "codegen/Node.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/Exception.hpp"

namespace vexil {
namespace {

using NodePtr = std::shared_ptr<Node>;

// The last constructor argument sizes wavesPerDev, so these nodes hold names for one device.
NodePtr node(Node::NodeType type = Node::PLAY, int asmId = 0) {
  return std::make_shared<Node>(type, asmId, 1);
}

// Links a chain root -> n1 -> n2 ... with parents set; returns the nodes.
std::vector<NodePtr> chain(int length, Node::NodeType type = Node::PLAY) {
  std::vector<NodePtr> nodes;
  for (int i = 0; i < length; ++i) {
    nodes.push_back(node(type, i));
    // With no old child, updateParent links the new node as next and sets its parent. Node i gets
    // asmId i, so the root has asmId 0.
    if (i > 0) Node::updateParent(nodes[i - 1], nullptr, nodes[i]);
  }
  return nodes;
}

TEST(NodeConstruction, FreshNodeHasInitialValues) {
  const NodePtr load = std::make_shared<Node>(Node::LOAD, 7, 2);
  EXPECT_EQ(load->asmId, 7);
  ASSERT_EQ(load->wavesPerDev.size(), 2u);
  EXPECT_FALSE(load->wavesPerDev[0].has_value());
  EXPECT_FALSE(load->wavesPerDev[1].has_value());
  EXPECT_EQ(load->deviceIndex, -1);
  EXPECT_EQ(load->details().tableIndex, -1);
  EXPECT_EQ(load->details().globalRate, -1);
  EXPECT_EQ(load->details().length, 0);
  EXPECT_EQ(load->details().config.channelMask, 0xFFFFFFFFu);
  EXPECT_FALSE(load->indexOffsetReg.isValid());
  EXPECT_FALSE(load->details().lengthReg.isValid());
  // A fresh node has no next, loop or parent link, and no load node in its details.
  EXPECT_FALSE(load->next || load->loop || load->parent.lock() || load->details().loadNode.lock());
  EXPECT_TRUE(load->branches.empty() && load->details().play.empty());

  const NodePtr following = node();
  // Ids rise by one with each node constructed on a thread.
  EXPECT_EQ(following->nodeId, load->nodeId + 1);
}

// Nodes share one record of initial play details until one of theirs is
// written: a write must reach only its own node, and writing the initial
// value must read back like any other write.
TEST(NodeConstruction, PlayDetailsWrittenToOneNodeStayWithIt) {
  const NodePtr first = std::make_shared<Node>(Node::SETVAR, 1, 1);
  const NodePtr second = std::make_shared<Node>(Node::SETVAR, 2, 1);
  // Writing the initial -1 first must still give this node a record of its own, so the later 3
  // shows only here.
  first->setDetail(&Node::Details::globalRate, -1);
  first->setDetail(&Node::Details::globalRate, 3);
  second->editDetails().config.rate = 5;
  EXPECT_EQ(first->details().globalRate, 3);
  // The rate written to the second node must not leak into the first.
  EXPECT_EQ(first->details().config.rate, 0);
  EXPECT_EQ(second->details().globalRate, -1);
  EXPECT_EQ(second->details().config.rate, 5);
  // A node made after those writes still sees the untouched initial record.
  const NodePtr third = std::make_shared<Node>(Node::SETVAR, 3, 1);
  EXPECT_EQ(third->details().globalRate, -1);
  EXPECT_EQ(third->details().config.rate, 0);
}

TEST(NodeConstruction, IdCounterIsPerThread) {
  // After the reset, this thread's first node gets id 0, and the other thread's first node also
  // gets 0. This thread's next node then continues at 1.
  Node::resetIdCounter();
  node();
  int otherThreadFirstId = -1;
  std::thread([&] { otherThreadFirstId = node()->nodeId; }).join();
  EXPECT_EQ(otherThreadFirstId, 0);
  EXPECT_EQ(node()->nodeId, 1);
}

TEST(NodeText, NamesAndDescription) {
  EXPECT_EQ(node(Node::PLAY, 12)->toString(), "Node (asm id 12, type play)");
  // An unknown enum value prints as "unknown", yet str2type does not accept "unknown" and throws
  // std::out_of_range.
  EXPECT_EQ(Node::typeName(static_cast<Node::NodeType>(1024)), "unknown");
  EXPECT_EQ(Node::typeName(Node::AWG_READY), "awg_ready");
  EXPECT_EQ(Node::str2type("sync_tarvik"), Node::SYNC_TARVIK);
  EXPECT_THROW(Node::str2type("unknown"), std::out_of_range);
}

TEST(NodeLinks, UpdateParentOnBranchErasesOnlyFirstMatch) {
  const NodePtr branch = node(Node::BRANCH);
  const NodePtr body = node();
  // The body appears twice. Replacing it with nullptr erases only the first match, leaving the
  // nullptr entry and the second body.
  branch->branches = {body, nullptr, body};
  Node::updateParent(branch, body, nullptr);
  ASSERT_EQ(branch->branches.size(), 2u);
  EXPECT_EQ(branch->branches[0], nullptr);
  EXPECT_EQ(branch->branches[1], body);
}

TEST(NodeLinks, UpdateParentOnBranchReplacesAndAdopts) {
  const NodePtr branch = node(Node::BRANCH);
  const NodePtr body = node();
  const NodePtr replacement = node();
  branch->branches = {nullptr, body};
  // The replacement takes the matching slot in branches and gets the branch as its parent.
  Node::updateParent(branch, body, replacement);
  EXPECT_EQ(branch->branches[1], replacement);
  EXPECT_EQ(replacement->parent.lock(), branch);
}

TEST(NodeLinks, UpdateParentOnLoopAndNext) {
  const NodePtr loop = node(Node::LOOP);
  const NodePtr body = node();
  loop->loop = body;
  const NodePtr replacement = node();
  Node::updateParent(loop, body, replacement);
  EXPECT_EQ(loop->loop, replacement);
  EXPECT_EQ(replacement->parent.lock(), loop);

  const NodePtr stranger = node();
  // When the old child is not linked anywhere, updateParent only sets the new node's parent and
  // leaves loop as it is.
  Node::updateParent(loop, body, stranger);  // refers to body nowhere: only adopts
  EXPECT_EQ(loop->loop, replacement);
  EXPECT_EQ(stranger->parent.lock(), loop);
}

TEST(NodeLinks, InsertBeforeRootStartsTheChain) {
  const auto nodes = chain(2);
  const NodePtr front = node();
  // On a node without a parent, insertBefore makes the new node the head of the chain. The new
  // head has no parent.
  nodes[0]->insertBefore(front);
  EXPECT_EQ(front->next, nodes[0]);
  EXPECT_EQ(front->parent.lock(), nullptr);
  EXPECT_EQ(nodes[0]->parent.lock(), front);
}

TEST(NodeLinks, InsertBeforeInsideChainAndLoop) {
  const auto nodes = chain(2);
  const NodePtr middle = node();
  nodes[1]->insertBefore(middle);
  EXPECT_EQ(nodes[0]->next, middle);
  EXPECT_EQ(middle->parent.lock(), nodes[0]);
  EXPECT_EQ(middle->next, nodes[1]);
  EXPECT_EQ(nodes[1]->parent.lock(), middle);

  const NodePtr loop = node(Node::LOOP);
  const NodePtr body = node();
  // This call sets loop as the parent of body. Clearing next and setting loop by hand then makes
  // body the loop's body, so insertBefore must replace loop->loop.
  Node::updateParent(loop, nullptr, body);  // loop->next is empty: becomes next, not body
  loop->next.reset();
  loop->loop = body;
  const NodePtr first = node();
  body->insertBefore(first);
  EXPECT_EQ(loop->loop, first);
  EXPECT_EQ(first->next, body);
}

TEST(NodeLinks, InsertBeforeNeedsSharedOwnership) {
  Node loose(Node::PLAY, 0, 1);
  // A node not owned by a shared_ptr cannot hand itself to the new node, so the weak-pointer
  // lookup throws std::bad_weak_ptr.
  EXPECT_THROW(loose.insertBefore(node()), std::bad_weak_ptr);
}

TEST(NodeRemoval, MiddleOfChainJoinsNeighbours) {
  const auto nodes = chain(3);
  Node::remove(nodes[1]);
  EXPECT_EQ(nodes[0]->next, nodes[2]);
  EXPECT_EQ(nodes[2]->parent.lock(), nodes[0]);
  // The removed node's own next link is cleared.
  EXPECT_EQ(nodes[1]->next, nullptr);
}

TEST(NodeRemoval, SingleLoopBodyNodeEmptiesLoop) {
  const NodePtr loop = node(Node::LOOP);
  const NodePtr body = node();
  loop->loop = body;
  body->parent = loop;
  // The body has no successor, so removing it leaves the loop's body empty.
  Node::remove(body);
  EXPECT_EQ(loop->loop, nullptr);
}

TEST(NodeRemoval, BranchBodyNodeIsErasedFromBranch) {
  const NodePtr branch = node(Node::BRANCH);
  const NodePtr a = node();
  const NodePtr b = node();
  branch->branches = {a, b};
  a->parent = branch;
  b->parent = branch;
  // A removed branch body is erased from branches, which shrinks to one entry, rather than being
  // set to nullptr.
  Node::remove(a);
  ASSERT_EQ(branch->branches.size(), 1u);
  EXPECT_EQ(branch->branches[0], b);
}

TEST(NodeRemoval, DetachesNestedBodies) {
  // root -> loop -> after; the loop's body is inner -> innerNext, and inner
  // is itself a branch with one body.
  const auto nodes = chain(3);
  const NodePtr loop = node(Node::LOOP);
  nodes[0]->next = loop;
  loop->parent = nodes[0];
  loop->next = nodes[2];
  nodes[2]->parent = loop;
  const NodePtr inner = node(Node::BRANCH);
  const NodePtr innerNext = node();
  loop->loop = inner;
  inner->parent = loop;
  inner->next = innerNext;
  innerNext->parent = inner;
  const NodePtr branchBody = node();
  inner->branches = {branchBody};
  branchBody->parent = inner;

  // The loop leaves the chain, and nodes[0] links straight to nodes[2]. Inside the removed loop,
  // the nested bodies are cut apart: inner loses its next link and its branch entry becomes
  // nullptr.
  Node::remove(loop);
  EXPECT_EQ(nodes[0]->next, nodes[2]);
  EXPECT_EQ(nodes[2]->parent.lock(), nodes[0]);
  // The body's first node was taken out: its successor took its place.
  EXPECT_EQ(loop->loop, innerNext);
  EXPECT_EQ(inner->next, nullptr);
  EXPECT_TRUE(inner->branches.size() == 1 && inner->branches[0] == nullptr);
}

TEST(NodeRemoval, DeeplyNestedLoopsWithoutRecursion) {
  const NodePtr outer = node(Node::LOOP);
  NodePtr current = outer;
  // This builds 200000 loops, each nested in the previous one, and remove must still finish.
  for (int depth = 0; depth < 200000; ++depth) {
    const NodePtr body = node(Node::LOOP);
    current->loop = body;
    body->parent = current;
    current = body;
  }
  Node::remove(outer);
  EXPECT_EQ(outer->loop, nullptr);
}

TEST(NodeSwap, ExchangesNeighboursAndPassesPosition) {
  const auto nodes = chain(4);
  nodes[1]->asmId = 11;
  nodes[2]->asmId = 12;
  // The nodes trade places, and the node that moves forward takes the asmId of the node it passes:
  // nodes[2] ends with 11.
  Node::swap(nodes[1], nodes[2]);
  EXPECT_EQ(nodes[0]->next, nodes[2]);
  EXPECT_EQ(nodes[2]->next, nodes[1]);
  EXPECT_EQ(nodes[1]->next, nodes[3]);
  EXPECT_EQ(nodes[2]->parent.lock(), nodes[0]);
  EXPECT_EQ(nodes[1]->parent.lock(), nodes[2]);
  EXPECT_EQ(nodes[3]->parent.lock(), nodes[1]);
  EXPECT_EQ(nodes[2]->asmId, 11);
}

TEST(NodeSwap, LastPairAndEnclosingLoopPosition) {
  const NodePtr root = node(Node::LOAD, 3);
  const NodePtr loop = node(Node::LOOP, 9);
  root->next = loop;
  loop->parent = root;
  const NodePtr second = node(Node::PLAY, 20);
  Node::updateParent(loop, nullptr, second);  // loop -> second (as next)
  // The loop is second to last. After the swap it ends the chain with no next.
  Node::swap(loop, second);
  EXPECT_EQ(root->next, second);
  EXPECT_EQ(second->next, loop);
  EXPECT_EQ(loop->next, nullptr);
  EXPECT_EQ(second->asmId, 3);  // the position of the load the loop hangs under
}

TEST(NodeSwap, ZeroPositionIsNotPassedOn) {
  const auto nodes = chain(2);
  nodes[1]->asmId = 5;
  Node::swap(nodes[0], nodes[1]);  // nodes[0] has asmId 0
  // The first node's asmId is 0, so it is not passed on, and nodes[1] keeps its 5.
  EXPECT_EQ(nodes[1]->asmId, 5);
}

TEST(NodeSwap, RefusesNodesThatAreNotNeighbours) {
  const auto nodes = chain(3);
  try {
    // Swapping nodes that are not next to each other throws QXAWGCompilerException and leaves the
    // chain unchanged.
    Node::swap(nodes[0], nodes[2]);
    FAIL() << "expected an exception";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "prefetch Error: tried to swap two not connected nodes");
  }
  EXPECT_EQ(nodes[0]->next, nodes[1]);
  EXPECT_EQ(nodes[1]->next, nodes[2]);
}

TEST(NodeChain, LastFollowsNext) {
  const auto nodes = chain(5);
  // Called on the last node, last returns that node itself.
  EXPECT_EQ(Node::last(nodes[0]), nodes[4]);
  EXPECT_EQ(Node::last(nodes[4]), nodes[4]);
}

TEST(NodeClone, CopiesPlayDescriptionOnly) {
  const NodePtr original = std::make_shared<Node>(Node::TABLE, 4, 2);
  const NodePtr loadNode = node(Node::LOAD);
  original->wavesPerDev.set(1, "w");
  original->deviceIndex = 1;
  original->editDetails().play.push_back(loadNode);
  original->indexOffsetReg = AsmRegister(3);
  original->editDetails().lengthReg = AsmRegister(4);
  original->editDetails().trig = 2;
  original->editDetails().config.rate = 5;
  original->editDetails().length = 64;
  original->editDetails().tableIndex = 7;
  original->editDetails().globalRate = 2;
  original->next = node();

  // The clone gets a new id and copies the type, asmId, wave names, device, play list, registers
  // and trig. Rate, length, tableIndex and globalRate go back to their initial values, and next is
  // not copied.
  const NodePtr copy = original->clone();
  EXPECT_NE(copy->nodeId, original->nodeId);
  EXPECT_EQ(copy->type, Node::TABLE);
  EXPECT_EQ(copy->asmId, 4);
  EXPECT_EQ(copy->wavesPerDev, original->wavesPerDev);
  EXPECT_EQ(copy->deviceIndex, 1);
  ASSERT_EQ(copy->details().play.size(), 1u);
  EXPECT_EQ(copy->details().play[0].lock(), loadNode);
  EXPECT_EQ(copy->indexOffsetReg, AsmRegister(3));
  EXPECT_EQ(copy->details().lengthReg, AsmRegister(4));
  EXPECT_EQ(copy->details().trig, 2);
  EXPECT_EQ(copy->details().config.rate, 0);
  EXPECT_EQ(copy->details().length, 0);
  EXPECT_EQ(copy->details().tableIndex, -1);
  EXPECT_EQ(copy->details().globalRate, -1);
  EXPECT_EQ(copy->next, nullptr);
}

// Loop unrolling makes next chains of very many nodes; dropping the root
// must not recurse once per node.
TEST(NodeLifetime, VeryLongChainIsTornDownIteratively) {
  NodePtr root = node(Node::LOAD);
  Node* tail = root.get();
  for (int i = 0; i < 500000; ++i) {
    // A raw tail pointer is used so that each node has only one owner: the next link of the node
    // before it.
    tail->next = node();
    tail = tail->next.get();
  }
  std::weak_ptr<Node> watch = root->next;
  // Releasing the root must free all 500000 nodes behind it.
  root.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(NodeLifetime, SharedNodesSurviveTeardown) {
  auto nodes = chain(4);
  // This handle keeps nodes[2] alive, and through next it keeps nodes[3] and that node's loop
  // alive too. nodes[1] is still freed even though it pointed at nodes[2].
  const NodePtr keptByEntry = nodes[2];
  const std::weak_ptr<Node> after = nodes[3];
  const std::weak_ptr<Node> before = nodes[1];
  const NodePtr loop = node(Node::LOOP);
  nodes[3]->loop = loop;
  nodes.clear();
  EXPECT_TRUE(before.expired());
  ASSERT_FALSE(after.expired());
  EXPECT_EQ(keptByEntry->next, after.lock());
  EXPECT_EQ(after.lock()->loop, loop);
}

}  // namespace
}  // namespace vexil

namespace vexil {
namespace {

TEST(NodeWaveName, EveryDeviceIndexIsCheckedAgainstTheNameList) {
  Node node(Node::PLAY, 0, 2);
  node.wavesPerDev.set(0, "w0");
  struct Case {
    int device;
    std::optional<std::string> expected;
  };
  // Device 1 is within the two-device list but has no name. Devices 2, -1 and 1000 lie outside the
  // list. All four give nullopt.
  const Case cases[] = {{0, "w0"}, {1, std::nullopt}, {2, std::nullopt}, {-1, std::nullopt},
                        {1000, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(node.waveNameFor(c.device), c.expected);
    // waveName uses deviceIndex and must agree with waveNameFor for that device.
    node.deviceIndex = c.device;
    EXPECT_EQ(node.waveName(), c.expected);
  }
}

}  // namespace
}  // namespace vexil
