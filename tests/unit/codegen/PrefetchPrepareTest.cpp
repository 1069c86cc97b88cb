// Tree preparation of the load planner: loads for plays, locks, branches,
// index settings in loops, branch counts, streamed plays and fixed waves.

#include "PlannerFixture.hpp"

namespace vexil::test {
namespace {

using Prepare = PlannerTest;

TEST_F(Prepare, OnePlayGetsALoadInFront) {
  for (const AwgDeviceType type : {AwgDeviceType::RASKKA, AwgDeviceType::VANTOR}) {
    SCOPED_TRACE(static_cast<int>(type));
    useTarget(type);
    const NodePtr p = play(wave("w", 64));
    chain(root, {p});
    makePlanner();
    prefetch->preparePlays();

    EXPECT_EQ(kinds(root), (Strings{"load", "load", "play"}));
    const NodePtr load = root->next;
    EXPECT_EQ(load->asmId, p->asmId);
    EXPECT_EQ(p->details().loadNode.lock(), load);
    EXPECT_EQ(load->details().play.size(), 1u);
    const auto& loadState = prefetch->stateOf(load);
    const auto& playState = prefetch->stateOf(p);
    if (config.singleSlotCache) {
      EXPECT_EQ(loadState.waveAddressReg, R(1));
      EXPECT_EQ(playState.waveAddressReg, R(1));
      EXPECT_FALSE(loadState.cacheAddressReg.isValid());
    } else {
      EXPECT_EQ(loadState.cacheAddressReg, R(1));
      EXPECT_EQ(playState.cacheAddressReg, R(1));
      EXPECT_FALSE(loadState.waveAddressReg.isValid());
    }
    EXPECT_TRUE(irWave(front->getWaveformByName(std::string("w")))->hasLoad);
  }
}

TEST_F(Prepare, DummyPlayGetsNoLoadTableDoes) {
  const FrontWave w = wave("w", 64);
  const NodePtr dummy = dummyPlay(32);
  const NodePtr table =
      add(commands->asmTable(3, w, 0, false, false, 0, 0, false, AsmRegister(), 0));
  chain(root, {dummy, table});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(kinds(root), (Strings{"load", "play", "load", "table"}));
  EXPECT_FALSE(dummy->details().loadNode.lock());
  EXPECT_EQ(table->details().loadNode.lock(), dummy->next);
}

// The lock example: the first play's load stands in front of the lock with
// the lock's entry; the second play keeps a load of its own.
TEST_F(Prepare, LockedPlaysLoadBeforeTheLock) {
  const FrontWave w = wave("w", 64);
  const NodePtr lock = add(commands->asmLockPlaceholder(w, 0));
  const NodePtr p1 = play(w);
  const NodePtr p2 = play(w);
  const NodePtr unlock = add(commands->asmUnlockPlaceholder(w, 0));
  const NodePtr p3 = play(w);
  chain(root, {lock, p1, p2, unlock, p3});
  makePlanner();
  prefetch->preparePlays();

  EXPECT_EQ(kinds(root),
            (Strings{"load", "load", "lock", "play", "load", "play", "unlock", "load", "play"}));
  const NodePtr lockLoad = root->next;
  EXPECT_EQ(lockLoad->asmId, lock->asmId);
  EXPECT_EQ(p1->details().loadNode.lock(), lockLoad);
  EXPECT_EQ(p2->details().loadNode.lock(), p1->next);
  EXPECT_EQ(p3->details().loadNode.lock(), unlock->next);
}

// A second lock finds the play that the first lock gave a load: that load
// leaves the tree and must not stay the play's load (which would then never
// get cache space); the second lock's own load takes over.
TEST_F(Prepare, SecondLockTakesThePlayOver) {
  const FrontWave w = wave("w", 64);
  const NodePtr first = add(commands->asmLockPlaceholder(w, 0));
  const NodePtr second = add(commands->asmLockPlaceholder(w, 0));
  const NodePtr p = play(w);
  chain(root, {first, second, p, add(commands->asmUnlockPlaceholder(w, 0))});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(kinds(root), (Strings{"load", "lock", "load", "lock", "play", "unlock"}));
  const NodePtr load = first->next;
  EXPECT_EQ(p->details().loadNode.lock(), load);
  EXPECT_EQ(load->asmId, second->asmId);

  ir->setUsedWaveforms(prefetch->getUsedWavesForDevice(0));
  ir->assignWaveIndexImplicit();
  ir->alignWaveformSizes();
  ir->updateWaveforms(false, constants.mappedWaveforms);
  EXPECT_NO_THROW(prefetch->placeLoads());
}

// The planner's records do not own their nodes: a load taken out of the
// tree dies, so the plays' weak links to it expire.
TEST_F(Prepare, RemovedLoadIsNotKeptAlive) {
  const FrontWave w = wave("w", 64);
  const NodePtr p1 = play(w);
  chain(root, {p1});
  makePlanner();
  prefetch->preparePlays();
  std::weak_ptr<Node> oldLoad = p1->details().loadNode;
  ASSERT_FALSE(oldLoad.expired());
  Node::remove(oldLoad.lock());
  EXPECT_TRUE(oldLoad.expired()) << "the planner's record keeps a removed load alive";
}

TEST_F(Prepare, FrameLoadWithWaveIsUsed) {
  const FrontWave w = wave("w", 64);
  const FrontWave unused = wave("unused", 64);
  root->wavesPerDev.set(0, w->name);
  root->deviceIndex = 0;
  makePlanner();
  prefetch->preparePlays();
  EXPECT_TRUE(irWave(w)->hasLoad);
  EXPECT_FALSE(irWave(unused)->hasLoad);
  ASSERT_EQ(prefetch->getUsedWavesForDevice(0).size(), 1u);
  EXPECT_EQ(prefetch->getUsedWavesForDevice(0)[0], irWave(w));
}

TEST_F(Prepare, UsedWavesInFirstUseOrderPerDevice) {
  useTarget(AwgDeviceType::RASKKA, 2, 0);
  const FrontWave a = wave("a", 64);
  const FrontWave b = wave("b", 64);
  const FrontWave c = wave("c", 64);
  const NodePtr p1 =
      add(commands->asmPlay({b, a}, 0, false, false, false, 0, 0, false, {}, 0, {}, 0));
  const NodePtr p2 =
      add(commands->asmPlay({a, c}, 0, false, false, false, 0, 0, false, {}, 0, {}, 0));
  const NodePtr p3 =
      add(commands->asmPlay({b, a}, 0, false, false, false, 0, 0, false, {}, 0, {}, 0));
  // A name the wave table does not know is recorded but not handed out.
  p3->wavesPerDev.set(1, std::string("ghost"));
  chain(root, {p1, p2, p3});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(prefetch->getUsedWavesForDevice(0),
            (std::vector<std::shared_ptr<WaveformIR>>{irWave(b), irWave(a)}));
  EXPECT_EQ(prefetch->getUsedWavesForDevice(1),
            (std::vector<std::shared_ptr<WaveformIR>>{irWave(a), irWave(c)}));
  EXPECT_THROW(prefetch->getUsedWavesForDevice(2), std::out_of_range);
}

TEST_F(Prepare, EmptyBranches) {
  const FrontWave w = wave("w", 64);
  const NodePtr allEmpty = add(commands->asmBranchNode());
  const NodePtr p1 = play(w);
  const NodePtr someEmpty = add(commands->asmBranchNode());
  const NodePtr inner = play(w);
  chain(root, {allEmpty, p1, someEmpty});
  alternative(allEmpty, {});
  alternative(allEmpty, {});
  alternative(someEmpty, {});
  alternative(someEmpty, {inner});
  makePlanner();
  prefetch->preparePlays();

  EXPECT_EQ(kinds(root), (Strings{"load", "load", "play", "branch"}));
  EXPECT_EQ(someEmpty->branches.size(), 1u);
  EXPECT_TRUE(someEmpty->branchMaySkipAllBodies);
  EXPECT_EQ(kinds(someEmpty->branches[0]), (Strings{"load", "play"}));
}

TEST_F(Prepare, SetVarIsCopiedToTheStartOfEnclosingLoops) {
  const NodePtr outer = add(commands->asmLoopNode());
  const NodePtr inner = add(commands->asmLoopNode());
  const NodePtr before = add(commands->asmRate(1));
  const NodePtr setVar = add(commands->asmSetVarPlaceholder(R(7)));
  const NodePtr after = add(commands->asmSetVarPlaceholder(R(8)));
  chain(root, {outer, after});
  body(outer, {inner});
  body(inner, {before, setVar});
  makePlanner();
  prefetch->preparePlays();

  for (const NodePtr& loop : {inner, outer}) {
    EXPECT_EQ(loop->loop->type, Node::SETVAR);
    EXPECT_EQ(loop->loop->indexOffsetReg, R(7));
    EXPECT_EQ(loop->loop->asmId, setVar->asmId);
  }
  EXPECT_EQ(kinds(inner->loop), (Strings{"setvar", "rate", "setvar"}));
  EXPECT_EQ(kinds(outer->loop), (Strings{"setvar", "loop"}));
  // Nothing is copied for a setvar behind the loop.
  EXPECT_EQ(kinds(root), (Strings{"load", "loop", "setvar"}));
}

// The enclosing loops are those the parent links name. Here the first node
// of a loop body names a node in the body of an earlier loop as its parent:
// that earlier loop encloses the assignment, and its body gets the copy.
TEST_F(Prepare, SetVarCopiesFollowTheParentLinks) {
  const NodePtr earlier = add(commands->asmLoopNode());
  const NodePtr inEarlier = add(commands->asmRate(2));
  const NodePtr outer = add(commands->asmLoopNode());
  const NodePtr inner = add(commands->asmLoopNode());
  const NodePtr before = add(commands->asmRate(1));
  const NodePtr setVar = add(commands->asmSetVarPlaceholder(R(7)));
  chain(root, {earlier, outer});
  body(earlier, {inEarlier});
  body(outer, {inner});
  body(inner, {before, setVar});
  inner->parent = inEarlier;
  makePlanner();
  const int firstId = Node::idCounter_;
  prefetch->preparePlays();
  EXPECT_EQ(kinds(inner->loop), (Strings{"setvar", "rate", "setvar"}));
  EXPECT_EQ(kinds(earlier->loop), (Strings{"setvar", "rate"}));
  EXPECT_EQ(kinds(outer->loop), (Strings{"loop"}));
  EXPECT_EQ(Node::idCounter_, firstId + 2);
}

TEST_F(Prepare, BackwardTreeSetsEveryParentBelowANode) {
  const NodePtr branch = add(commands->asmBranchNode());
  const NodePtr loop = add(commands->asmLoopNode());
  const NodePtr inLoop = add(commands->asmRate(1));
  const NodePtr inBody = add(commands->asmRate(2));
  const NodePtr after = add(commands->asmRate(3));
  chain(root, {branch, after});
  alternative(branch, {loop});
  alternative(branch, {});
  alternative(branch, {inBody});
  body(loop, {inLoop});
  for (const NodePtr& node : {branch, loop, inLoop, inBody, after}) node->parent.reset();

  Prefetch::backwardTree(branch);
  EXPECT_EQ(loop->parent.lock(), branch);
  EXPECT_EQ(inBody->parent.lock(), branch);
  EXPECT_EQ(inLoop->parent.lock(), loop);
  EXPECT_EQ(after->parent.lock(), branch);
  EXPECT_TRUE(branch->parent.expired());  // only below the node

  Prefetch::backwardTree(nullptr);  // nothing to do
  // A chain far longer than any call stack could walk by recursion.
  NodePtr last = after;
  for (int i = 0; i < 200000; ++i) {
    NodePtr node = std::make_shared<Node>(Node::RATE, i, 1);
    last->next = node;
    last = node;
  }
  Prefetch::backwardTree(root);
  EXPECT_EQ(last->parent.lock()->next, last);
  EXPECT_EQ(branch->parent.lock(), root);
}

TEST_F(Prepare, BranchCounts) {
  const FrontWave w = wave("w", 64);
  const NodePtr three = add(commands->asmBranchNode());
  const NodePtr p1 = play(w);
  const NodePtr p2 = play(w);
  const NodePtr p3 = play(w);
  chain(root, {three});
  alternative(three, {p1});
  alternative(three, {p2});
  alternative(three, {p3});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(prefetch->getMaxBranches(), 3);
  for (const NodePtr& body : three->branches) EXPECT_EQ(prefetch->stateOf(body).branchCount, 3);
}

TEST_F(Prepare, OneBodyBranchKeepsCountOne) {
  const FrontWave w = wave("w", 64);
  const NodePtr single = add(commands->asmBranchNode());
  const NodePtr p = play(w);
  chain(root, {single});
  alternative(single, {p});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(prefetch->getMaxBranches(), 1);
  EXPECT_EQ(prefetch->stateOf(single->branches[0]).branchCount, 1);
}

TEST_F(Prepare, PlaysArePaddedToTheGranularity) {
  useTarget(AwgDeviceType::VANTOR);
  const FrontWave w = wave("w", 100);
  chain(root, {play(w)});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(irWave(w)->signal.length, 112u);
}

TEST_F(Prepare, LargePlaysStreamInParts) {
  // 0x30000 bytes against a cache of 0x20000: 0x30000 * 1 / 0x10000 + 1 parts.
  const FrontWave big = wave("big", 0x18000);
  const NodePtr p = play(big);
  // A window of 0x28000 samples: 0x28000 / 0x10000 + 1 parts, whatever the wave.
  const NodePtr windowed = play(big, {.length = 0x28000});
  const NodePtr small = play(wave("small", 64));
  chain(root, {p, windowed, small});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(prefetch->stateOf(p).parts, 4);
  EXPECT_EQ(prefetch->stateOf(p->details().loadNode.lock()).parts, 4);
  EXPECT_TRUE(prefetch->stateOf(p).waveAddressReg.isValid());
  EXPECT_EQ(prefetch->stateOf(windowed).parts, 3);
  EXPECT_EQ(prefetch->stateOf(small).parts, 1);
  EXPECT_FALSE(prefetch->stateOf(small).waveAddressReg.isValid());
}

// Sizing walks every link of every node. A play that only a link its holder's
// kind does not use reaches (a loop body under a setvar) is missed by the
// preparation, yet still sized, and a tree without plays is left alone.
TEST_F(Prepare, PlayBehindALinkOfTheWrongKindIsSized) {
  const FrontWave big = wave("big", 0x18000);
  const NodePtr setVar = add(commands->asmSetVarPlaceholder(R(100)));
  const NodePtr hidden = play(big);
  setVar->loop = hidden;
  hidden->parent = setVar;
  chain(root, {setVar});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_FALSE(hidden->details().loadNode.lock());
  EXPECT_EQ(prefetch->stateOf(hidden).parts, 4);
  EXPECT_TRUE(prefetch->stateOf(hidden).waveAddressReg.isValid());
}

TEST_F(Prepare, FifoFixedWaves) {
  useTarget(AwgDeviceType::KELMDI);
  config.fifoPlayMode = true;
  const FrontWave first = wave("first", 0x10000);  // large, but played first
  const FrontWave tiny = wave("tiny", 0x800);      // below two cache lines
  const FrontWave streamed = wave("streamed", 0x10000);
  const FrontWave inLoop = wave("inLoop", 0x10000);
  const NodePtr loop = add(commands->asmLoopNode());
  chain(root, {play(first), play(tiny), play(streamed)});
  chain(Node::last(root), {loop});
  body(loop, {play(inLoop)});
  makePlanner();
  prefetch->preparePlays();
  ir->setUsedWaveforms(prefetch->getUsedWavesForDevice(0));
  ir->assignWaveIndexImplicit();
  ir->alignWaveformSizes();
  ir->assignWaveformAllocationSizes();
  prefetch->determineFixedWaves();
  EXPECT_TRUE(irWave(first)->fixed);
  EXPECT_TRUE(irWave(tiny)->fixed);
  // Only plays of fixed waveforms come before it: it may stream.
  EXPECT_FALSE(irWave(streamed)->fixed);
  EXPECT_TRUE(irWave(inLoop)->fixed);
}

TEST_F(Prepare, UsedCacheOfALoadAndItsReleasingPlay) {
  const FrontWave w = wave("w", 64);
  const NodePtr p = play(w);
  chain(root, {p});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_EQ(prefetch->getUsedCache(p->details().loadNode.lock()), 0);
  EXPECT_EQ(prefetch->getUsedCache(p), -128);
}

TEST_F(Prepare, HighWatermark) {
  config.memoryOffset = 0x1000;
  const FrontWave w = wave("w", 32);  // 0x40 bytes
  chain(root, {play(w)});
  makePlanner();
  prefetch->preparePlays();
  irWave(w)->globalAddress = 0x1100;
  EXPECT_EQ(prefetch->getMemoryHighWatermark(), 0x140u);
  EXPECT_EQ(prefetch->getRequiredMemory(), 0x40u);
}

TEST_F(Prepare, NodeForAnotherDeviceHasNoWave) {
  const FrontWave w = wave("w", 64);
  const NodePtr p = play(w);
  p->deviceIndex = 5;  // beyond its name list: the play has no waveform of its own
  chain(root, {p});
  makePlanner();
  EXPECT_NO_THROW(prefetch->preparePlays());
  EXPECT_EQ(prefetch->stateOf(p).parts, 1);
}

}  // namespace
}  // namespace vexil::test
