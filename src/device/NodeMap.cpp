/*
 * Implements the node map rows and the encoders of values written to Frequency and Phase nodes. A
 * NodeMapItem owns its polymorphic address data and deep-copies it through clone, so copied rows,
 * including those retrieve returns, share no data. Equality first matches dynamic types and only
 * then calls compareEq, and the hash combines only the parts equality compares. getNodeMap picks
 * the builder of a target's map.
 */
#include "device/NodeMap.hpp"

#include <cmath>
#include <sstream>
#include <typeinfo>

#include <boost/container_hash/hash.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/Exception.hpp"

namespace vexil {

std::size_t VirtAddrNodeMapData::hash() const {
  std::size_t seed = 0;
  boost::hash_combine(seed, boost::hash_value(name));
  boost::hash_combine(seed, boost::hash_range(index.begin(), index.end()));
  return seed;
}

std::unique_ptr<NodeMapData> VirtAddrNodeMapData::clone() const {
  return std::make_unique<VirtAddrNodeMapData>(*this);
}

void VirtAddrNodeMapData::getJson(boost::json::object& target) const {
  target["name"] = name;
  boost::json::array numbers;
  for (std::int32_t number : index) numbers.emplace_back(number);
  target["index"] = std::move(numbers);
}

bool VirtAddrNodeMapData::compareEq(const NodeMapData& other) const {
  // The cast relies on NodeMapItem::operator== having checked that both dynamic types match.
  const auto& that = static_cast<const VirtAddrNodeMapData&>(other);
  return name == that.name && index == that.index;
}

std::size_t DirectAddrNodeMapData::hash() const {
  std::size_t seed = 0;
  boost::hash_combine(seed, directAddress);
  return seed;
}

std::unique_ptr<NodeMapData> DirectAddrNodeMapData::clone() const {
  return std::make_unique<DirectAddrNodeMapData>(*this);
}

void DirectAddrNodeMapData::getJson(boost::json::object& target) const {
  target["directAddress"] = directAddress;
}

bool DirectAddrNodeMapData::compareEq(const NodeMapData& other) const {
  return directAddress == static_cast<const DirectAddrNodeMapData&>(other).directAddress;
}

NodeMapItem::NodeMapItem(const NodeMapItem& other)
    : data(other.data ? other.data->clone() : nullptr),
      type(other.type),
      fastAddr(other.fastAddr) {}

NodeMapItem& NodeMapItem::operator=(const NodeMapItem& other) {
  // A temporary copy clones the data and the defaulted move assignment takes it over, so a
  // throwing clone leaves this row unchanged.
  if (this != &other) *this = NodeMapItem(other);
  return *this;
}

std::uint32_t NodeMapItem::size() const {
  switch (type) {
    case NodeValueType::Long:
    case NodeValueType::Double:
    case NodeValueType::Frequency: return 2;
    default: return 1;
  }
}

bool NodeMapItem::operator==(const NodeMapItem& other) const {
  if (type != other.type || fastAddr != other.fastAddr) return false;
  // A row without data equals only another row without data.
  if (!data || !other.data) return !data && !other.data;
  if (typeid(*data) != typeid(*other.data)) return false;
  return data->compareEq(*other.data);
}

boost::json::object NodeMapItem::toJson() const {
  boost::json::object json;
  if (data) data->getJson(json);
  json["size"] = size();
  return json;
}

std::string NodeMapItem::toJsonText() const { return boost::json::serialize(toJson()); }

std::optional<NodeMapItem> NodeMap::retrieve(const std::string& path) const {
  const auto found = rows_.find(path);
  if (found == rows_.end()) return std::nullopt;
  return found->second;
}

void NodeMap::enter(const std::string& path, NodeMapItem item) { rows_[path] = std::move(item); }

namespace {

std::string describe(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// Bounds of a signed 64-bit and 32-bit integer as doubles: -2^63 and 2^63 are exact.
constexpr double kInt64Low = -9223372036854775808.0;
constexpr double kInt64End = 9223372036854775808.0;
constexpr float kInt32Low = -2147483648.0F;
constexpr float kInt32End = 2147483648.0F;

constexpr double kFrequencyScale = 281474976710656.0;  // 2^48
constexpr float kPhaseScale = 23301.689453125F;        // nearest single to 2^23 / 360
constexpr float kJustBelowHalf = 0.49999997F;

}  // namespace

std::int64_t NodeMap::toFrequency(double frequency, double sampleClock) {
  if (!std::isfinite(sampleClock) || sampleClock <= 0.0) {
    BOOST_THROW_EXCEPTION(QXOutOfRangeException("sample clock of " + describe(sampleClock) +
                                                " Hz is not a finite positive number"));
  }
  if (!std::isfinite(frequency)) {
    BOOST_THROW_EXCEPTION(
        QXOutOfRangeException("frequency " + describe(frequency) + " Hz is not a finite number"));
  }
  // Multiply first, then divide, as the instrument computes the word.
  const double word = std::trunc(frequency * kFrequencyScale / sampleClock);
  // A frequency of a quarter of the clock gives 2^46 = 70368744177664, and a negative frequency a
  // negative word. A huge finite frequency can make the product infinite; the negated comparison
  // rejects that as well.
  if (!(word >= kInt64Low && word < kInt64End)) {
    BOOST_THROW_EXCEPTION(QXOutOfRangeException(
        "frequency " + describe(frequency) + " Hz does not fit into a frequency word at a " +
        "sample clock of " + describe(sampleClock) + " Hz"));
  }
  return static_cast<std::int64_t>(word);
}

std::uint32_t NodeMap::toPhase(float degrees) {
  if (!std::isfinite(degrees)) {
    BOOST_THROW_EXCEPTION(
        QXOutOfRangeException("phase " + describe(degrees) + " degrees is not a finite number"));
  }
  // Every step in single precision: the instrument's phase words are defined that way.
  const float scaled = degrees * kPhaseScale;
  // Adding just under one half with the value's sign, then truncating, rounds to the nearest
  // integer: 90 degrees gives 2097152 (0x200000), 180 gives 0x400000, 270 gives 0x600000 and 360
  // gives 0x800000.
  const float rounded = std::trunc(scaled + std::copysign(kJustBelowHalf, scaled));
  if (!(rounded >= kInt32Low && rounded < kInt32End)) {
    BOOST_THROW_EXCEPTION(QXOutOfRangeException("phase " + describe(degrees) +
                                                " degrees is too large for a phase word"));
  }
  // Going through int32 keeps the two's complement bits, so -90 degrees arrives as 0xFFE00000 and
  // passes the wrap unchanged.
  return pauPoffIwrap(static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded)));
}

