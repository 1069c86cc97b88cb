#pragma once
// One node of the play/load tree. Every placeholder entry of the instruction
// list carries a node; linked together the nodes follow the program's control
// flow (sequences, branch alternatives, loop bodies) so that the load planner
// can place waveform loads and the placeholder filling can emit the plays.
//
// Forward links (next, branches, loop) own; back links (parent, play,
// loadNode) are weak. A chain of `next` links can be very long (unrolled
// loops), so nothing here walks or destroys it by recursion.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/PlayConfig.hpp"
#include "codegen/WaveNames.hpp"
#include "foundation/AsmRegister.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

class Node : public std::enable_shared_from_this<Node> {
 public:
  // Bit values, so that a set of kinds can be written as a mask.
  enum NodeType : std::int32_t {
    LOAD = 1,
    PLAY = 2,
    BRANCH = 4,
    LOOP = 8,
    SETVAR = 16,
    RATE = 32,
    LOCK = 64,
    UNLOCK = 128,
    SYNC_TARVIK = 256,
    TABLE = 512,
    DUMMYPLAY = 2048,
    SETPRECOMP = 4096,
    SYNC_MONDER = 8192,
    PLAINLOAD = 16384,
    AWG_READY = 32768,
  };

  // A fresh node numbered from the per-thread counter, with `deviceCount`
  // empty waveform names and every other field at its initial value.
  Node(NodeType type, int asmId, int deviceCount);
  // Every field given (reading a node back); the counter is left alone.
  Node(int nodeId, int asmId, std::vector<std::optional<std::string>> wavesPerDev, int deviceIndex,
       NodeType type, const PlayConfig& config, const PlayConfig& currentCwvf,
       AsmRegister indexOffsetReg, int length, AsmRegister lengthReg, int tableIndex,
       std::shared_ptr<Node> next, std::vector<std::shared_ptr<Node>> branches,
       std::shared_ptr<Node> loop, std::weak_ptr<Node> parent, int globalRate,
       std::uint32_t defaultPrecompFlags, bool loopBodyRunsAtLeastOnce, bool branchMaySkipAllBodies,
       int trig);
  // Tears the owned subtree down iteratively.
  ~Node();

  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // "Node (asm id <asmId>, type <name>)".
  std::string toString() const;
  // The name of a kind in listings and JSON; "unknown" for a value without one.
  static std::string typeName(NodeType type);
  // The kind of a name; std::out_of_range for "unknown" and any other text.
  static NodeType str2type(const std::string& name);
  bool isType(int typeMask) const { return (type & typeMask) != 0; }
  // The waveform name the node holds for `device`; none when the device lies outside the
  // name list (negative included) or its entry holds no name.
  std::optional<std::string> waveNameFor(int device) const;
  // The node's own waveform name: the one for its `deviceIndex`.
  std::optional<std::string> waveName() const { return waveNameFor(deviceIndex); }

  // Makes p refer to `replacement` where it referred to `old` (a branch
  // element is erased when `replacement` is empty) and makes p the parent of
  // `replacement`.
  static void updateParent(std::shared_ptr<Node> p, std::shared_ptr<Node> old,
                           std::shared_ptr<Node> replacement);
  // Puts `node` directly in front of this node, in this node's place.
  void insertBefore(const std::shared_ptr<Node>& node);
  // Takes the node out of the tree; its successor takes its place.
  static void remove(std::shared_ptr<Node> node);
  // Exchanges `first` with its successor `second`; throws
  // QXAWGCompilerException when they are not neighbours.
  static void swap(std::shared_ptr<Node> first, std::shared_ptr<Node> second);
  // The last node of the `next` chain that starts at `node`.
  static std::shared_ptr<Node> last(std::shared_ptr<Node> node);
  static Node* last(Node* node);
  // A copy of the play description under a new node number, without links or settings.
  std::shared_ptr<Node> clone() const;

  // Entry id -> line number of the entry in the text form of its list.
  using IndexMap = std::unordered_map<int, int>;
  // Node id -> node, while a list is read back.
  using NodeTable = std::unordered_map<int, std::shared_ptr<Node>>;
  // The JSON object of the text form; links are written as node ids and
  // `asmId` as the line number of its entry (std::out_of_range when the entry
  // has no line).
  boost::json::object toJson(const IndexMap& indexMap) const;
  // Every field but the links; the node-id counter is left alone. Throws the
  // JSON library's error for a missing key or a value of the wrong kind.
  static std::shared_ptr<Node> fromJson(const boost::json::value& json);
  // Sets the links from the ids of the node's JSON object; an id of no known
  // node leaves the link empty (and says so on standard output).
  void installPointers(const NodeTable& nodeTable, const boost::json::value& json);

  static void resetIdCounter() { idCounter_ = 0; }

  static inline thread_local int idCounter_ = 0;

  // What every walk over the tree reads comes first, so that a visit touches
  // as few cache lines as possible: a long program has more nodes than the
  // cache holds, and the planner walks them many times.
  NodeType type;
  // The load planner's bookkeeping, not part of the node's value: the
  // number of the node's records and the numbering that gave it (see
  // NodeNumbering). A node is born without one.
  mutable std::uint32_t recordNumber = 0;
  mutable std::uint64_t recordNumbering = 0;
  std::shared_ptr<Node> next;
  std::shared_ptr<Node> loop;
  std::vector<std::shared_ptr<Node>> branches;
  std::weak_ptr<Node> parent;

  int nodeId;
  int asmId;
  WaveNames wavesPerDev;
  int deviceIndex = -1;
  AsmRegister indexOffsetReg;
  bool loopBodyRunsAtLeastOnce = false;
  bool branchMaySkipAllBodies = false;

  // The fields of nodes that play, load or set the play state. Most nodes
  // of a long program write variables, branch or loop and never use them,
  // so they live in a record of their own, made when one is first written
  // through `editDetails()`; reading through `details()` never makes one.
  struct Details {
    std::weak_ptr<Node> loadNode;
    PlayConfig config;
    PlayConfig currentCwvf;
    int length = 0;
    AsmRegister lengthReg;
    int tableIndex = -1;
    std::vector<std::weak_ptr<Node>> play;
    int globalRate = -1;
    std::uint32_t defaultPrecompFlags = 0;
    int trig = 0;
  };
  Details& editDetails() {
    if (!details_) details_ = std::make_unique<Details>();
    return *details_;
  }
  const Details& details() const { return details_ ? *details_ : noDetails(); }
  // Writes one field of the details. Passes that carry a state through the
  // whole tree write it into every node; a node without details whose field
  // would only get the value it reads already keeps having none.
  template <typename T>
  void setDetail(T Details::*field, const T& value) {
    if (!details_ && noDetails().*field == value) return;
    editDetails().*field = value;
  }

 private:
  static const Details& noDetails();

  std::unique_ptr<Details> details_;
};

// A node from the running compilation's arena: a long program makes them by
// the ten thousand, and from the C allocator they faulted in anew each call.
template <typename... Args>
std::shared_ptr<Node> makeNode(Args&&... args) {
  return std::allocate_shared<Node>(OwnedBlockAllocator<Node>(), std::forward<Args>(args)...);
}

}  // namespace vexil
