#pragma once
// The waveform-load planner of one compilation. It works on the play/load
// tree the evaluator built: gives every play its load node, records which
// waveforms each device uses, decides which plays stream in parts, moves and
// merges the loads and gives them wave-cache regions, works out the play
// configuration in force at every node, and finally replaces the placeholder
// entries of the instruction list by the load and play instructions.
//
// The evaluator drives it: preparePlays, getUsedWavesForDevice, (FIFO play
// mode) determineFixedWaves, placeLoads, fillInPlaceholders, then
// getUsedChannels and getUsedFourChannelMode.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/Cache.hpp"
#include "codegen/Node.hpp"
#include "codegen/NodeStack.hpp"
#include "codegen/NodeStateMap.hpp"
#include "codegen/PlayConfig.hpp"
#include "foundation/AsmRegister.hpp"
#include "foundation/CancelCallback.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

struct AWGCompilerConfig;
struct DeviceConstants;
class AsmCommands;
class WavetableIR;
class WaveformIR;

class Prefetch {
 public:
  using NodePtr = std::shared_ptr<Node>;
  using WavePtr = std::shared_ptr<WaveformIR>;
  using WarningCallback = std::function<void(const std::string&)>;

  // A load with a run-time index offset below this many bytes is fetched
  // whole before its play; larger ones fetch half and stream the rest.
  static constexpr int minIndexedSize = 4096;

  // What the planner records per node.
  struct PrefetcherNodeState {
    // Waveform-memory address of a load (and of its plays in single-slot mode).
    AsmRegister waveAddressReg;
    // Cache address of a load outside single-slot mode; its plays share it.
    AsmRegister cacheAddressReg;
    // For a play: the state its load's region takes when it plays.
    int afterPlayState = Cache::FREE;
    int branchCount = 1;
    // Times a load was moved into a loop body from behind the loop.
    int loopMoves = 0;
    // Parts a streamed play and its load are divided into.
    int parts = 1;
    int freeMemory = 0;
    // Beside the ints, where the region's alignment would leave padding: a
    // long program has a state for every one of its hundred thousand nodes.
    bool preloaded = false;
    Cache::Pointer::Ptr region;
  };

  Prefetch(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants,
           std::shared_ptr<AsmCommands> asmCommands, NodePtr root,
           std::shared_ptr<WavetableIR> wavetable, WarningCallback warningCallback,
           std::weak_ptr<CancelCallback> cancelCallback);
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  // --- The stages, in the order the evaluator calls them ---

  // Links a load to every play, removes empty branches, copies index
  // settings into loops, counts branches and sizes streamed plays.
  void preparePlays();
  // FIFO play mode: marks the waveforms that stay resident in the cache.
  void determineFixedWaves();
  // Moves, merges and allocates the loads and works out the play
  // configuration of every node. QXAWGCompilerException on failure.
  void placeLoads();
  // A copy of `list` with the instructions of every node inserted before its
  // placeholder. Every failure is a QXAWGCompilerException with its cause.
  AsmList fillInPlaceholders(const AsmList& list);
  // The same made from `list` itself, whose entries move into the result;
  // `list` is left as it was when placing the instructions fails.
  AsmList fillInPlaceholders(AsmList&& list);
  // The channels that some configuration word leaves unsuppressed.
  std::int32_t getUsedChannels() const;
  bool getUsedFourChannelMode() const;

  // The waveforms `device` plays, in first-use order; std::out_of_range for a
  // device outside the group.
  std::vector<WavePtr> getUsedWavesForDevice(std::size_t device) const;
  // What the loads below `node` occupy less what its plays release.
  int getUsedCache(const NodePtr& node);
  std::uint32_t getMemoryHighWatermark() const;
  std::uint32_t getRequiredMemory() const;

  // Makes every node below `node` (successors, loop bodies, branch bodies)
  // name the node that links to it as its parent; nothing for an empty node.
  // For a tree whose back links were lost or never set.
  static void backwardTree(const NodePtr& node);

  // The planned tree, one line per node; an empty node means the root.
  void print(const NodePtr& node, int indent);
  void print(std::ostream& out, const NodePtr& node, int indent);

  // --- What the planning decided, for the filling and for inspection ---

