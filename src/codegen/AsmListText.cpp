// The text form of an instruction list: assembler text, with placeholders as
// "placeholder # " and their node as one-line JSON.

#include <sstream>

#include <boost/json.hpp>

#include "codegen/AsmList.hpp"

namespace vexil {
namespace {

// Comment lines and empty entries have no number in the text form.
bool isNumbered(const AsmList::Asm& entry) {
  if (entry.assembler.command == Assembler::COMMENT) return false;
  return entry.assembler.command != Assembler::EMPTY || entry.node;
}

// Messages, errors and comment lines read back protected anyway.
bool takesSuffix(Assembler::Command command) {
  return command != Assembler::MSG && command != Assembler::COMMENT && command != Assembler::ERR;
}

}  // namespace

std::string AsmList::Asm::serializeNodeToJsonString(const Node::IndexMap& indexMap) const {
  return boost::json::serialize(node->toJson(indexMap));
}

Node::IndexMap AsmList::lineIndexMap() const {
  Node::IndexMap indexMap;
  int number = 0;
  for (const Asm& entry : entries) {
    if (!isNumbered(entry)) continue;
    indexMap[entry.id] = number++;  // a later entry of the same id wins
  }
  return indexMap;
}

std::string AsmList::serialize() const {
  const Node::IndexMap indexMap = lineIndexMap();
  std::ostringstream text;
  for (const Asm& entry : entries) {
    if (entry.assembler.command == Assembler::EMPTY) {
      if (entry.node) text << "placeholder # " << entry.serializeNodeToJsonString(indexMap) << "\n";
      continue;
    }
    text << entry.assembler.str(true);
    if (entry.disableOpt && takesSuffix(entry.assembler.command)) text << " #disableOpt";
    text << "\n";
  }
  return text.str();
}

}  // namespace vexil
