// The load planner's state, the preparation of the play/load tree and the
// questions asked about it (used waveforms, memory, cache use, listing).

#include "codegen/Prefetch.hpp"

#include <algorithm>
#include <iostream>
#include <limits>

#include <boost/format.hpp>
#include <boost/io/ios_state.hpp>

#include "codegen/AsmCommands.hpp"
#include "codegen/NodeStack.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "frontend/Resources.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil {
namespace {

using NodePtr = Prefetch::NodePtr;

}  // namespace

// Each call draws the next register number from Resources, so no two calls return the same
// register.
AsmRegister Prefetch::freshRegister() { return AsmRegister(Resources::getRegisterNumber()); }

// The cache is sized from the device constants, and usedWaves gets one entry per device of the
// group; a negative device count gives none.
Prefetch::Prefetch(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
                   std::shared_ptr<AsmCommands> asmCommands, NodePtr root,
                   std::shared_ptr<WavetableIR> wavetable, WarningCallback warningCallback,
                   std::weak_ptr<CancelCallback> cancelCallback)
    : config(config),
      deviceConstants(deviceConstants),
      root(std::move(root)),
      asmCommands(std::move(asmCommands)),
      cache(std::make_shared<Cache>(deviceConstants.cacheSize,
                                    static_cast<int>(deviceConstants.cachePageSize),
                                    config.singleSlotCache)),
      usedWaves(static_cast<std::size_t>(std::max(config.deviceCount, 0))),
      wavetable(std::move(wavetable)),
      warningCallback(std::move(warningCallback)),
      cancelCallback(std::move(cancelCallback)) {
  // The root begins with the whole cache free.
  nodeState[this->root].freeMemory = static_cast<int>(cache->getSize());
}

Prefetch::~Prefetch() = default;

// --- Lookups ---

std::optional<std::string> Prefetch::waveNameOf(const Node& node) const {
  // Without a name slot for the node's device there is no name; within range, the slot may itself
  // hold no name.
  if (node.deviceIndex < 0 ||
      static_cast<std::size_t>(node.deviceIndex) >= node.wavesPerDev.size()) {
    return std::nullopt;
  }
  return node.wavesPerDev[node.deviceIndex];
}

Prefetch::WavePtr Prefetch::waveOf(const Node& node) const {
  // The name may be empty and the table may not know it, so callers check the returned pointer for
  // null.
  return wavetable->getWaveformByName(waveNameOf(node));
}

// The configured device must lie in the group: every name list is that long.
int Prefetch::configuredDevice() const {
  if (config.deviceIndex < 0 || config.deviceIndex >= config.deviceCount) {
    throw QXAWGCompilerException("device index " + std::to_string(config.deviceIndex) +
                                 " is outside the device group of " +
                                 std::to_string(config.deviceCount));
  }
  return config.deviceIndex;
}

// --- Tree preparation ---

void Prefetch::backwardTree(const NodePtr& node) {
  // Sets the weak parent link of each successor, loop body head and branch body head to the node
  // that holds it. weak_from_this needs every node to be owned by a shared_ptr.
  NodeWalk walk(node.get());
  while (Node* current = walk.pop()) {
    const std::weak_ptr<Node> self = current->weak_from_this();
    if (current->next) current->next->parent = self;
    if (current->loop) current->loop->parent = self;
    for (const NodePtr& body : current->branches)
      if (body) body->parent = self;
    walk.pushChildren(*current);
  }
}

// The order matters: prepareTree creates the loads and patches the tree, countBranches then finds
// the widest branching, and definePlaySize splits plays by that width.
void Prefetch::preparePlays() {
  prepareTree(root);
  countBranches(root.get());
  if (mayHold(Node::PLAY)) definePlaySize(root.get());
}

