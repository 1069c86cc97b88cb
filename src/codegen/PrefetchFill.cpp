// Placeholder filling: every node of the planned tree becomes the real
// instructions in front of its placeholder entry: address loads and
// prefetches of loads, configuration words and plays, table stores and the
// synchronisation sequences.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "codegen/AsmCommands.hpp"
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

const AsmRegister R0(0);

// The largest byte count a prf or wvf immediate holds.
constexpr std::uint32_t kMaxImmediateBytes = 0xFFFFF;
// Configuration words from this value on do not fit the cwvf immediate.
constexpr std::uint32_t kCwvfImmediateLimit = 0x1000000;
// I/O address at which a core reports that it is ready.
constexpr AsmCommands::Address kReadyAddress = 146;
// Table stores: configuration word, address and byte count of an entry.
constexpr int kTableConfigOffset = 0x400;
constexpr int kTableSizeOffset = 0x800;

// A register field counts when it names a register other than R0.
bool isSet(AsmRegister reg) { return reg.isValid() && static_cast<int>(reg) != 0; }

Immediate address(std::uint32_t value) { return Immediate(value); }

// Appends instructions made for `out`: moved, where AsmList::append copies.
void take(AsmList& out, AsmList::Asm&& entry) { out.entries.push_back(std::move(entry)); }
void take(AsmList& out, AsmList&& made) {
  if (out.entries.empty()) {
    out = std::move(made);
    return;
  }
  out.entries.insert(out.entries.end(), std::make_move_iterator(made.entries.begin()),
                     std::make_move_iterator(made.entries.end()));
}

// The node a back link names; the tree keeps it alive.
const Node* linked(const std::weak_ptr<Node>& link) { return link.lock().get(); }

}  // namespace

// The instructions made for the nodes, collected per placeholder and put in
// front of it in one pass over the list, so that filling stays linear in the
// length of the program.
struct Prefetch::Filling {
  explicit Filling(const AsmList& source) : source(source) { indexPositions(); }

  std::size_t positionOf(const Node& node) const {
    const std::size_t id = static_cast<std::size_t>(static_cast<unsigned>(node.asmId));
    if (node.asmId >= 0 && id < firstByDenseId.size()) {
      if (firstByDenseId[id] != kNoPosition) return firstByDenseId[id];
    } else if (auto found = firstByOtherId.find(node.asmId); found != firstByOtherId.end()) {
      return found->second;
    }
    throw QXAWGCompilerException(ErrorMessages::format(163));
  }

  void insertBefore(std::size_t position, AsmList&& list) {
    if (list.entries.empty()) return;
    inserted += list.entries.size();
    insertions.push_back(Insertion{position, std::move(list)});
  }

  // Puts the instructions in front of their entries in `entries`, which hold
  // the source list (or a copy with room for them). Instructions for a
  // position past the last entry have nothing to go in front of and are left
  // out.
  void apply(AsmList::Entries& entries) {
    const std::size_t count = entries.size();
    // Those at one position keep the order in which they were made.
    std::stable_sort(
        insertions.begin(), insertions.end(),
        [](const Insertion& a, const Insertion& b) { return a.position < b.position; });
    std::size_t added = 0;
    for (const Insertion& insertion : insertions) {
      if (insertion.position < count) added += insertion.list.entries.size();
    }
    if (added == 0) return;

    // The list grows by empty entries at its end; moving from the back, each
    // entry then goes to its final place once.
    entries.reserve(count + added);
    for (std::size_t i = 0; i < added; ++i) {
      entries.emplace_back(-1, Assembler(Assembler::EMPTY), 0, nullptr, false);
    }
    std::size_t write = count + added;
    std::size_t read = count;
    for (auto insertion = insertions.rbegin(); insertion != insertions.rend(); ++insertion) {
      if (insertion->position >= count) continue;
      while (read > insertion->position) entries[--write] = std::move(entries[--read]);
      auto& made = insertion->list.entries;
      for (auto entry = made.rbegin(); entry != made.rend(); ++entry) {
        entries[--write] = std::move(*entry);
      }
    }
  }

  const AsmList& source;
  std::size_t inserted = 0;
  // The placeholder of the node visited last, whose line the instructions
  // made next carry; `none` before the first.
  static constexpr std::size_t none = SIZE_MAX;
  std::size_t lastVisited = none;

