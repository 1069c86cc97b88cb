// The JSON form of a play/load node, as the text form of an instruction list
// writes and reads it.

#include <cstdint>
#include <iostream>

#include <boost/json.hpp>

#include "codegen/Node.hpp"

namespace vexil {
namespace {

// Writes -1 for an empty link; `lookUp` turns -1 back into an empty link.
std::int64_t linkId(const std::shared_ptr<Node>& node) { return node ? node->nodeId : -1; }

// An invalid register is written as -1, and `readRegister` reads any negative number back as
// invalid.
int registerNumber(const AsmRegister& reg) { return reg.isValid() ? static_cast<int>(reg) : -1; }

// JSON integers of the signed 64-bit range; the low 32 bits are used.
int readInt(const boost::json::object& json, const char* key) {
  // Truncates rather than range-checks: 4294967301 (2^32 + 5) reads as 5, and 4294967295 reads as
  // -1.
  return static_cast<int>(static_cast<std::uint32_t>(json.at(key).as_int64()));
}

AsmRegister readRegister(const boost::json::object& json, const char* key) {
  const int number = readInt(json, key);
  // Negative numbers, including ones produced by the 32-bit wrap in `readInt`, all become the
  // invalid register.
  return AsmRegister(number >= 0 ? number : -1);
}

std::shared_ptr<Node> lookUp(const Node::NodeTable& nodeTable, std::int64_t id) {
  if (id == -1) return nullptr;
  const auto found = nodeTable.find(static_cast<int>(id));
  // The int key is compared with the 64-bit id, so an id outside the int range that wraps onto a
  // known key is reported as missing rather than matched. For example, 2^32 + 3 would otherwise
  // find node 3.
  if (found != nodeTable.end() && found->first == id) return found->second;
  std::cout << "attempting to install ptr to  node " << id << " which is not present."
            << std::endl;
  return nullptr;
}

}  // namespace

boost::json::object Node::toJson(const IndexMap& indexMap) const {
  const Details& fields = details();
  boost::json::object json;
  json["nodeId"] = nodeId;
  json["asmId"] = indexMap.at(asmId);
  boost::json::array waves;
  // A missing name is written as "". `fromJson` reads "" as no name, so an empty name and a
  // missing name both come back as no name.
  for (const auto& wave : wavesPerDev) waves.emplace_back(wave.value_or(""));
  json["wavesPerDev"] = std::move(waves);
  json["deviceIndex"] = deviceIndex;
  json["type"] = typeName(type);
  json["length"] = fields.length;
  json["lengthReg"] = registerNumber(fields.lengthReg);
  json["indexOffsetReg"] = registerNumber(indexOffsetReg);
  json["tableIndex"] = fields.tableIndex;
  boost::json::array plays;
  // A play whose node has died is written as -1.
  for (const auto& weak : fields.play) plays.emplace_back(linkId(weak.lock()));
  json["play"] = std::move(plays);
  json["next"] = linkId(next);
  boost::json::array branchIds;
  for (const auto& branch : branches) branchIds.emplace_back(linkId(branch));
  json["branches"] = std::move(branchIds);
  json["loop"] = linkId(loop);
  json["parent"] = linkId(parent.lock());
  json["globalRate"] = fields.globalRate;
  // Widened so the flags are written as a non-negative JSON integer. `fromJson` reads them back as
  // a 32-bit unsigned value.
  json["defaultPrecompFlags"] = static_cast<std::uint64_t>(fields.defaultPrecompFlags);
  json["loopBodyRunsAtLeastOnce"] = loopBodyRunsAtLeastOnce;
  json["branchMaySkipAllBodies"] = branchMaySkipAllBodies;
  json["trig"] = fields.trig;
  json["config"] = fields.config.toJson();
  json["currentCwvf"] = fields.currentCwvf.toJson();
  return json;
}

std::shared_ptr<Node> Node::fromJson(const boost::json::value& value) {
  const boost::json::object& json = value.as_object();
  std::vector<std::optional<std::string>> waves;
  for (const auto& wave : json.at("wavesPerDev").as_array()) {
    const auto& name = wave.as_string();
    waves.push_back(name.empty() ? std::nullopt : std::optional<std::string>(name.c_str()));
  }
  // Every link starts empty. Run `fromJson` for each node of the list to fill the table, then
  // `installPointers` for each.
  return makeNode(
      readInt(json, "nodeId"), readInt(json, "asmId"), std::move(waves),
      readInt(json, "deviceIndex"), str2type(std::string(json.at("type").as_string())),
      PlayConfig::fromJson(json.at("config")), PlayConfig::fromJson(json.at("currentCwvf")),
      readRegister(json, "indexOffsetReg"), readInt(json, "length"),
      readRegister(json, "lengthReg"), readInt(json, "tableIndex"), nullptr,
      std::vector<std::shared_ptr<Node>>{}, nullptr, std::weak_ptr<Node>{},
      readInt(json, "globalRate"), json.at("defaultPrecompFlags").to_number<std::uint32_t>(),
      json.at("loopBodyRunsAtLeastOnce").as_bool(), json.at("branchMaySkipAllBodies").as_bool(),
      readInt(json, "trig"));
}

void Node::installPointers(const NodeTable& nodeTable, const boost::json::value& value) {
  const boost::json::object& json = value.as_object();
  // Play and branch ids are appended, so a second call on the same node repeats them. The `next`,
  // `loop` and `parent` links are overwritten. The details record is only made when the play array
  // has elements.
  for (const auto& id : json.at("play").as_array())
    editDetails().play.push_back(lookUp(nodeTable, id.as_int64()));
  next = lookUp(nodeTable, json.at("next").as_int64());
  for (const auto& id : json.at("branches").as_array()) {
    branches.push_back(lookUp(nodeTable, id.as_int64()));
  }
  loop = lookUp(nodeTable, json.at("loop").as_int64());
  // `parent` is weak, so the link holds only while the table or the tree still owns that node.
  parent = lookUp(nodeTable, json.at("parent").as_int64());
}

}  // namespace vexil