// An iterative depth-first walk. Each Visit carries its node, the index of the chain it belongs
// to, and how many loop nodes come before it in that chain; expandSetVar relies on these.
void Prefetch::prepareTree(const NodePtr& start) {
  int kinds = 0;
  bool namedLoads = false;
  bool metEveryNode = true;
  // walkChainsMatchParents stays true only while every chain head's parent link names the node the
  // walk came from; openChain clears it otherwise.
  walkChains.clear();
  walkChainsMatchParents = true;
  std::vector<Visit> stack;
  const auto push = [&](const NodePtr& node, std::size_t chain, int loopsBefore) {
    if (node) stack.push_back(Visit{node, chain, loopsBefore});
  };
  const auto pushBody = [&](const NodePtr& head, const Visit& holder) {
    if (head) push(head, openChain(head, &holder), 0);
  };
  if (start) push(start, openChain(start, nullptr), 0);
  while (!stack.empty()) {
    // Copied out before the pop, because a reference into the vector would dangle.
    const Visit visit = std::move(stack.back());
    stack.pop_back();
    const NodePtr& node = visit.node;
    // The successor stays in the chain, one loop further on behind a loop.
    const auto pushNext = [&](const NodePtr& next) {
      push(next, visit.chain, visit.loopsBefore + (node->type == Node::LOOP ? 1 : 0));
    };
    kinds |= node->type;
    // The walk follows loop bodies only from LOOP nodes and branch bodies only from BRANCH nodes.
    // Any other node that holds one leaves part of the tree unseen, so the kinds gathered cannot
    // be trusted.
    if ((node->loop && node->type != Node::LOOP) ||
        (!node->branches.empty() && node->type != Node::BRANCH)) {
      metEveryNode = false;
    }
    switch (node->type) {
      case Node::LOAD:
        // Only loads named for the configured device count. A load that already lists plays is
        // left as it is; a bare one marks its waves and records them as used.
        if (!waveNameOf(*node)) break;
        namedLoads = true;
        if (node->details().play.empty()) {
          markHasLoad(node);
          collectUsedWaves(node);
        }
        break;
      case Node::PLAY:
      case Node::TABLE: linkLoad(node); break;
      case Node::BRANCH:
        // When bodies remain, each of them opens a new chain held by this visit. A branch whose
        // bodies were all null is spliced out through its parent, and its successor is walked in
        // its place.
        if (dropEmptyBodies(*node)) {
          pushNext(node->next);
          for (const NodePtr& body : node->branches) pushBody(body, visit);
        } else if (const NodePtr parent = node->parent.lock()) {
          // Nothing is left to choose from: the successor takes its place.
          const NodePtr next = node->next;
          Node::updateParent(parent, node, next);
          pushNext(next);
        } else {
          metEveryNode = false;
        }
        // continue skips the common pushNext below, since the successor has already been pushed or
        // put in the branch's place.
        continue;
      case Node::LOOP:
        pushNext(node->next);
        // The loop body opens its own chain, which starts with no loops before it.
        pushBody(node->loop, visit);
        continue;
      case Node::SETVAR: expandSetVar(visit); break;
      case Node::LOCK:
        // Locks are only acted on when the cache has more than one slot.
        if (!config.singleSlotCache) handleLock(node);
        break;
      case Node::DUMMYPLAY:
        // A dummy play gets no load of its own, yet its waves are marked and recorded as used.
        markHasLoad(node);
        collectUsedWaves(node);
        break;
      case Node::PLAINLOAD: collectUsedWaves(node); break;
      default: break;
    }
    pushNext(node->next);
  }
  // ~0 makes every kind look possible when part of the tree went unseen.
  treeKinds = metEveryNode ? kinds : ~0;
  mayHoldNamedLoads = !metEveryNode || namedLoads;
}

// The plays of a locked waveform up to its unlock share one load, placed in
// front of the lock so that the waveform is resident while locked. A play
// found here may have a load already (an earlier lock of the waveform gave
// it one): that load leaves the tree, and the plays it served move to the
// lock's load.
void Prefetch::handleLock(const NodePtr& lock) {
  const std::optional<std::string> name = waveNameOf(*lock);
  if (!name) return;
  NodePtr current = lock;
  NodePtr load;
  // Each pass finds the next play of the waveform after the previous one, searching the successors
  // and the loop and branch bodies, and stopping at the matching unlock.
  while (NodePtr play = findLockedPlay(current->next, *name)) {
    const NodePtr previousLoad = liveLoadOf(*play);
    Node::remove(previousLoad);
    // Only the first play found gets a new load, placed in front of the lock under the lock's
    // asmId; each later play's former load is merged into it.
    if (!load) {
      // The load left the tree: the play has none now, whoever still holds it.
      play->editDetails().loadNode.reset();
      load = createLoad(play);
      if (load) {
        load->asmId = lock->asmId;
        lock->insertBefore(load);
      }
    }
    mergeLoads(previousLoad, load);
    current = play;
  }
}