std::uint32_t NodeMap::pauPoffIwrap(std::uint32_t word) {
  constexpr std::uint32_t kHalfTurn = 0x400000;
  // Bit 22 is the sign of the 23-bit word: 0x600000 (270 degrees) becomes 0xFFE00000, which is -90
  // degrees, and 0x800000 (360 degrees) becomes 0, while the half turn stays +180 instead of
  // becoming 0xFFC00000.
  if (word == kHalfTurn) return kHalfTurn;
  if ((word & kHalfTurn) != 0) return word | 0xFFC00000;
  return word & 0x3FFFFF;
}

std::unique_ptr<NodeMap> getNodeMap(AwgDeviceType type) {
  switch (type) {
    case AwgDeviceType::RASKKA: return GetNodeMap<AwgDeviceType::RASKKA>::get();
    case AwgDeviceType::VANTOR: return GetNodeMap<AwgDeviceType::VANTOR>::get();
    case AwgDeviceType::RASKTE: return GetNodeMap<AwgDeviceType::RASKTE>::get();
    case AwgDeviceType::KELMTE: return GetNodeMap<AwgDeviceType::KELMTE>::get();
    default: return GetNodeMap<AwgDeviceType::KELMDI>::get();
  }
}

}  // namespace vexil

std::size_t std::hash<vexil::NodeMapItem>::operator()(
    const vexil::NodeMapItem& item) const noexcept {
  std::size_t seed = 0;
  boost::hash_combine(seed, item.data ? item.data->hash() : 0);
  // Size stands in for the type: equal types give equal sizes, so equal items hash alike, while
  // Long and Double rows with the same data merely collide.
  boost::hash_combine(seed, item.size());
  if (item.fastAddr) boost::hash_combine(seed, item.fastAddress());
  return seed;
}
