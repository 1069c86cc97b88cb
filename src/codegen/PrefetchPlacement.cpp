// Load placement: all loads to the program start when every waveform fits
// the cache at once, otherwise loads next to their plays, merged where the
// cache still holds the waveform, each with a region of the cache.

#include <algorithm>
#include <unordered_map>

#include "codegen/CacheException.hpp"
#include "codegen/NodeStack.hpp"
#include "codegen/Prefetch.hpp"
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

bool isTarget(const AWGCompilerConfig& config, AwgDeviceType type) {
  return config.deviceType == static_cast<int>(type);
}

// The targets whose cores report the ready point of the program.
bool reportsReady(const AWGCompilerConfig& config) {
  return isTarget(config, AwgDeviceType::VANTOR) || isTarget(config, AwgDeviceType::KELMTE) ||
         isTarget(config, AwgDeviceType::KELMDI) || isTarget(config, AwgDeviceType::KELMFO);
}

bool syncsMonderCores(const AWGCompilerConfig& config) {
  return isTarget(config, AwgDeviceType::VANTOR) && config.deviceCount >= 2;
}

QXAWGCompilerException prefetchError(const std::string& cause) {
  return QXAWGCompilerException(ErrorMessages::format(162, cause));
}

}  // namespace

void Prefetch::placeLoads() {
  const bool limitedMemory =
      isTarget(config, AwgDeviceType::KELMDI) || isTarget(config, AwgDeviceType::KELMFO);
  if (limitedMemory && getMemoryHighWatermark() > deviceConstants.cacheSize) {
    throw QXAWGCompilerException(ErrorMessages::format(51));
  }

  NodePtr last = root;
  if (config.singleSlotCache || getRequiredMemory() <= deviceConstants.cacheSize) {
    allLoadsAtStart = true;
    last = moveLoadsToFront(root);
  }
  addReadyNode(last);

  if (!allLoadsAtStart) {
    if (warningCallback) warningCallback(ErrorMessages::format(syncsMonderCores(config) ? 49 : 50));
    optimize(root);
  }
  if (mayHold(Node::SYNC_TARVIK)) optimizeSync(root.get());
  root->editDetails().currentCwvf = root->editDetails().config;
  optimizeCwvf(root.get());
  // Only plays, table entries, locks and loads of waveforms take or change
  // cache regions.
  const bool usesCache = mayHold(Node::PLAY | Node::TABLE | Node::LOCK | Node::UNLOCK) ||
                         mayHoldNamedLoads || madeLoads;
  try {
    if (usesCache) allocate(root.get(), cache);
  } catch (const CacheException& e) {
    throw prefetchError(e.what());
  }
}

// The node at which the cores synchronise or report that they are ready
// follows the last start load.
void Prefetch::addReadyNode(const NodePtr& after) {
  if (!after) return;
  Node::NodeType type;
  if (syncsMonderCores(config)) {
    type = Node::SYNC_MONDER;
  } else if (reportsReady(config)) {
    type = Node::AWG_READY;
  } else {
    return;
  }
  auto node = makeNode(type, after->asmId, std::max(config.deviceCount, 0));
  if (after->next) {
    after->next->insertBefore(node);
  } else {
    after->next = node;
  }
}

NodePtr Prefetch::moveLoadsToFront(const NodePtr& start) {
  if (!start || !start->next) return start;
  const int device = configuredDevice();
  const std::vector<WavePtr> waves = getUsedWavesForDevice(static_cast<std::size_t>(device));
  const auto loaded = [](const WavePtr& wave) { return wave->hasLoad; };
  if (std::none_of(waves.begin(), waves.end(), loaded)) return start;

  // The loads of each waveform in the order a walk from the program start
  // meets them. Taking loads out keeps the order of the others, so one walk
  // serves every waveform instead of one walk per waveform.
  std::unordered_map<std::string, std::vector<NodePtr>> loadsOf;
  NodeWalk stack(start->next.get());
  while (Node* node = stack.pop()) {
    stack.pushChildren(*node);
    if (node->type != Node::LOAD) continue;
    if (const std::optional<std::string> name = waveNameOf(*node)) {
      loadsOf[*name].push_back(node->shared_from_this());
    }
  }

  NodePtr last = start;
  for (const WavePtr& wave : waves) {
    if (!wave->hasLoad) continue;
    auto load = makeNode(Node::LOAD, last->asmId, std::max(config.deviceCount, 0));
    madeLoads = true;
    load->wavesPerDev.set(device, wave->name);
    load->deviceIndex = device;
    PrefetcherNodeState& state = nodeState[load];
    if (config.singleSlotCache) {
      state.waveAddressReg = freshRegister();
      state.preloaded = wave->preloaded;
    } else {
      state.cacheAddressReg = freshRegister();
    }
    if (last->next) {
      last->next->insertBefore(load);
    } else {
      Node::updateParent(last, nullptr, load);
    }
    last = load;

    // Every other load of the waveform hands its plays to the start load.
    for (const NodePtr& other : loadsOf[wave->name]) {
      for (const auto& link : other->details().play) {
        appendPlay(load, link);
        if (const NodePtr play = link.lock()) assignLoad(play, load, config.singleSlotCache);
      }
      Node::updateParent(other->parent.lock(), other, other->next);
    }
  }
  return last;
}