// Gives nothing for a node that is not a play or table, for a play that already has a live load,
// and for a dummy play. The new load copies the play's names, index offset register and asmId, and
// takes the configured device.
NodePtr Prefetch::createLoad(const NodePtr& play) {
  if (!play || !play->isType(Node::PLAY | Node::TABLE) || liveLoadOf(*play) ||
      play->details().config.dummy) {
    return nullptr;
  }
  const AsmRegister reg = freshRegister();
  auto load =
      makeNode(Node::LOAD, play->asmId, static_cast<int>(play->wavesPerDev.size()));
  load->wavesPerDev = play->wavesPerDev;
  load->deviceIndex = config.deviceIndex;
  load->indexOffsetReg = play->indexOffsetReg;
  madeLoads = true;
  PrefetcherNodeState& state = nodeState[load];
  (config.singleSlotCache ? state.waveAddressReg : state.cacheAddressReg) = reg;

  assignLoad(play, load, config.singleSlotCache);
  appendPlay(load, play);
  markHasLoad(play);
  collectUsedWaves(play);
  return load;
}

void Prefetch::linkLoad(const NodePtr& play) {
  if (NodePtr load = createLoad(play)) play->insertBefore(load);
}

void Prefetch::assignLoad(const NodePtr& play, const NodePtr& load, bool singleSlot) {
  if (!load) return;
  play->editDetails().loadNode = load;
  const PrefetcherNodeState& loadState = nodeState[load];
  PrefetcherNodeState& playState = nodeState[play];
  if (singleSlot) {
    playState.waveAddressReg = loadState.waveAddressReg;
  } else {
    playState.cacheAddressReg = loadState.cacheAddressReg;
  }
}

// Returns true only when `from` was removed from the tree.
bool Prefetch::mergeLoads(const NodePtr& from, const NodePtr& to) {
  if (!from || !to || from == to || !from->isType(Node::LOAD) || !to->isType(Node::LOAD)) {
    return false;
  }
  // A play another load serves now stays with it: a reload copy at the end
  // of a loop body lists the plays of its hoisted load, which play before
  // the copy and must not move to a load behind them.
  const auto servedByFrom = [&](const std::weak_ptr<Node>& link) {
    const NodePtr play = link.lock();
    if (!play) return false;
    const NodePtr current = liveLoadOf(*play);
    return !current || current == from;
  };
  // `to` having a live load of its own marks it as a reload copy.
  if (liveLoadOf(*to)) {
    // A reload copy takes no plays over, so a load that still serves some
    // stays where it is rather than leave them without a load.
    if (std::any_of(from->details().play.begin(), from->details().play.end(), servedByFrom))
      return false;
  } else {
    // Otherwise each play that `from` still serves, or that has no load, moves to `to`, and is
    // appended only if `to` does not list it already.
    for (const std::weak_ptr<Node>& link : from->details().play) {
      if (!servedByFrom(link)) continue;
      const NodePtr play = link.lock();
      assignLoad(play, to, config.singleSlotCache);
      if (!listsPlay(to, play.get())) appendPlay(to, play);
    }
  }
  Node::remove(from);
  return true;
}

// The set index is updated only once built; until then listsPlay builds it from the full list on
// its first call.
void Prefetch::appendPlay(const NodePtr& load, const std::weak_ptr<Node>& play) {
  load->editDetails().play.push_back(play);
  PlayIndex& index = playIndex[load];
  if (!index.built) return;
  if (const NodePtr node = play.lock()) index.plays.insert(node.get());
}

// Expired links are skipped, so a play that no longer exists is never reported as listed.
bool Prefetch::listsPlay(const NodePtr& load, const Node* play) {
  PlayIndex& index = playIndex[load];
  if (!index.built) {
    for (const auto& link : load->details().play) {
      if (const NodePtr node = link.lock()) index.plays.insert(node.get());
    }
    index.built = true;
  }
  return index.plays.count(play) != 0;
}

// Every device's waveform is marked, not just the configured device's.
void Prefetch::markHasLoad(const NodePtr& node) {
  for (const auto& name : node->wavesPerDev) {
    if (!name) continue;
    if (WavePtr wave = wavetable->getWaveformByName(name)) wave->hasLoad = true;
  }
}