 private:
  struct Insertion {
    std::size_t position;
    AsmList list;
  };
  static constexpr std::uint32_t kNoPosition = UINT32_MAX;

  // The first position of every entry id. Ids are drawn from the thread's
  // counter, so most lie in a table indexed by id, as long as the counter's
  // next id; the few others (read-back messages and comments carry -1) are
  // hashed. The length comes from the counter rather than from a walk for
  // the highest id, since a long list is read from memory on every walk.
  void indexPositions() {
    const auto& entries = source.entries;
    const std::size_t drawn = std::max<std::size_t>(
        entries.size(), static_cast<std::size_t>(std::max(0, AsmList::Asm::peekUniqueID())));
    const std::size_t tableLimit = entries.size() < kNoPosition ? 4 * entries.size() + 1024 : 0;
    firstByDenseId.assign(std::min(drawn, tableLimit), kNoPosition);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const int id = entries[i].id;
      if (id >= 0 && static_cast<std::size_t>(id) < firstByDenseId.size()) {
        std::uint32_t& first = firstByDenseId[static_cast<std::size_t>(id)];
        if (first == kNoPosition) first = static_cast<std::uint32_t>(i);
      } else {
        firstByOtherId.try_emplace(id, i);
      }
    }
  }

  OwnedVector<std::uint32_t> firstByDenseId;
  std::unordered_map<int, std::size_t> firstByOtherId;
  OwnedVector<Insertion> insertions;
};

void Prefetch::placeAll(Filling& filling) {
  // The emitter's line follows every visited node, but only the instructions
  // made read it: it is set before those and, once, at the end. Reading the
  // line of every placeholder would touch the whole list once more.
  const auto takeLastLine = [&] {
    if (filling.lastVisited != Filling::none) {
      asmCommands->lineNr = filling.source.entries[filling.lastVisited].line;
    }
  };
  // Whatever goes wrong here must reach the report with its cause.
  try {
    placeCommands(filling, root.get());
  } catch (const QXAWGCompilerException&) {
    takeLastLine();
    throw;
  } catch (const std::exception& e) {
    takeLastLine();
    throw QXAWGCompilerException(ErrorMessages::format(162, e.what()));
  }
  takeLastLine();
}

AsmList Prefetch::fillInPlaceholders(const AsmList& list) {
  Filling filling(list);
  placeAll(filling);
  AsmList out;
  out.entries.reserve(list.entries.size() + filling.inserted);
  out.entries.insert(out.entries.end(), list.entries.begin(), list.entries.end());
  filling.apply(out.entries);
  return out;
}

AsmList Prefetch::fillInPlaceholders(AsmList&& list) {
  Filling filling(list);
  placeAll(filling);
  filling.apply(list.entries);
  return std::move(list);
}

std::int32_t Prefetch::getUsedChannels() const {
  std::uint32_t channels = 0;
  for (const PlayConfig& config : cwvfHistory) channels |= ~config.suppress;
  return static_cast<std::int32_t>(channels);
}

bool Prefetch::getUsedFourChannelMode() const {
  return std::any_of(cwvfHistory.begin(), cwvfHistory.end(),
                     [](const PlayConfig& config) { return config.is4Channel; });
}

void Prefetch::placeCommands(Filling& filling, const Node* start) {
  if (!start) return;
  if (start == root.get() && !globalCwvfValid) {
    // Plays of different configurations: start from the default rate with
    // everything suppressed.
    const auto& entries = filling.source.entries;
    const auto firstInstruction = std::find_if(
        entries.begin(), entries.end(),
        [](const AsmList::Asm& entry) { return entry.assembler.command != Assembler::COMMENT; });
    const std::uint32_t word =
        ((1u << PlayConfig::defaultRateShift) & PlayConfig::defaultRateMask) |
        ((0x3FFFu << PlayConfig::suppressShift) & PlayConfig::suppressMask);
    filling.insertBefore(static_cast<std::size_t>(firstInstruction - entries.begin()),
                         AsmList(asmCommands->cwvf(static_cast<int>(word))));
  }
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  for (const Node* node = start; node; node = node->next.get()) {
    placeSingleCommand(filling, *node);
    if (cancel && cancel->isCancelled()) return;
  }
}

