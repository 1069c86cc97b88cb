#pragma once
// The node map of a sequencer target: which instrument node paths a program may write, how
// each node is addressed, how a value for it is encoded, and whether the sequencer can write
// it itself (fast address).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/fwd.hpp>

#include "device/AwgDeviceType.hpp"

namespace vexil {

// How a value written to a node is encoded; held as a plain integer in `NodeMapItem::type`.
namespace NodeValueType {
enum : std::int32_t {
  Integer = 0,    // 32-bit integer, one word
  Long = 1,       // 64-bit integer, two words, low first
  Float = 2,      // IEEE single precision, one word
  Double = 3,     // IEEE double precision, two words, low first
  Frequency = 4,  // 64-bit frequency word (`NodeMap::toFrequency`), two words, low first
  Phase = 5,      // 32-bit phase word (`NodeMap::toPhase`), one word
};
}  // namespace NodeValueType

// Address data of one node: a polymorphic value, copied through `clone`.
class NodeMapData {
 public:
  virtual ~NodeMapData() = default;
  virtual std::size_t hash() const = 0;
  virtual std::unique_ptr<NodeMapData> clone() const = 0;
  // Adds the address keys of this kind to `target`.
  virtual void getJson(boost::json::object& target) const = 0;
  // Only called with `other` of the same dynamic type.
  virtual bool compareEq(const NodeMapData& other) const = 0;

 protected:
  NodeMapData() = default;
  NodeMapData(const NodeMapData&) = default;
  NodeMapData& operator=(const NodeMapData&) = default;
};

// A symbolic address, resolved outside the compiler from the image's node list.
class VirtAddrNodeMapData : public NodeMapData {
 public:
  VirtAddrNodeMapData(std::string name, std::vector<std::int32_t> index)
      : name(std::move(name)), index(std::move(index)) {}

  std::size_t hash() const override;
  std::unique_ptr<NodeMapData> clone() const override;
  void getJson(boost::json::object& target) const override;
  bool compareEq(const NodeMapData& other) const override;

  std::string name;                 // register name, e.g. "OSCFREQ"
  std::vector<std::int32_t> index;  // instance numbers, outermost first; may be empty
};

// A numeric register address.
class DirectAddrNodeMapData : public NodeMapData {
 public:
  explicit DirectAddrNodeMapData(std::uint32_t directAddress) : directAddress(directAddress) {}

  std::size_t hash() const override;
  std::unique_ptr<NodeMapData> clone() const override;
  void getJson(boost::json::object& target) const override;
  bool compareEq(const NodeMapData& other) const override;

  std::uint32_t directAddress;  // byte address of the node's first 32-bit word
};

// One row of a node map.
class NodeMapItem {
 public:
  NodeMapItem() = default;
  NodeMapItem(std::unique_ptr<NodeMapData> data, std::int32_t type,
              std::optional<std::uint32_t> fastAddr = std::nullopt)
      : data(std::move(data)), type(type), fastAddr(fastAddr) {}
  NodeMapItem(const NodeMapItem& other);
  NodeMapItem(NodeMapItem&& other) noexcept = default;
  NodeMapItem& operator=(const NodeMapItem& other);
  NodeMapItem& operator=(NodeMapItem&& other) noexcept = default;
  ~NodeMapItem() = default;

  // The fast address, 0 when there is none (test `fastAddr` to tell the two apart).
  std::uint32_t fastAddress() const { return fastAddr.value_or(0); }
  // 32-bit data words of the node's value: 2 for Long, Double and Frequency, else 1.
  std::uint32_t size() const;

  // Same type, same fast address (presence and value) and equal address data.
  bool operator==(const NodeMapItem& other) const;
  bool operator!=(const NodeMapItem& other) const { return !(*this == other); }

  // {"name", "index", "size"} or {"directAddress", "size"}, in that key order.
  boost::json::object toJson() const;
  // The same object serialised, e.g. {"name":"OSCFREQ","index":[3],"size":2}.
  std::string toJsonText() const;

  std::unique_ptr<NodeMapData> data;  // never empty in a row of a map
  std::int32_t type = NodeValueType::Integer;
  std::optional<std::uint32_t> fastAddr;
};

class NodeMap {
 public:
  using Rows = std::map<std::string, NodeMapItem>;

  // A copy of the row of exactly this path (no leading "/", case-sensitive), or nothing.
  std::optional<NodeMapItem> retrieve(const std::string& path) const;

  // Enters a row while the map is built; a row of the same path is replaced.
  void enter(const std::string& path, NodeMapItem item);

  std::size_t size() const { return rows_.size(); }
  const Rows& rows() const { return rows_; }

  // frequency * 2^48 / sampleClock truncated toward zero. Throws QXOutOfRangeException for a
  // clock that is not finite and positive, a frequency that is not finite, or a word that
  // does not fit into 64 bits.
  static std::int64_t toFrequency(double frequency, double sampleClock);
  // The 23-bit two's complement phase word of an angle in degrees (2^23 steps a turn),
  // sign-extended, from -4194304 to +4194304. Throws QXOutOfRangeException for an angle that
  // is not finite or too large to scale into 32 bits (beyond about 92160 degrees).
  static std::uint32_t toPhase(float degrees);
  // Keeps 0x400000 (+180 degrees) as it is, sign-extends from bit 22 otherwise.
  static std::uint32_t pauPoffIwrap(std::uint32_t word);

 private:
  Rows rows_;
};

// Builds the node map of a target; specialised for RASKKA, VANTOR, RASKTE, KELMTE and KELMDI.
// Every call builds a new map that the caller owns.
template <AwgDeviceType T>
struct GetNodeMap;

template <>
struct GetNodeMap<AwgDeviceType::RASKKA> {
  static std::unique_ptr<NodeMap> get();
};
template <>
struct GetNodeMap<AwgDeviceType::VANTOR> {
  static std::unique_ptr<NodeMap> get();
};
template <>
struct GetNodeMap<AwgDeviceType::RASKTE> {
  static std::unique_ptr<NodeMap> get();
};
template <>
struct GetNodeMap<AwgDeviceType::KELMTE> {
  static std::unique_ptr<NodeMap> get();
};
template <>
struct GetNodeMap<AwgDeviceType::KELMDI> {
  static std::unique_ptr<NodeMap> get();
};

// The map a target uses: its own for RASKKA, VANTOR, RASKTE and KELMTE, the KELMDI map for
// KELMDI, KELMFO and any other value.
std::unique_ptr<NodeMap> getNodeMap(AwgDeviceType type);

}  // namespace vexil

template <>
struct std::hash<vexil::NodeMapItem> {
  std::size_t operator()(const vexil::NodeMapItem& item) const noexcept;
};