// Keeps each device's names in first-seen order without repeats: plays of A, B and A on device 0
// give [A, B]. Devices past either list's length are ignored.
void Prefetch::collectUsedWaves(const NodePtr& node) {
  const std::size_t devices = std::min(usedWaves.size(), node->wavesPerDev.size());
  for (std::size_t device = 0; device < devices; ++device) {
    const auto& name = node->wavesPerDev[device];
    UsedWaves& used = usedWaves[device];
    if (!name || used.index.count(*name) != 0) continue;
    used.index.emplace(*name, used.inOrder.size());
    used.inOrder.push_back(*name);
  }
}

// Only the configured device's name counts. At the matching unlock the successor is not followed,
// though that node's bodies still are.
NodePtr Prefetch::findLockedPlay(const NodePtr& start, const std::string& waveName) const {
  NodeWalk stack(start.get());
  while (Node* node = stack.pop()) {
    const std::optional<std::string> name = waveNameOf(*node);
    const bool sameWave = name && *name == waveName;
    if (node->type == Node::PLAY && sameWave) return node->shared_from_this();
    for (const NodePtr& body : node->branches) stack.push(body.get());
    stack.push(node->loop.get());
    // The walk ends at the matching unlock.
    if (!(node->type == Node::UNLOCK && sameWave)) stack.push(node->next.get());
  }
  return nullptr;
}

// Removing a null body records that the branch may skip every body. The return value tells whether
// any body is left.
bool Prefetch::dropEmptyBodies(Node& branch) {
  auto& bodies = branch.branches;
  const auto firstEmpty = std::remove(bodies.begin(), bodies.end(), nullptr);
  if (firstEmpty != bodies.end()) {
    bodies.erase(firstEmpty, bodies.end());
    branch.branchMaySkipAllBodies = true;
  }
  return !bodies.empty();
}

// Every loop whose body contains the assignment of an index offset starts
// its body with a copy of it, so that the planner sees the offset at the
// top of each pass. The rule as a walk: go up the parent links (the chain's
// earlier nodes, then the node that holds the chain, and so on); every loop
// node passed draws a copy, and the copy is put in front of the body when the
// walk came up through that loop's body.
void Prefetch::expandSetVarByWalk(const NodePtr& setVar) {
  // The parent links climb through the earlier nodes of the chain, then to its holder. Every loop
  // passed makes a new node, and with it a node number, even when the copy is not inserted.
  NodePtr previous = setVar;
  for (NodePtr node = setVar->parent.lock(); node; previous = node, node = node->parent.lock()) {
    if (node->type != Node::LOOP) continue;
    auto copy = makeNode(Node::SETVAR, setVar->asmId,
                                       static_cast<int>(setVar->wavesPerDev.size()));
    copy->indexOffsetReg = setVar->indexOffsetReg;
    // A copy is inserted only when the climb came up from this loop's body head; otherwise it is
    // discarded.
    if (node->loop == previous) previous->insertBefore(copy);
  }
}

// The copy is made even when nothing inserts it, so it uses up a node number just as the walk
// does.
void Prefetch::copySetVar(const Node& setVar, const NodePtr& loop, bool intoBody) {
  auto copy = makeNode(Node::SETVAR, setVar.asmId,
                                     static_cast<int>(setVar.wavesPerDev.size()));
  copy->indexOffsetReg = setVar.indexOffsetReg;
  if (intoBody && loop->loop) loop->loop->insertBefore(copy);
}

// Records the head's parent link as the chain's container, whether the head is that container's
// loop body, the holder's chain and the loops before the holder in that chain. The root chain has
// no holder, so its container is normally empty, which ends expandSetVar's climb.
std::size_t Prefetch::openChain(const NodePtr& head, const Visit* holder) {
  const NodePtr container = head->parent.lock();
  if (container.get() != (holder ? holder->node.get() : nullptr)) walkChainsMatchParents = false;
  walkChains.push_back(Chain{container, container && container->loop == head,
                             holder ? holder->chain : 0, holder ? holder->loopsBefore : 0});
  return walkChains.size() - 1;
}

