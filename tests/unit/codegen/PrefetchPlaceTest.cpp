// Load placement and play-configuration state of the load planner.

#include <sstream>
#include "PlannerFixture.hpp"

#include "foundation/Exception.hpp"

namespace vexil::test {
namespace {

using Place = PlannerTest;

std::string failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(Place, AllLoadsAtStartInFirstUseOrder) {
  const FrontWave a = wave("a", 64);
  const FrontWave b = wave("b", 100);
  const NodePtr pb = play(b);
  const NodePtr pa = play(a);
  const NodePtr pb2 = play(b);
  chain(root, {pb, pa, pb2});
  plan();

  EXPECT_TRUE(prefetch->areAllLoadsAtStart());
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(kinds(root), (Strings{"load", "load", "load", "play", "play", "play"}));
  const NodePtr loadB = root->next;
  const NodePtr loadA = loadB->next;
  EXPECT_EQ(loadB->wavesPerDev[0], b->name);
  EXPECT_EQ(loadA->wavesPerDev[0], a->name);
  EXPECT_EQ(pb->details().loadNode.lock(), loadB);
  EXPECT_EQ(pb2->details().loadNode.lock(), loadB);
  EXPECT_EQ(pa->details().loadNode.lock(), loadA);
  // One region after the other from the start of the cache (104 samples: 208 -> 224 bytes).
  EXPECT_EQ(prefetch->stateOf(loadB).region->start, 0u);
  EXPECT_EQ(prefetch->stateOf(loadB).region->size, 224u);
  EXPECT_EQ(prefetch->stateOf(loadA).region->start, 224u);
}

TEST_F(Place, ReadyOrSyncNodeFollowsTheStartLoads) {
  const struct {
    AwgDeviceType type;
    int deviceCount;
    Strings kinds;
  } cases[] = {
      {AwgDeviceType::RASKKA, 1, {"load", "load", "play"}},
      {AwgDeviceType::RASKTE, 2, {"load", "load", "play"}},
      {AwgDeviceType::VANTOR, 1, {"load", "load", "awg_ready", "play"}},
      {AwgDeviceType::VANTOR, 2, {"load", "load", "sync_monder", "play"}},
      {AwgDeviceType::KELMTE, 1, {"load", "load", "awg_ready", "play"}},
      {AwgDeviceType::KELMFO, 2, {"load", "load", "awg_ready", "play"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    useTarget(c.type, c.deviceCount);
    chain(root, {play(wave("w", 64))});
    plan();
    EXPECT_EQ(kinds(root), c.kinds);
    if (c.kinds.size() == 4) {
      EXPECT_EQ(root->next->next->asmId, root->asmId);
    }
  }
}

TEST_F(Place, SingleSlotLoadsEverythingAtTheStart) {
  useTarget(AwgDeviceType::VANTOR);
  const FrontWave big = wave("big", 0x100000);  // larger than the cache
  const NodePtr p = play(big);
  chain(root, {p});
  plan();
  EXPECT_TRUE(prefetch->areAllLoadsAtStart());
  EXPECT_EQ(p->details().loadNode.lock(), root->next);
  EXPECT_EQ(prefetch->stateOf(root->next).region->start, 0u);
  EXPECT_EQ(prefetch->stateOf(root->next).region->splitCount, 1);
}

TEST_F(Place, WavesBeyondTheMemoryOfKelmTargets) {
  useTarget(AwgDeviceType::KELMDI);
  chain(root, {play(wave("w", 0x40000))});  // 0x80000 bytes against 0x60000
  prepare();
  EXPECT_EQ(failure([&] { prefetch->placeLoads(); }), "waveforms are not fitting into wave memory");
}

// Beyond the cache the loads stay with their plays; a play of the waveform
// still held reuses it.
TEST_F(Place, RepeatedPlayReusesItsLoad) {
  useTarget(AwgDeviceType::RASKTE);
  const FrontWave w = wave("w", 0x9000);  // 0x12000 bytes: two do not fit
  const FrontWave v = wave("v", 0x9000);
  const NodePtr p1 = play(w);
  const NodePtr p2 = play(w);
  const NodePtr p3 = play(v);
  chain(root, {p1, p2, p3});
  plan();

  EXPECT_FALSE(prefetch->areAllLoadsAtStart());
  EXPECT_EQ(
      warnings,
      Strings{"waveforms are not fitting into cache memory, gapless playback is not guaranteed"});
  EXPECT_EQ(kinds(root), (Strings{"load", "load", "play", "play", "load", "play"}));
  EXPECT_EQ(p1->details().loadNode.lock(), root->next);
  EXPECT_EQ(p2->details().loadNode.lock(), root->next);
  EXPECT_EQ(prefetch->stateOf(p1).afterPlayState, Cache::READY);
  EXPECT_EQ(prefetch->stateOf(p2).afterPlayState, Cache::FREE);
  // The first load sits right behind the frame's load and takes its entry.
  EXPECT_EQ(root->next->asmId, root->asmId);
}

TEST_F(Place, VantorGroupWarnsAboutSync) {
  useTarget(AwgDeviceType::VANTOR, 2);
  config.singleSlotCache = false;
  chain(root, {play(wave("w", 0x48000)), play(wave("v", 0x48000))});
  plan();
  EXPECT_EQ(warnings,
            Strings{"waveforms are not fitting into cache memory, load not aligned across "
                    "AWGs - every play will be prepended by sync"});
}

TEST_F(Place, PlayWithoutLoad) {
  useTarget(AwgDeviceType::RASKTE);
  const NodePtr q = play(wave("big", 0x9000));
  const NodePtr r = play(wave("other", 0x9000));
  chain(root, {q, r});
  prepare();
  Node::remove(q->details().loadNode.lock());
  EXPECT_EQ(failure([&] { prefetch->placeLoads(); }), "prefetch Error: play without load");
}

TEST_F(Place, LoadOutsideTheTreeCannotPlay) {
  useTarget(AwgDeviceType::RASKTE);
  const NodePtr q = play(wave("big", 0x9000));
  const NodePtr r = play(wave("other", 0x9000));
  chain(root, {q, r});
  prepare();
  // Someone else holds the load: it never gets a region.
  const NodePtr held = q->details().loadNode.lock();
  Node::remove(held);
  EXPECT_EQ(failure([&] { prefetch->placeLoads(); }),
            "prefetch Error: tried to play a NULL pointer");
}

TEST_F(Place, LoadsMoveInFrontOfTheCoreSync) {
  useTarget(AwgDeviceType::RASKTE, 2);
  const NodePtr sync = add(commands->asmSyncPlaceholderTarvik());
  const NodePtr p1 = play(wave("a", 0x9000));
  const NodePtr p2 = play(wave("b", 0x9000));
  chain(root, {sync, p1, p2});
  plan();
  EXPECT_EQ(kinds(root), (Strings{"load", "load", "sync_tarvik", "play", "load", "play"}));
}

TEST_F(Place, ZeroSizedLoadLeavesItsLoop) {
  useTarget(AwgDeviceType::RASKTE);
  const FrontWave empty = wave("empty", 0);
  const NodePtr big = play(wave("big", 0x10800));
  const NodePtr loop = add(commands->asmLoopNode());
  const NodePtr inLoop = play(empty);
  chain(root, {big, loop});
  body(loop, {inLoop});
  plan();
  EXPECT_FALSE(prefetch->areAllLoadsAtStart());
  // The load of nothing leaves the loop and climbs to the program start; the
  // copy that would reload it for the next pass merged back into it, as the
  // play in the loop keeps its region (ready) anyway.
  EXPECT_EQ(kinds(root), (Strings{"load", "load", "load", "play", "loop"}));
  EXPECT_EQ(kinds(loop->loop), (Strings{"play"}));
  EXPECT_EQ(inLoop->details().loadNode.lock(), root->next->next);
  EXPECT_EQ(prefetch->stateOf(inLoop).afterPlayState, Cache::READY);
}

// A load of nothing climbs over every node that is not a load, one step at
// a time, and stops behind the load in front of them.
TEST_F(Place, ZeroSizedLoadClimbsToThePreviousLoad) {
  useTarget(AwgDeviceType::RASKTE);
  const NodePtr big = play(wave("big", 0x10800));
  const NodePtr rate = add(commands->asmRate(1));
  const NodePtr setVar = add(commands->asmSetVarPlaceholder(R(40)));
  const NodePtr last = play(wave("empty", 0));
  chain(root, {big, rate, setVar, last});
  plan();
  EXPECT_EQ(kinds(root), (Strings{"load", "load", "load", "play", "rate", "setvar", "play"}));
  EXPECT_EQ(last->details().loadNode.lock(), root->next->next);
  // Each step took the entry of the node it passed; the last one the big play's load's.
  EXPECT_EQ(root->next->next->asmId, root->next->asmId);
}

// The reload copy at the end of a loop body lists the plays of its hoisted
// load. When the copy merges into the load of a later play, those earlier
// plays must keep their own load: a load behind its play never has a region
// when the play is planned ("tried to play a NULL pointer").
TEST_F(Place, ReloadCopyDoesNotTakeEarlierPlaysAlong) {
  useTarget(AwgDeviceType::RASKTE);
  const FrontWave empty = wave("empty", 0);
  const NodePtr loop = add(commands->asmLoopNode());
  const NodePtr first = play(empty);
  const NodePtr middle = play(wave("middle", 0x3000));
  const NodePtr last = play(empty);
  chain(root, {play(wave("big", 0x48000)), loop});
  body(loop, {first, middle, last});
  EXPECT_NO_THROW(plan());
  // The load of the first play comes before it.
  const NodePtr load = first->details().loadNode.lock();
  ASSERT_TRUE(load);
  NodePtr before = first->parent.lock();
  while (before && before != load) before = before->parent.lock();
  EXPECT_EQ(before, load);
  EXPECT_NO_THROW(prefetch->fillInPlaceholders(list));
}

TEST_F(Place, NonEmptyLoadStaysInItsLoop) {
  useTarget(AwgDeviceType::RASKTE);
  const NodePtr big = play(wave("big", 0x10800));
  const NodePtr loop = add(commands->asmLoopNode());
  const NodePtr inLoop = play(wave("w", 64));
  chain(root, {big, loop});
  body(loop, {inLoop});
  plan();
  EXPECT_EQ(kinds(loop->loop), (Strings{"load", "play"}));
}

TEST_F(Place, ConfiguredDeviceOutsideTheGroupIsRefused) {
  config.deviceIndex = 1;
  chain(root, {play(wave("w", 64))});
  makePlanner();
  prefetch->preparePlays();
  EXPECT_THROW(prefetch->placeLoads(), QXAWGCompilerException);
}

TEST_F(Place, RenamedWaveIsTheOnePlayed) {
  const FrontWave older = wave("w", 64);
  const FrontWave renamed = wave("v", 96);
  front->updateWave(renamed, "w");
  const NodePtr p = play(renamed);
  chain(root, {p});
  plan();
  ASSERT_EQ(prefetch->getUsedWavesForDevice(0).size(), 1u);
  EXPECT_EQ(prefetch->getUsedWavesForDevice(0)[0]->signal.length, 96u);
  EXPECT_EQ(prefetch->stateOf(root->next).region->size, 192u);
}

// A fully unrolled loop: every walk along the chain must be a loop, not a
// recursion, or a long program overflows the stack.
TEST_F(Place, LongUnrolledChainsPlanWithoutRecursion) {
  constexpr int kPlays = 60000;
  for (const int runs : {0, 2}) {
    SCOPED_TRACE(runs);
    useTarget(AwgDeviceType::RASKTE);
    const FrontWave waves[] = {wave("a", 0x9000), wave("b", 0x9000)};
    NodePtr last = root;
    for (int i = 0; i < kPlays; ++i) {
      const int which = runs == 0 ? i % 2 : i / (kPlays / runs);
      const NodePtr p = play(waves[which]);
      chain(last, {p});
      last = p;
    }
    plan();
    EXPECT_FALSE(prefetch->areAllLoadsAtStart());
    const AsmList filled = prefetch->fillInPlaceholders(list);
    const auto plays =
        std::count_if(filled.entries.begin(), filled.entries.end(),
                      [](const auto& e) { return e.assembler.command == Assembler::WVF; });
    EXPECT_EQ(plays, kPlays);
    // Two runs merge into two loads; alternating plays keep one load each.
    int loads = 0;
    for (NodePtr node = root->next; node; node = node->next) loads += node->type == Node::LOAD;
    EXPECT_EQ(loads, runs == 0 ? kPlays : 2);
    EXPECT_GE(prefetch->getUsedCache(root), 0);
    prefetch.reset();
    list = AsmList();
    root.reset();
  }
}

// --- Play configuration state ---

struct CwvfCase {
  const char* name;
  AwgDeviceType type;
  std::vector<PlayArgs> plays;
  bool globalValid;
};

TEST_F(Place, OneConfigurationServesAllPlays) {
  const FrontWave w = wave("w", 64);
  const NodePtr p1 = play(w);
  chain(root, {p1, play(w), play(w)});
  plan();
  EXPECT_TRUE(prefetch->isGlobalCwvfValid());
  EXPECT_EQ(prefetch->getFirstPlay(), p1);

  useTarget(AwgDeviceType::RASKKA);
  const FrontWave v = wave("v", 64);
  chain(root, {play(v), play(v), play(v), play(v, {.suppress = 4})});
  plan();
  EXPECT_FALSE(prefetch->isGlobalCwvfValid());
}

TEST_F(Place, EmptyHoldPlayKeepsTheConfiguration) {
  for (const AwgDeviceType type : {AwgDeviceType::VANTOR, AwgDeviceType::RASKKA}) {
    useTarget(type);
    const FrontWave w = wave("w", 64);
    const NodePtr p = play(w, {.suppress = 8});
    const NodePtr hold = dummyPlay(32, {.hold = true});
    chain(root, {p, hold});
    plan();
    if (type == AwgDeviceType::VANTOR) {
      EXPECT_EQ(hold->details().currentCwvf, p->details().config);
      EXPECT_TRUE(prefetch->isGlobalCwvfValid());
    } else {
      EXPECT_TRUE(hold->details().currentCwvf.hold);
      EXPECT_FALSE(prefetch->isGlobalCwvfValid());
    }
  }
}

TEST_F(Place, DefaultRateFollowsTheRateNode) {
  const NodePtr rate = add(commands->asmRate(3));
  const NodePtr p = play(wave("w", 64), {.rate = -1});
  chain(root, {rate, p});
  plan();
  EXPECT_EQ(p->details().config.rate, 3);
  EXPECT_EQ(p->details().globalRate, 3);
}

TEST_F(Place, BranchStates) {
  const FrontWave w = wave("w", 64);
  // if without else, other configuration inside: unknown afterwards.
  const NodePtr before = play(w);
  const NodePtr ifOnly = add(commands->asmBranchNode());
  const NodePtr inside = play(w, {.suppress = 2});
  // Two alternatives ending alike: that configuration afterwards.
  const NodePtr both = add(commands->asmBranchNode());
  const NodePtr left = play(w, {.suppress = 4});
  const NodePtr right = play(w, {.suppress = 4});
  chain(root, {before, ifOnly, both});
  alternative(ifOnly, {inside});
  alternative(ifOnly, {});
  alternative(both, {left});
  alternative(both, {right});
  plan();
  EXPECT_EQ(ifOnly->details().currentCwvf.channelMask, 0xFFFFFFFFu);
  EXPECT_EQ(ifOnly->details().currentCwvf.suppress, 0u);
  EXPECT_EQ(both->details().currentCwvf.suppress, 4u);
  EXPECT_EQ(both->details().currentCwvf.channelMask, 1u);
}

TEST_F(Place, PrecompensationFlagsMustBeKnownAfterBranches) {
  const FrontWave w = wave("w", 64);
  const NodePtr branch = add(commands->asmBranchNode());
  const NodePtr flags = add(commands->asmSetPrecompFlags(1));
  const NodePtr plain = add(commands->asmRate(0));
  chain(root, {branch, play(w)});
  alternative(branch, {flags});
  alternative(branch, {plain});
  prepare();
  EXPECT_EQ(failure([&] { prefetch->placeLoads(); }),
            "final value of precompensation flags must be consistent in all branches");

  useTarget(AwgDeviceType::RASKKA);
  const FrontWave v = wave("v", 64);
  const NodePtr accepted = add(commands->asmBranchNode());
  const NodePtr setHere = add(commands->asmSetPrecompFlags(1));
  const NodePtr other = add(commands->asmRate(0));
  const NodePtr reset = add(commands->asmSetPrecompFlags(0));
  chain(root, {accepted, reset, play(v)});
  alternative(accepted, {setHere});
  alternative(accepted, {other});
  EXPECT_NO_THROW(plan());
}

TEST_F(Place, PrecompensationFlagsMustBeKnownAfterLoops) {
  const FrontWave w = wave("w", 64);
  const NodePtr loop = add(commands->asmLoopNode());
  const NodePtr p = play(w);
  const NodePtr flags = add(commands->asmSetPrecompFlags(2));
  chain(root, {loop, play(w)});
  body(loop, {p, flags});
  prepare();
  EXPECT_EQ(failure([&] { prefetch->placeLoads(); }),
            "precompensation flags are indeterminate after loop execution");

  useTarget(AwgDeviceType::RASKKA);
  const FrontWave v = wave("v", 64);
  const NodePtr loop2 = add(commands->asmLoopNode());
  const NodePtr head = add(commands->asmSetPrecompFlags(0));
  const NodePtr tail = add(commands->asmSetPrecompFlags(2));
  const NodePtr after = add(commands->asmSetPrecompFlags(0));
  chain(root, {loop2, after, play(v)});
  body(loop2, {head, play(v), tail});
  EXPECT_NO_THROW(plan());
}

// The listing of the planned tree: the suppress bits in brackets, bodies
// indented, amounts in decimal and the rest in hexadecimal.
TEST_F(Place, Listing) {
  const FrontWave w = wave("w", 64);
  const NodePtr loop = add(commands->asmLoopNode());
  const NodePtr branch = add(commands->asmBranchNode());
  const NodePtr emptyLoop = add(commands->asmLoopNode());
  const NodePtr sync = add(commands->asmSyncPlaceholderTarvik());
  chain(root,
        {add(commands->asmRate(12)), play(w, {.suppress = 17}), loop, emptyLoop, sync, branch});
  body(loop, {play(w)});
  alternative(branch, {add(commands->asmSetPrecompFlags(1))});
  alternative(branch, {add(commands->asmDummyPlay())});
  plan();
  std::ostringstream out;
  prefetch->print(out, nullptr, 0);
  EXPECT_EQ(out.str(),
            "[       0]load asmID 0\n"
            "[       0]load w (1) @ 0 with R3 asmID 0 pointing to asmID 6 7 (4294967168,0)\n"
            "[       0]rate c\n"
            "[      17]play w (1) @ 0 (load-asmID 0) with R3 asmID 6 rate 0 globalRate c "
            "precompFlags 0\n"
            "[       0]loop\n"
            "[       0]  play w (1) @ 0 (load-asmID 0) with R3 asmID 7 rate 0 globalRate c "
            "precompFlags 0\n"
            "[       0][       0]sync_tarvik\n"
            "[       0]branch\n"
            "[       0]  setPrecomp 0\n"
            "          branch\n"
            "[       0]  dummyPlay asmID 9\n");
  out << 20;
  EXPECT_EQ(out.str().substr(out.str().size() - 2), "20");
}

}  // namespace
}  // namespace vexil::test