bool Prefetch::sameLoads(const NodePtr& a, const NodePtr& b) {
  return waveNameOf(*a) == waveNameOf(*b) && nodeState.at(a).parts == nodeState.at(b).parts &&
         a->indexOffsetReg == b->indexOffsetReg;
}

// A depth-first walk that moves each load as far up as its rules allow.
// After a change the walk goes on from the node that took the changed place:
// only nodes whose parent changed can now be moved, and the walk reaches all
// of them from there, so going back to the root would only repeat work (and
// cost time quadratic in the length of an unrolled play chain).
void Prefetch::optimize(const NodePtr& start) {
  // Moves are bounded: loads of empty waveforms pass every node, and a
  // reload copy at the end of a loop body whose hoisted load merged away
  // climbs to the top of the body and copies itself again, for ever. Once
  // the bound is reached the loads stay where they are, which is a valid
  // plan too (every play keeps its load).
  std::size_t nodes = 0;
  NodeWalk counter(start.get());
  while (Node* node = counter.pop()) {
    ++nodes;
    counter.pushChildren(*node);
  }
  movesLeft = kMovesPerNode * nodes + kMovesSpare;

  NodeStack stack(start);
  while (const NodePtr node = stack.pop()) {
    if (node->parent.lock()) {
      PrefetcherNodeState& state = nodeState[node];
      // A record of 0 free bytes can only stay 0; most nodes have one.
      if (state.freeMemory != 0) {
        const auto used = static_cast<std::uint32_t>(getUsedCache(node));
        if (static_cast<std::uint32_t>(state.freeMemory) >= used) {
          state.freeMemory = static_cast<int>(static_cast<std::uint32_t>(state.freeMemory) - used);
        }
      }
    }

    switch (node->type) {
      case Node::LOOP:
        stack.push(node->next);
        stack.push(node->loop);
        break;
      case Node::BRANCH:
        stack.push(node->next);
        for (const NodePtr& body : node->branches) stack.push(body);
        break;
      case Node::LOAD: optimizeLoad(node, stack); break;
      default: stack.push(node->next); break;
    }
  }
}

void Prefetch::optimizeLoad(const NodePtr& load, NodeStack& stack) {
  const NodePtr parent = load->parent.lock();
  if (!parent) {
    stack.push(load->next);
    return;
  }
  const NodePtr next = load->next;
  const auto loadBytes = [&] {
    const WavePtr wave = waveOf(*load);
    const int parts = std::max(nodeState[load].parts, 1);
    return wave ? static_cast<std::uint32_t>(wave->getSizePerDevice() / parts) : 0u;
  };
  const auto freeAt = [&](const NodePtr& node) {
    return node ? static_cast<std::uint32_t>(nodeState[node].freeMemory) : 0u;
  };
  // The load moves in front of its parent; the walk goes on from the load.
  if (movesLeft == 0) {
    stack.push(next);
    return;
  }
  // Whatever the rules do below changes the tree at most once.
  --movesLeft;
  const auto moveUp = [&] {
    Node::swap(parent, load);
    stack.push(load);
  };
  // The load has left the tree; its successor took its place.
  const auto merged = [&] { stack.push(next); };

  switch (parent->type) {
    case Node::SETVAR:
      if (parent->indexOffsetReg == load->indexOffsetReg) {
        const NodePtr above = parent->parent.lock();
        if (above && above->type != Node::LOOP) load->asmId = parent->asmId;
        stack.push(next);
        return;
      }
      break;
    case Node::LOAD: {
      load->asmId = parent->asmId;
      for (NodePtr candidate = parent; candidate && waveNameOf(*candidate);) {
        if (sameLoads(candidate, load)) {
          mergeLoads(load, candidate);
          merged();
          return;
        }
        const NodePtr above = candidate->parent.lock();
        candidate = above && above->type == Node::LOAD ? above : nullptr;
      }
      stack.push(next);
      return;
    }
    case Node::PLAY: {
      if (sameLoads(load, parent)) {
        const NodePtr servingLoad = liveLoadOf(*parent);
        if (nodeState[load].parts >= 2 || !servingLoad || servingLoad == load) {
          stack.push(next);
          return;
        }
        if (mergeLoads(load, servingLoad)) nodeState[parent].afterPlayState = Cache::READY;
        merged();
        return;
      }
      if (freeAt(parent->parent.lock()) < loadBytes()) {
        stack.push(next);
        return;
      }
      moveUp();
      load->asmId = parent->asmId;
      return;
    }
    case Node::LOOP: {
      if (freeAt(parent) < loadBytes()) {
        stack.push(next);
        return;
      }
      PrefetcherNodeState& state = nodeState[load];
      if (parent->loop == load) {
        if (state.loopMoves > 0) {
          --state.loopMoves;
        } else if (!liveLoadOf(*load)) {
          // The hoisted load serves the first pass; a copy at the end of the
          // body reloads the waveform for the next one.
          const NodePtr copy = load->clone();
          const NodePtr tail = Node::last(load);
          Node::updateParent(tail, nullptr, copy);
          copy->asmId = tail->asmId;
          assignLoad(copy, load, config.singleSlotCache);
        }
        moveUp();
        return;
      }
      if (parent->next == load && parent->loop) {
        ++state.loopMoves;
        const NodePtr tail = Node::last(parent->loop);
        load->asmId = tail->asmId;
        Node::updateParent(parent, load, next);
        load->next = nullptr;
        Node::updateParent(tail, nullptr, load);
        stack.push(next);
        stack.push(load);
        return;
      }
      // A loop without a body, or a stale link: nothing to move past.
      stack.push(next);
      return;
    }
    default: break;
  }

  if (freeAt(parent) < loadBytes()) {
    stack.push(next);
    return;
  }
  moveUp();
}