void Prefetch::placeSingleCommand(Filling& filling, const Node& node) {
  // What each kind of node becomes; kinds not listed become nothing.
  using Filler = AsmList (Prefetch::*)(const Node&);
  struct KindFiller {
    Node::NodeType type;
    Filler make;
  };
  static constexpr KindFiller kFillers[] = {
      {Node::LOAD, &Prefetch::loadCommands},
      {Node::PLAY, &Prefetch::playCommands},
      {Node::SYNC_TARVIK, &Prefetch::syncTarvikCommands},
      {Node::TABLE, &Prefetch::tableCommands},
      {Node::SYNC_MONDER, &Prefetch::syncMonderCommands},
      {Node::PLAINLOAD, &Prefetch::plainLoadCommands},
      {Node::AWG_READY, &Prefetch::readyCommands},
  };

  const std::size_t position = filling.positionOf(node);
  filling.lastVisited = position;
  if (node.type == Node::BRANCH) {
    for (const NodePtr& body : node.branches) placeCommands(filling, body.get());
    return;
  }
  if (node.type == Node::LOOP) {
    placeCommands(filling, node.loop.get());
    return;
  }
  const auto filler =
      std::find_if(std::begin(kFillers), std::end(kFillers),
                   [&](const KindFiller& entry) { return entry.type == node.type; });
  if (filler == std::end(kFillers)) return;
  asmCommands->lineNr = filling.source.entries[position].line;
  filling.insertBefore(position, (this->*filler->make)(node));
}

AsmList Prefetch::readyCommands(const Node&) { return AsmList(asmCommands->st(R0, kReadyAddress)); }

AsmList Prefetch::syncTarvikCommands(const Node&) {
  if (config.deviceCount <= 1) return {};
  const AsmRegister a = freshRegister();
  const AsmRegister b = freshRegister();
  return asmCommands->syncTarvik(a, b, config.deviceIndex == 0);
}

AsmList Prefetch::syncMonderCommands(const Node&) {
  if (config.deviceCount < 2 || config.deviceType != static_cast<int>(AwgDeviceType::VANTOR)) {
    return {};
  }
  return AsmList(asmCommands->asmSyncMonder());
}

AsmList Prefetch::configurationWord(const PlayConfig& playConfig, int rate) {
  cwvfHistory.push_back(playConfig);
  const std::uint32_t word = playConfig.encodeCwvf(rate);
  if (word < kCwvfImmediateLimit) return AsmList(asmCommands->cwvf(static_cast<int>(word)));
  const AsmRegister reg = freshRegister();
  AsmList out = asmCommands->addi(reg, R0, Immediate(static_cast<std::int32_t>(word)));
  take(out, asmCommands->cwvfr(reg));
  return out;
}

AsmRegister Prefetch::shiftedIndex(AsmList& out, AsmRegister indexOffsetReg, int channels) {
  const AsmRegister reg = freshRegister();
  take(out, asmCommands->addi(reg, indexOffsetReg, Immediate(0)));
  for (int channel = 0; channel < channels; ++channel) take(out, asmCommands->ssl(reg));
  return reg;
}

std::uint32_t Prefetch::clampToCache(std::uint32_t size) const {
  if (!config.singleSlotCache) return std::min(size, kMaxImmediateBytes);
  const std::uint32_t lines =
      config.fifoPlayMode ? deviceConstants.maxLoadLinesFifo : deviceConstants.maxLoadLines;
  const std::uint32_t line = deviceConstants.cacheLineSize;
  std::uint32_t clamped = std::min({size, line * lines, kMaxImmediateBytes});
  if (config.fifoPlayMode && line != 0) clamped = (clamped + line - 1) / line * line;
  return clamped;
}

std::uint32_t Prefetch::paddedBytes(std::int64_t samples) const {
  if (samples <= 0) return 0;
  const std::int64_t granularity =
      std::max<std::uint32_t>(deviceConstants.playLengthGranularity, 1);
  const std::int64_t padded = std::max<std::int64_t>(
      (samples + granularity - 1) / granularity * granularity, deviceConstants.minPlayLength);
  return static_cast<std::uint32_t>((padded * deviceConstants.sampleBits + 7) / 8);
}