// The walk above visits every earlier node of every chain on the way, which
// makes a long unrolled program quadratic. Where the node stands in its
// chain, and its chain in the enclosing ones, gives the same copies, with the
// same node numbers, in time proportional to the nesting depth. The
// preparation's walk knows that as it goes; where parent links disagree
// with it, an index of the whole tree built once tells it instead.
void Prefetch::expandSetVar(const Visit& visit) {
  const NodePtr& setVar = visit.node;
  if (walkChainsMatchParents) {
    std::size_t chain = visit.chain;
    int loopsBefore = visit.loopsBefore;
    for (;;) {
      // The loop nodes earlier in the chain each draw a copy that goes nowhere.
      Node::idCounter_ += loopsBefore;
      const Chain& at = walkChains[chain];
      const NodePtr container = at.container.lock();
      // A chain without a container is the outermost one, and the climb ends there.
      if (!container) return;
      if (container->type == Node::LOOP) copySetVar(*setVar, container, at.inLoopBody);
      chain = at.outer;
      loopsBefore = at.loopsBeforeContainer;
    }
  }

  if (!chainsIndexed) {
    indexChains();
    chainsIndexed = true;
  }
  // A node the index never reached falls back to the slow walk.
  if (!chainPositions[*setVar].indexed) {
    expandSetVarByWalk(setVar);
    return;
  }
  NodePtr current = setVar;
  while (current) {
    const ChainPosition& position = chainPositions[*current];
    Node::idCounter_ += position.loopsBefore;
    if (!position.indexed) break;
    const Chain& chain = chains[position.chain];
    NodePtr container = chain.container.lock();
    if (container && container->type == Node::LOOP) {
      copySetVar(*setVar, container, chain.inLoopBody);
    }
    // The climb goes on from the container's own position in its chain.
    current = std::move(container);
  }
}

// Each popped head starts a chain and numbers its nodes along the next links, counting the loop
// nodes before each one. Every loop body head and branch body head met on the way becomes a later
// head.
void Prefetch::indexChains() {
  NodeWalk heads(root.get());
  while (Node* head = heads.pop()) {
    const std::size_t chain = chains.size();
    const NodePtr container = head->parent.lock();
    chains.push_back(Chain{container, container && container->loop.get() == head});
    int loopsBefore = 0;
    for (Node* node = head; node; node = node->next.get()) {
      chainPositions[*node] = ChainPosition{true, chain, loopsBefore};
      if (node->type == Node::LOOP) ++loopsBefore;
      heads.push(node->loop.get());
      for (const NodePtr& body : node->branches) heads.push(body.get());
    }
  }
}

// Pushes a branch count down the tree. A play turns a count of 0 into 1 for its successor. A
// branch widens the count to the incoming count plus its bodies minus one: three bodies after a
// play give 1+3-1=3. A body is walked again only when it would receive a larger count.
void Prefetch::countBranches(Node* start) {
  NodeWalk stack(start);
  while (Node* node = stack.pop()) {
    const int count = nodeState[*node].branchCount;
    const auto pushWithCount = [&](const NodePtr& child, int childCount) {
      if (!child) return;
      nodeState[*child].branchCount = childCount;
      stack.push(child.get());
    };
    switch (node->type) {
      case Node::PLAY:
      case Node::TABLE: pushWithCount(node->next, count == 0 ? 1 : count); break;
      case Node::BRANCH: {
        const int width = count + static_cast<int>(node->branches.size()) - 1;
        maxBranches = std::max(maxBranches, width);
        pushWithCount(node->next, count);
        for (const NodePtr& body : node->branches) {
          if (body && nodeState[*body].branchCount < width) pushWithCount(body, width);
        }
        break;
      }
      default:
        pushWithCount(node->next, count);
        pushWithCount(node->loop, count);
        break;
    }
  }
}