// Swapping keeps every node in the tree, so the walk needs no links of its own.
void Prefetch::optimizeSync(Node* start) {
  Node* sync = nullptr;
  NodeWalk stack(start);
  while (Node* node = stack.pop()) {
    if (node->type == Node::SYNC_TARVIK) {
      sync = node;
    } else if (node->type == Node::LOAD && sync && node->parent.lock().get() == sync) {
      // Loads go before the synchronisation, so that the cores start in step.
      Node::swap(sync->shared_from_this(), node->shared_from_this());
    } else if (node->type != Node::LOAD) {
      sync = nullptr;
    }
    stack.pushChildren(*node);
  }
}

void Prefetch::allocate(Node* start, const std::shared_ptr<Cache>& target) {
  Node* next = nullptr;
  for (Node* node = start; node; node = next) {
    // A merged load leaves the chain; its successor, which takes its place
    // under the load's parent, is taken first. (Only reload copies merge
    // here, and those end loop bodies: they always have a parent.)
    next = node->next.get();
    switch (node->type) {
      case Node::PLAY:
      case Node::TABLE:
        if (const NodePtr load = liveLoadOf(*node)) {
          target->play(nodeState[*load].region,
                       static_cast<Cache::PointerState>(nodeState[*node].afterPlayState));
        } else if (!node->details().config.dummy) {
          throw prefetchError("play without load");
        }
        break;
      case Node::BRANCH:
        for (const NodePtr& body : node->branches) {
          if (body) allocate(body.get(), target->getScope());
        }
        break;
      case Node::LOOP:
        if (node->loop) allocate(node->loop.get(), target->getScope());
        break;
      case Node::LOCK: lockedWaves[waveNameOf(*node).value_or("")] = true; break;
      case Node::UNLOCK: lockedWaves[waveNameOf(*node).value_or("")] = false; break;
      case Node::LOAD:
        if (waveNameOf(*node)) allocateLoad(node->shared_from_this(), *target);
        break;
      default: break;
    }
  }
}

void Prefetch::allocateLoad(const NodePtr& load, Cache& target) {
  const WavePtr wave = waveOf(*load);
  if (!wave) return;
  PrefetcherNodeState& state = nodeState[load];

  // A copy at the end of a loop body reuses the region of its hoisted load.
  if (const NodePtr hoisted = liveLoadOf(*load)) {
    const Cache::Pointer::Ptr region = nodeState[hoisted].region;
    if (region && region->splitCount >= 2) {
      state.region = region;
      return;
    }
    if (target.stillInMemory(region)) {
      target.reuse(region);
      // The load's plays go to the one holding the region; if it cannot
      // take them, the load gets a region of its own below.
      const NodePtr holder = nodeByCachePointer(region);
      if (holder == load) {
        state.region = region;
        return;
      }
      if (mergeLoads(load, holder)) return;
    }
  }

  NodePtr firstPlay;
  if (!load->details().play.empty()) firstPlay = load->details().play.front().lock();
  std::uint64_t bytes = 0;
  if (allLoadsAtStart || (firstPlay && firstPlay->details().length == 0)) {
    bytes = wave->getSizePerDevice64();
  } else if (firstPlay) {
    bytes = std::uint64_t(std::max(firstPlay->details().length, 0)) * wave->signal.channels * 2;
  } else {
    return;
  }
  const auto size = static_cast<MemSize32>(std::min<std::uint64_t>(bytes, UINT32_MAX));
  state.region = target.allocate(wave, size, lockedWaves, maxBranches, allLoadsAtStart);
}

NodePtr Prefetch::nodeByCachePointer(const Cache::Pointer::Ptr& region) const {
  if (!region || !region->wave) return nullptr;
  NodeWalk stack(root.get());
  while (Node* node = stack.pop()) {
    if (node->type == Node::LOAD && waveNameOf(*node) == region->wave->name) {
      return node->shared_from_this();
    }
    for (const NodePtr& body : node->branches) stack.push(body.get());
    stack.push(node->loop.get());
    stack.push(node->next.get());
  }
  return nullptr;
}

}  // namespace vexil