AsmList Prefetch::loadCommands(const Node& node) {
  AsmList out;
  if (!waveNameOf(node)) {
    // The root load carries the single configuration word of a program
    // whose plays all share one configuration.
    if (globalCwvfValid && firstPlay) {
      globalCwvfConfig = firstPlay->details().config;
      take(out, configurationWord(globalCwvfConfig, node.details().globalRate));
    }
    return out;
  }
  PrefetcherNodeState& state = nodeState[node];
  const Cache::Pointer::Ptr region = state.region;
  const WavePtr wave = waveOf(node);
  if (!region || region->size == 0 || !wave) return out;

  if (!isSet(state.waveAddressReg)) state.waveAddressReg = freshRegister();
  const AsmRegister waveReg = state.waveAddressReg;
  // A single-slot cache always loads to its start.
  const AsmRegister cacheReg = config.singleSlotCache ? R0 : state.cacheAddressReg;
  take(out, asmCommands->addi(waveReg, R0, address(wave->globalAddress)));
  if (!config.singleSlotCache && node.next) {
    take(out, asmCommands->addi(cacheReg, R0, address(region->start)));
  }

  const std::uint32_t half = region->size / 2;
  if (isSet(node.indexOffsetReg)) {
    if (region->splitCount > 1) take(out, asmCommands->wwvf());
    const AsmRegister offset = shiftedIndex(out, node.indexOffsetReg, wave->signal.channels);
    take(out, asmCommands->addr(waveReg, offset));
    if (region->size < static_cast<std::uint32_t>(minIndexedSize)) {
      take(out, asmCommands->wwvf());
      take(out, asmCommands->prf(waveReg, cacheReg, static_cast<int>(clampToCache(region->size))));
    } else {
      take(out, asmCommands->prf(waveReg, cacheReg, static_cast<int>(clampToCache(half))));
    }
  } else if (!config.singleSlotCache) {
    if (region->splitCount < 2 && region->size == cache->getSize()) {
      // A load of the whole cache goes in two halves.
      take(out, asmCommands->prf(waveReg, cacheReg, static_cast<int>(half)));
      const AsmRegister cacheHalf = freshRegister();
      const AsmRegister waveHalf = freshRegister();
      take(out, asmCommands->addi(cacheHalf, cacheReg, address(half)));
      take(out, asmCommands->addi(waveHalf, waveReg, address(half)));
      take(out, asmCommands->wprf());
      take(out, asmCommands->prf(waveHalf, cacheHalf, static_cast<int>(half)));
    } else if (region->splitCount < 2) {
      take(out, asmCommands->prf(waveReg, cacheReg, static_cast<int>(region->size)));
    } else {
      // The first half; the play streams the rest.
      take(out, asmCommands->prf(waveReg, cacheReg, static_cast<int>(half)));
    }
  } else if (state.preloaded) {
    take(out, asmCommands->prf(waveReg, R0, static_cast<int>(clampToCache(region->size))));
  }
  if (!config.singleSlotCache) take(out, asmCommands->wprf());
  return out;
}

AsmList Prefetch::plainLoadCommands(const Node& node) {
  AsmList out;
  const WavePtr wave = waveNameOf(node) ? waveOf(node) : nullptr;
  if (!wave) return out;
  PrefetcherNodeState& state = nodeState[node];
  if (!isSet(state.waveAddressReg)) state.waveAddressReg = freshRegister();
  take(out, asmCommands->addi(state.waveAddressReg, R0, address(wave->globalAddress)));

  std::uint64_t bytes = wave->getSizePerDevice64();
  if (isSet(node.indexOffsetReg)) {
    bytes = std::uint64_t(std::max(node.details().length, 0)) * wave->signal.channels * 2;
    const AsmRegister offset = shiftedIndex(out, node.indexOffsetReg, wave->signal.channels);
    take(out, asmCommands->addr(state.waveAddressReg, offset));
  }
  const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
  take(out, asmCommands->prf(state.waveAddressReg, R0, static_cast<int>(clampToCache(size))));
  return out;
}

// --- Plays and table entries ---