  const PrefetcherNodeState& stateOf(const NodePtr& node) const { return nodeState.at(node); }
  bool isGlobalCwvfValid() const { return globalCwvfValid; }
  const PlayConfig& getGlobalCwvfConfig() const { return globalCwvfConfig; }
  NodePtr getFirstPlay() const { return firstPlay; }
  bool areAllLoadsAtStart() const { return allLoadsAtStart; }
  int getMaxBranches() const { return maxBranches; }

 private:
  // Waveform names a device uses, in order of first use.
  struct UsedWaves {
    std::map<std::string, std::uint64_t> index;
    std::vector<std::string> inOrder;
  };

  // --- Tree preparation ---
  void prepareTree(const NodePtr& root);
  void handleLock(const NodePtr& lock);
  void countBranches(Node* root);
  void definePlaySize(Node* root);
  void collectUsedWaves(const NodePtr& node);
  void markHasLoad(const NodePtr& node);
  void linkLoad(const NodePtr& play);
  NodePtr createLoad(const NodePtr& play);
  void assignLoad(const NodePtr& play, const NodePtr& load, bool singleSlot);
  // Moves the plays of load `from` to load `to` and takes `from` out of the
  // tree; false when `from` stays (nothing to merge, or `to` is a reload
  // copy, which serves no plays of its own).
  bool mergeLoads(const NodePtr& from, const NodePtr& to);
  // Appends `play` to the plays `load` serves.
  void appendPlay(const NodePtr& load, const std::weak_ptr<Node>& play);
  // Whether `load` lists `play` among the plays it serves.
  bool listsPlay(const NodePtr& load, const Node* play);
  NodePtr findLockedPlay(const NodePtr& start, const std::string& waveName) const;
  // A node the preparation is to visit, and where it stands: its chain (an
  // index into walkChains) and how many loop nodes come before it there.
  struct Visit {
    NodePtr node;
    std::size_t chain = 0;
    int loopsBefore = 0;
  };
  // Opens the chain that starts at `head`, held by the visited node `holder`
  // (none for the root's chain); its index.
  std::size_t openChain(const NodePtr& head, const Visit* holder);
  // Takes the empty bodies out of a branch; false when it has none left.
  bool dropEmptyBodies(Node& branch);
  void expandSetVar(const Visit& setVar);
  void indexChains();
  // A copy of the index-offset assignment `setVar` for the loop `loop`, put
  // in front of its body when `intoBody`.
  void copySetVar(const Node& setVar, const NodePtr& loop, bool intoBody);
  // The walk up the parent links, for a node the chain index does not know.
  void expandSetVarByWalk(const NodePtr& setVar);

  // --- Load placement ---
  NodePtr moveLoadsToFront(const NodePtr& root);
  void addReadyNode(const NodePtr& after);
  void optimize(const NodePtr& root);
  void optimizeLoad(const NodePtr& load, NodeStack& stack);
  void optimizeSync(Node* root);
  void allocate(Node* start, const std::shared_ptr<Cache>& cache);
  void allocateLoad(const NodePtr& load, Cache& cache);
  bool sameLoads(const NodePtr& a, const NodePtr& b);
  NodePtr nodeByCachePointer(const Cache::Pointer::Ptr& region) const;

  // --- Play configuration ---
  void optimizeCwvf(Node* start);
  void globalCwvf(Node& play);
  bool isEmptyPlay(const Node& node, int globalRate) const;
  bool needsNewCwvf(const Node& play) const;

  // --- Placeholder filling ---
  struct Filling;
  // Makes the instructions of every node; `filling` puts them in place.
  void placeAll(Filling& filling);
  void placeCommands(Filling& filling, const Node* start);
  void placeSingleCommand(Filling& filling, const Node& node);
  AsmList loadCommands(const Node& node);
  AsmList plainLoadCommands(const Node& node);
  AsmList playCommands(const Node& node);
  AsmList tableCommands(const Node& node);
  AsmList syncTarvikCommands(const Node& node);
  AsmList syncMonderCommands(const Node& node);
  AsmList readyCommands(const Node& node);
  // The cwvf (or cwvfr) of `config` packed with `rate`; recorded as used.
  AsmList configurationWord(const PlayConfig& config, int rate);
  // The play register and byte count of a loaded play or table entry; an
  // indexed window adds its address computation to `out`.
  struct PlayWindow {
    AsmRegister reg;
    std::uint32_t bytes = 0;
    bool streamsSecondHalf = false;
  };
  PlayWindow playWindow(const Node& node, const WaveformIR& wave, AsmList& out);
  // A fresh register holding the index offset shifted once per channel.
  AsmRegister shiftedIndex(AsmList& out, AsmRegister indexOffsetReg, int channels);
  AsmList splitPlay(const Node& node);
  void insertPlay(AsmList& list, bool now, const std::string& label, AsmRegister reg,
                  std::uint32_t size, std::uint32_t mask);
  AsmList wvfImpl(AsmRegister reg, std::uint32_t size, bool now);
  AsmList wvfRegImpl(AsmRegister reg, AsmRegister lengthReg, bool now);
  AsmList wvfs(int dummyType, AsmRegister reg, std::uint32_t n);
  std::uint32_t clampToCache(std::uint32_t size) const;
  // Bytes of a play of `samples` samples per channel of one channel.
  std::uint32_t paddedBytes(std::int64_t samples) const;