// Each branch gets an equal share of the cache. A play larger than its share is split into parts
// of about half a cache over the branch count. Example: a cache of 1024 and a width of 2 give a
// share of 512; a 600-byte wave yields 600*2/512+1=3 parts.
void Prefetch::definePlaySize(Node* start) {
  const std::uint64_t cacheBytes = deviceConstants.cacheSize;
  const std::uint64_t branches = static_cast<std::uint64_t>(std::max(maxBranches, 1));
  const std::uint64_t share = cacheBytes / branches;
  const std::uint64_t half = std::max<std::uint64_t>(cacheBytes / 2, 1);
  const auto partsFor = [&](std::uint64_t bytes) {
    return static_cast<int>(
        std::min<std::uint64_t>(bytes * branches / half + 1, std::numeric_limits<int>::max()));
  };

  NodeWalk stack(start);
  while (Node* node = stack.pop()) {
    stack.pushChildren(*node);
    if (node->type != Node::PLAY || node->details().config.dummy) continue;
    const WavePtr wave = waveOf(*node);
    if (!wave) continue;

    const std::size_t samples = wave->signal.length;
    std::size_t padded = 0;
    // Rounds up to the play granularity and to at least the waveform's minimum: 100 samples with a
    // granularity of 16 become 112, or 128 when that is the minimum. An empty wave stays empty,
    // and a granularity of 0 counts as 1.
    if (samples != 0) {
      const std::size_t granularity =
          std::max<std::uint32_t>(deviceConstants.playLengthGranularity, 1);
      padded = std::max<std::size_t>((samples + granularity - 1) / granularity * granularity,
                                     static_cast<std::size_t>(std::max(wave->minLengthSamples, 0)));
    }
    // The waveform itself is resized, before its size is read below.
    if (padded != samples) wave->signal.resizeSamples(padded);

    const std::uint64_t bytes = wave->getSizePerDevice64();
    const std::uint64_t lengthBytes =
        static_cast<std::uint64_t>(std::max(node->details().length, 0)) * wave->signal.channels;
    int parts = 1;
    // The whole wave's size counts only for a play without an explicit length; an explicit length
    // in samples times channels is checked next and decides when it exceeds the share.
    if (share < bytes && node->details().length == 0) parts = partsFor(bytes);
    if (share < lengthBytes) parts = partsFor(lengthBytes);
    if (parts <= 1) continue;

    // A split play gets its own wave address register, and its live load records the same part
    // count.
    PrefetcherNodeState& state = nodeState[*node];
    state.parts = parts;
    state.waveAddressReg = freshRegister();
    if (const NodePtr load = liveLoadOf(*node)) nodeState[load].parts = parts;
  }
}

void Prefetch::determineFixedWaves() {
  const std::uint64_t smallBytes =
      std::uint64_t{deviceConstants.maxLoadLinesFifo} * deviceConstants.cacheLineSize;
  const std::int64_t streamBytes =
      std::int64_t{deviceConstants.maxFixedWaveLines} * deviceConstants.cacheLineSize;
  bool first = true;
  // The walk follows successors, loop bodies of loops and branch bodies of branches. A wave is
  // fixed if it is smaller than the FIFO load limit or belongs to the first play met with an
  // unfixed wave. Otherwise the wave is decided by climbing the parent links.
  if (!mayHold(Node::PLAY)) return;

  NodeWalk stack(root.get());
  while (Node* node = stack.pop()) {
    stack.push(node->next.get());
    if (node->type == Node::LOOP) stack.push(node->loop.get());
    if (node->type == Node::BRANCH) {
      for (const NodePtr& body : node->branches) stack.push(body.get());
    }
    if (node->type != Node::PLAY || !waveNameOf(*node)) continue;
    const WavePtr wave = waveOf(*node);
    if (!wave || wave->fixed) continue;

    if (wave->allocationSize < smallBytes || first) {
      wave->fixed = true;
      first = false;
      continue;
    }
    // A wave may stream only behind a long play of a streamed waveform.
    for (NodePtr up = node->parent.lock(); up; up = up->parent.lock()) {
      if (up->type == Node::PLAY) {
        // An earlier play longer than the stream limit stops the climb and leaves the wave
        // unfixed. A shorter earlier play fixes it when that play's own wave is unfixed; when that
        // wave is fixed, the climb goes on. A loop or branch above fixes it. Reaching the top
        // leaves it unfixed.
        if (std::int64_t{deviceConstants.sampleBits} * up->details().length / 8 > streamBytes)
          break;
        const WavePtr previous = waveOf(*up);
        if (waveNameOf(*up) && previous && !previous->fixed) {
          wave->fixed = true;
          break;
        }
      } else if (up->isType(Node::LOOP | Node::BRANCH)) {
        wave->fixed = true;
        break;
      }
    }
    first = false;
  }
}

// --- Questions about the plan ---

std::vector<Prefetch::WavePtr> Prefetch::getUsedWavesForDevice(std::size_t device) const {
  std::vector<WavePtr> waves;
  // at throws for a device outside the group. Names the waveform table no longer knows are
  // skipped.
  for (const std::string& name : usedWaves.at(device).inOrder) {
    if (WavePtr wave = wavetable->getWaveformByName(name)) waves.push_back(wave);
  }
  return waves;
}