AsmList Prefetch::wvfImpl(AsmRegister reg, std::uint32_t size, bool now) {
  const auto play = [&](AsmRegister lengthReg, int bytes) {
    return now ? asmCommands->wvfi(reg, lengthReg, bytes) : asmCommands->wvf(reg, lengthReg, bytes);
  };
  if (size <= kMaxImmediateBytes) return AsmList(play(R0, static_cast<int>(size)));
  const AsmRegister lengthReg = freshRegister();
  AsmList out = asmCommands->addi(lengthReg, R0, Immediate(static_cast<std::int32_t>(size)));
  take(out, play(lengthReg, 0));
  return out;
}

AsmList Prefetch::wvfRegImpl(AsmRegister reg, AsmRegister lengthReg, bool now) {
  const AsmRegister bytes = freshRegister();
  AsmList out = asmCommands->addi(bytes, lengthReg, Immediate(0));
  take(out, asmCommands->ssl(bytes));
  take(out, now ? asmCommands->wvfi(reg, bytes, 0) : asmCommands->wvf(reg, bytes, 0));
  return out;
}

AsmList Prefetch::wvfs(int dummyType, AsmRegister reg, std::uint32_t n) {
  const auto type = static_cast<Assembler::PlayDummyType>(dummyType);
  const bool given = isSet(reg);
  if (!given) reg = R0;
  if (n <= kMaxImmediateBytes) return AsmList(asmCommands->wvfs(type, reg, static_cast<int>(n)));

  const AsmRegister length = freshRegister();
  AsmList out =
      asmCommands->addi(length, reg, Immediate(static_cast<std::int32_t>(n - kMaxImmediateBytes)));
  if (!given && config.deviceCount >= 2 && out.entries.size() == 1 &&
      paddedBytes(n) > kMaxImmediateBytes) {
    take(out, asmCommands->addiu(length, length, Immediate(0)));
  }
  take(out, asmCommands->wvfs(type, length, static_cast<int>(kMaxImmediateBytes)));
  return out;
}

Prefetch::PlayWindow Prefetch::playWindow(const Node& node, const WaveformIR& wave, AsmList& out) {
  const PrefetcherNodeState& state = nodeState.at(node);
  const NodePtr load = liveLoadOf(node);
  const Cache::Pointer::Ptr region = nodeState.at(load).region;
  const int channels = wave.signal.channels;
  const std::uint32_t windowBytes = static_cast<std::uint32_t>(std::max(node.details().length, 0)) *
                                    static_cast<std::uint32_t>(channels);

  PlayWindow window;
  window.reg = config.singleSlotCache ? state.waveAddressReg : state.cacheAddressReg;
  if (!isSet(node.indexOffsetReg)) {
    const int parts = config.singleSlotCache ? 1 : std::max(state.parts, 1);
    window.bytes =
        static_cast<std::uint32_t>(wave.getSizePerDevice()) / static_cast<std::uint32_t>(parts);
  } else if (allLoadsAtStart) {
    const AsmRegister offset = shiftedIndex(out, node.indexOffsetReg, channels);
    take(out, asmCommands->addr(offset, window.reg));
    window.reg = offset;
    window.bytes = windowBytes * 2;
  } else {
    window.reg = state.cacheAddressReg;
    const bool small = region->size < static_cast<std::uint32_t>(minIndexedSize);
    window.bytes = small ? windowBytes * 2 : windowBytes;
    window.streamsSecondHalf = !small;
  }
  return window;
}