  // A virtual register of the compilation that nobody else uses.
  static AsmRegister freshRegister();

  // Whether the prepared tree may hold a node of one of the kinds in `mask`.
  bool mayHold(int mask) const { return (treeKinds & mask) != 0; }

  // --- Lookups ---
  std::optional<std::string> waveNameOf(const Node& node) const;
  WavePtr waveOf(const Node& node) const;
  int configuredDevice() const;
  NodePtr liveLoadOf(const Node& node) const { return node.details().loadNode.lock(); }

  const AWGCompilerConfig& config;
  const DeviceConstants& deviceConstants;
  // Numbers the nodes for every record map below.
  NodeNumbering numbering;
  NodeStateMap<PrefetcherNodeState> nodeState{numbering};
  // The plays each load lists, for membership tests in constant time: one
  // load may serve every play of a long unrolled loop. Built on first use
  // from the load's list, then kept in step by appendPlay.
  struct PlayIndex {
    bool built = false;
    std::unordered_set<const Node*> plays;
  };
  NodeStateMap<PlayIndex> playIndex{numbering};
  // Where a node stood when the chains were first indexed: its chain, and how
  // many loop nodes come before it in the chain; for each chain, the node
  // whose body holds it and whether it is that node's loop body. Planning
  // inserts and removes only loads, setvar copies and empty branches, none of
  // which changes these, so the index built once serves every index-offset
  // assignment.
  struct ChainPosition {
    bool indexed = false;
    std::size_t chain = 0;
    int loopsBefore = 0;
  };
  struct Chain {
    std::weak_ptr<Node> container;
    bool inLoopBody = false;
    // The chain that holds the container, and the loop nodes before the
    // container there (for the chains of the preparation's walk).
    std::size_t outer = 0;
    int loopsBeforeContainer = 0;
  };
  NodeStateMap<ChainPosition> chainPositions{numbering};
  OwnedVector<Chain> chains;
  // The chains as the preparation's walk meets them. Where every chain's
  // first node names the node whose body holds it as its parent, they tell
  // what the index would, and no index is needed.
  OwnedVector<Chain> walkChains;
  bool walkChainsMatchParents = true;
  bool chainsIndexed = false;
  Cache::LockTable lockedWaves;
  // What the tree may hold once prepared, so that a stage which acts only on
  // nodes it cannot hold is left out. The preparation's walk meets every
  // node, and the planner adds no node of a kind asked for here; until the
  // walk has ended (or when some node holds links its kind does not use,
  // which the walk would not follow) anything may be there.
  int treeKinds = ~0;
  bool mayHoldNamedLoads = true;
  // Whether the planner has made a load node itself.
  bool madeLoads = false;
  NodePtr root;
  // Changes the placement optimiser may still make (see optimize).
  std::size_t movesLeft = 0;
  static constexpr std::size_t kMovesPerNode = 16;
  static constexpr std::size_t kMovesSpare = 1024;
  std::shared_ptr<AsmCommands> asmCommands;
  std::shared_ptr<Cache> cache;
  std::vector<UsedWaves> usedWaves;
  int maxBranches = 1;
  bool allLoadsAtStart = false;
  PlayConfig globalCwvfConfig;
  std::vector<PlayConfig> cwvfHistory;
  NodePtr firstPlay;
  bool globalCwvfValid = false;
  std::shared_ptr<WavetableIR> wavetable;
  WarningCallback warningCallback;
  std::weak_ptr<CancelCallback> cancelCallback;
};

}  // namespace vexil