// A running balance from start onward. Each load adds its amount. Each play subtracts its amount
// unless its state after the play is READY. The amount is the explicit length times channels, or
// the per-device size, divided by the part count: a 1024-byte load in 2 parts adds 512.
int Prefetch::getUsedCache(const NodePtr& start) {
  int total = 0;
  NodeWalk stack(start.get());
  while (Node* node = stack.pop()) {
    stack.pushChildren(*node);
    if (!node->isType(Node::LOAD | Node::PLAY) || !waveNameOf(*node)) continue;
    const WavePtr wave = waveOf(*node);
    if (!wave) continue;
    const PrefetcherNodeState& state =
        node->type == Node::PLAY ? nodeState.at(*node) : nodeState[*node];
    const int parts = std::max(state.parts, 1);
    const int amount =
        node->details().length != 0
            ? node->details().length * static_cast<int>(wave->signal.channels) / parts
            : wave->getSizePerDevice() / parts;
    if (node->type == Node::LOAD) {
      total += amount;
    } else if (state.afterPlayState != Cache::READY) {
      total -= amount;
    }
  }
  return total;
}

namespace {

// The devices whose memory counts: the whole group when VANTOR cores share
// their loads, the configured device otherwise (none when it is -1).
std::vector<std::size_t> countedDevices(const AWGCompilerConfig& config) {
  std::vector<std::size_t> devices;
  if (config.deviceCount >= 2 && config.deviceType == static_cast<int>(AwgDeviceType::VANTOR)) {
    for (int device = 0; device < config.deviceCount; ++device) devices.push_back(device);
  } else if (config.deviceIndex >= 0 && config.deviceIndex < config.deviceCount) {
    devices.push_back(static_cast<std::size_t>(config.deviceIndex));
  }
  return devices;
}

}  // namespace

// The end of each used wave, relative to the memory offset; the largest end over every counted
// device.
std::uint32_t Prefetch::getMemoryHighWatermark() const {
  std::uint32_t highest = 0;
  for (const std::size_t device : countedDevices(config)) {
    for (const WavePtr& wave : getUsedWavesForDevice(device)) {
      const std::uint32_t end = wave->globalAddress - config.memoryOffset +
                                static_cast<std::uint32_t>(wave->getSizePerDevice());
      highest = std::max(highest, end);
    }
  }
  return highest;
}

// Sums the sizes of each counted device's used waves and keeps the largest sum: 100+200 on one
// device against 250 on another gives 300.
std::uint32_t Prefetch::getRequiredMemory() const {
  std::uint32_t required = 0;
  for (const std::size_t device : countedDevices(config)) {
    std::uint32_t sum = 0;
    for (const WavePtr& wave : getUsedWavesForDevice(device)) {
      sum += static_cast<std::uint32_t>(wave->getSizePerDevice());
    }
    required = std::max(required, sum);
  }
  return required;
}

// --- Listing ---

void Prefetch::print(const NodePtr& node, int indent) { print(std::cout, node, indent); }