AsmList Prefetch::playCommands(const Node& node) {
  AsmList out;
  const NodePtr load = liveLoadOf(node);
  const Cache::Pointer::Ptr region = load ? nodeState.at(load).region : nullptr;
  const PlayConfig& playConfig = node.details().config;
  if (!region && !playConfig.dummy) return out;
  if (!globalCwvfValid && needsNewCwvf(node)) {
    take(out, configurationWord(playConfig, node.details().globalRate));
  }

  const bool now = playConfig.now;
  if (!region || region->size == 0) {
    if (!playConfig.dummy) return out;
    const bool defaultRate =
        playConfig.rate == 0 || (playConfig.rate == -1 && node.details().globalRate < 1);
    if (defaultRate && deviceConstants.emptyPlaySkipsCwvf) {
      take(out, wvfs(playConfig.hold ? 1 : 0, node.details().lengthReg,
                     paddedBytes(node.details().length) / 2));
    } else if (isSet(node.details().lengthReg)) {
      take(out, wvfRegImpl(R0, node.details().lengthReg, now));
    } else {
      take(out, wvfImpl(R0, paddedBytes(node.details().length), now));
    }
    return out;
  }

  if (!config.singleSlotCache && region->splitCount >= 2) {
    take(out, splitPlay(node));
    return out;
  }

  const WavePtr wave = waveOf(node);
  if (!wave) return out;
  const PlayWindow window = playWindow(node, *wave, out);
  if (config.deviceType == static_cast<int>(AwgDeviceType::VANTOR) ||
      window.bytes != deviceConstants.cacheSize) {
    take(out, wvfImpl(window.reg, window.bytes, now));
  } else {
    // A play of the whole cache goes in two halves.
    const std::uint32_t half = window.bytes / 2;
    take(out, wvfImpl(window.reg, half, now));
    const AsmRegister second = freshRegister();
    take(out, asmCommands->addi(second, window.reg, Immediate(static_cast<std::int32_t>(half))));
    take(out, wvfImpl(second, half, now));
  }

  if (window.streamsSecondHalf) {
    // The second half of the indexed window is fetched and played after the first.
    const std::int32_t bytes = static_cast<std::int32_t>(window.bytes);
    const AsmRegister source = freshRegister();
    const AsmRegister target = freshRegister();
    take(out, asmCommands->addi(source, nodeState.at(load).waveAddressReg, Immediate(bytes)));
    take(out, asmCommands->addi(target, nodeState.at(node).cacheAddressReg, Immediate(bytes)));
    take(out, asmCommands->prf(source, target, bytes));
    take(out, asmCommands->wprf());
    take(out, wvfImpl(target, window.bytes, now));
  }
  return out;
}

AsmList Prefetch::splitPlay(const Node& node) {
  AsmList out;
  const WavePtr wave = waveOf(node);
  if (!wave) return out;
  const NodePtr load = liveLoadOf(node);
  const PrefetcherNodeState& loadState = nodeState.at(load);
  const PrefetcherNodeState& state = nodeState.at(node);
  const Cache::Pointer& region = *loadState.region;
  const bool now = node.details().config.now;
  const std::uint32_t half = region.size / 2;

  const std::uint32_t bytes = node.details().length == 0
                                  ? static_cast<std::uint32_t>(wave->getSizePerDevice())
                                  : static_cast<std::uint32_t>(std::max(node.details().length, 0)) *
                                        wave->signal.channels * 2;
  // The streamed head and the remainder played after the loop. A load merged
  // from a longer play may stream more than this play needs: the play then
  // streams its own bytes in whole halves.
  std::uint32_t head = bytes;
  std::uint32_t rest = 0;
  const auto splitCount = static_cast<std::uint32_t>(std::max(region.splitCount, 1));
  if (bytes < splitCount * region.size / 2) {
    const std::uint32_t streamed = (splitCount - 1) * region.size / 2;
    if (bytes > streamed) {
      head = streamed;
      rest = bytes - streamed;
    }
  }

  const AsmRegister end = freshRegister();
  take(out, asmCommands->addi(end, R0, address(head + wave->globalAddress)));
  if (isSet(node.indexOffsetReg)) {
    const AsmRegister offset = shiftedIndex(out, node.indexOffsetReg, wave->signal.channels);
    take(out, asmCommands->addr(end, offset));
  }
  AsmRegister cacheReg = R0;
  if (!config.singleSlotCache) {
    cacheReg = freshRegister();
    take(out, asmCommands->addi(cacheReg, state.cacheAddressReg, Immediate(0)));
  }
  const AsmRegister source = freshRegister();
  take(out, asmCommands->addi(source, loadState.waveAddressReg, Immediate(0)));

  const std::string playLabel = Resources::newLabel("play");
  const std::string lastLabel = Resources::newLabel("last");
  const std::string doneLabel = Resources::newLabel("done");
  const AsmRegister playReg = config.singleSlotCache ? source : cacheReg;

  insertPlay(out, now, playLabel, playReg, half, region.splitMask);
  take(out, asmCommands->addi(source, source, address(half)));
  const AsmRegister remaining = freshRegister();
  take(out, asmCommands->addi(remaining, source, Immediate(1)));
  take(out, asmCommands->subr(remaining, end));
  if (rest == 0) take(out, asmCommands->brgz(remaining, doneLabel, false));
  if (!config.singleSlotCache) {
    take(out, asmCommands->prf(source, cacheReg, static_cast<int>(half)));
    take(out, asmCommands->wprf());
  }
  if (rest != 0) take(out, asmCommands->brgz(remaining, lastLabel, false));
  take(out, asmCommands->brz(R0, playLabel, false));
  if (rest != 0) insertPlay(out, now, lastLabel, playReg, rest, region.splitMask);
  take(out, asmCommands->asmLabel(doneLabel));
  return out;
}

void Prefetch::insertPlay(AsmList& list, bool now, const std::string& label, AsmRegister reg,
                          std::uint32_t size, std::uint32_t mask) {
  take(list, asmCommands->asmLabel(label));
  take(list, wvfImpl(reg, size, now));
  // Switches the register between the starts of the two halves.
  if (!config.singleSlotCache) take(list, asmCommands->xnori(reg, reg, address(mask)));
}

AsmList Prefetch::tableCommands(const Node& node) {
  AsmList out;
  const NodePtr load = liveLoadOf(node);
  const Cache::Pointer::Ptr region = load ? nodeState.at(load).region : nullptr;
  if (!region) return out;

  cwvfHistory.push_back(node.details().config);
  const AsmRegister entry = freshRegister();
  const AsmRegister value = freshRegister();
  take(out, asmCommands->addi(
                value, R0, address(node.details().config.encodeCwvf(node.details().globalRate))));
  take(out, asmCommands->smap(entry, value, node.details().tableIndex + kTableConfigOffset));
  if (region->size == 0) return out;

  const WavePtr wave = waveOf(node);
  if (!wave) return out;
  const PlayWindow window = playWindow(node, *wave, out);
  take(out, asmCommands->smap(entry, window.reg, node.details().tableIndex));
  take(out, asmCommands->addi(value, R0, Immediate(static_cast<std::int32_t>(window.bytes))));
  take(out, asmCommands->smap(entry, value, node.details().tableIndex + kTableSizeOffset));
  return out;
}

// --- Whether a play needs a configuration word ---

bool Prefetch::needsNewCwvf(const Node& start) const {
  // The first node of a loop body asks for its loop in turn.
  for (const Node* play = &start;;) {
    if (isEmptyPlay(*play, play->details().globalRate)) return false;
    const PlayConfig& own = play->details().currentCwvf;
    const auto differs = [&](const Node* node) {
      return !node || node->details().currentCwvf != own;
    };

    // Back through the enclosing nodes up to the previous play: a loop that
    // was passed without entering it may have changed the configuration.
    const Node* previous = play;
    bool loopPassed = false;
    for (const Node* current = linked(play->parent); current;
         previous = current, current = linked(current->parent)) {
      if (current->type == Node::LOOP) {
        if (differs(current)) return true;
        if (current->loop.get() != previous) {
          const bool before = loopPassed;
          loopPassed = true;
          if (current->loopBodyRunsAtLeastOnce) {
            if (before && differs(current)) return true;
            break;
          }
        }
      } else if (current->type == Node::PLAY) {
        if (loopPassed && differs(current)) return true;
        break;
      }
    }

    const Node* parent = linked(play->parent);
    if (!parent) return true;
    if (parent->next.get() == play) return differs(parent);
    if (parent->loop.get() == play) {
      if (differs(parent)) return true;
      const Node* grand = linked(parent->parent);
      if (grand && grand->next.get() == parent) return differs(grand);
      play = parent;
      continue;
    }
    const bool inBranch = std::any_of(parent->branches.begin(), parent->branches.end(),
                                      [&](const NodePtr& body) { return body.get() == play; });
    if (!inBranch) return true;
    const Node* grand = linked(parent->parent);
    if (grand && grand->next.get() == parent) return differs(grand);
    // Up to the first node that follows its parent or opens a loop body.
    const Node* node = parent;
    for (const Node* above = linked(node->parent); above;
         node = above, above = linked(node->parent)) {
      if (above->next.get() == node) return differs(above);
      if (above->loop.get() == node) {
        if (differs(above)) return true;
        return differs(linked(above->parent));
      }
    }
    return true;
  }
}

}  // namespace vexil