// Each line opens with the suppress field, eight wide and in decimal, then the indent; prefix then
// switches the stream to hexadecimal, so asmIds, registers and part counts print in hex. The
// decimal lambda prints chosen values in decimal.
void Prefetch::print(std::ostream& out, const NodePtr& start, int indent) {
  // The listing switches to hexadecimal; the caller's stream gets its own
  // format back afterwards.
  const boost::io::ios_flags_saver savedFlags(out);
  const auto decimal = [](std::uint64_t value) { return (boost::format("%u") % value).str(); };
  const auto registerOf = [&](const PrefetcherNodeState& state) {
    return static_cast<int>(config.singleSlotCache ? state.waveAddressReg : state.cacheAddressReg);
  };
  const auto prefix = [&](const Node& node, int depth) {
    out << "[" << (boost::format("%8u") % node.details().config.suppress).str() << "]"
        << std::string(static_cast<std::size_t>(std::max(depth, 0)), ' ') << std::hex;
  };

  // Chains are followed in a loop; only the nesting of bodies recurses.
  for (NodePtr node = start ? start : root; node; node = node->next) {
    const int depth = indent;
    const std::optional<std::string> name = waveNameOf(*node);
    switch (node->type) {
      // Only the first non-null body carries the prefix. Later ones are indented by ten spaces,
      // the width of the bracketed field, and every body prints two deeper. A branch with no
      // non-null body prints nothing.
      case Node::BRANCH: {
        bool firstBody = true;
        for (const NodePtr& body : node->branches) {
          if (!body) continue;
          if (firstBody) {
            prefix(*node, depth);
          } else {
            out << std::string(10 + static_cast<std::size_t>(std::max(depth, 0)), ' ');
          }
          firstBody = false;
          out << "branch\n";
          print(out, body, depth + 2);
        }
        continue;
      }
      case Node::LOOP:
        prefix(*node, depth);
        if (node->loop) {
          out << "loop\n";
          print(out, node->loop, depth + 2);
        }
        continue;
      default: break;
    }

    prefix(*node, depth);
    switch (node->type) {
      case Node::LOAD: {
        if (!name) {
          out << "load asmID " << node->asmId << "\n";
          break;
        }
        // Shows the parts, the region start, the register and asmId, the plays served, then the
        // cache balance from this load onward and its free memory.
        const PrefetcherNodeState& state = nodeState[node];
        out << "load " << *name << " (" << state.parts << ")";
        if (state.region) out << " @ " << decimal(state.region->start);
        out << " with R" << registerOf(state) << " asmID " << node->asmId;
        if (!node->details().play.empty()) {
          out << " pointing to asmID ";
          for (const auto& link : node->details().play) {
            if (const NodePtr play = link.lock()) out << play->asmId << " ";
          }
        }
        out << "(" << decimal(static_cast<std::uint32_t>(getUsedCache(node))) << ","
            << decimal(static_cast<std::uint32_t>(state.freeMemory)) << ")\n";
        break;
      }
      case Node::PLAY:
      case Node::TABLE: {
        const char* kind = node->type == Node::PLAY ? "play" : "table";
        if (!name) {
          out << kind << "\n";
          break;
        }
        // at needs the play to have a state already; its live load's region start and asmId follow
        // its own.
        const PrefetcherNodeState& state = nodeState.at(node);
        out << kind << " " << *name << " (" << state.parts << ")";
        if (state.region) out << " @ " << decimal(state.region->start);
        if (const NodePtr load = liveLoadOf(*node)) {
          const PrefetcherNodeState& loadState = nodeState[load];
          if (loadState.region) out << " @ " << decimal(loadState.region->start);
          out << " (load-asmID " << load->asmId << ")";
        }
        // A table always shows its cache address register, whatever the cache mode.
        const int reg =
            node->type == Node::TABLE ? static_cast<int>(state.cacheAddressReg) : registerOf(state);
        out << " with R" << reg << " asmID " << node->asmId << " rate "
            << node->details().config.rate << " globalRate " << node->details().globalRate
            << " precompFlags " << decimal(node->details().config.precompFlags) << "\n";
        break;
      }
      case Node::PLAINLOAD:
        if (!name) {
          out << "plainload asmID " << node->asmId << "\n";
          break;
        }
        out << "plainload " << *name << " (" << nodeState[node].parts << ") with R"
            << registerOf(nodeState[node]) << " asmID " << node->asmId << "\n";
        break;
      case Node::LOCK:
      case Node::UNLOCK:
        // A lock or unlock with no name for the configured device prints an empty name.
        out << (node->type == Node::LOCK ? "lock " : "unlock ") << name.value_or("") << "\n";
        break;
      case Node::SETVAR:
        out << "setvar "
            << " R" << static_cast<int>(node->indexOffsetReg) << " asmID " << node->asmId << "\n";
        break;
      case Node::RATE: out << "rate " << node->details().globalRate << "\n"; break;
      case Node::SETPRECOMP:
        out << "setPrecomp " << decimal(node->details().config.precompFlags) << "\n";
        break;
      case Node::DUMMYPLAY: out << "dummyPlay asmID " << node->asmId << "\n"; break;
      case Node::AWG_READY: out << "awg_ready asmID " << node->asmId << "\n"; break;
      case Node::SYNC_MONDER: out << "sync_monder asmID " << node->asmId << "\n"; break;
      case Node::SYNC_TARVIK: out << "sync_tarvik\n"; break;
      default: out << "\n"; break;
    }
  }
}

}  // namespace vexil
