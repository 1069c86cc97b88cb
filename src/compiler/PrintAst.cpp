#include "compiler/PrintAst.hpp"

#include <cstddef>
#include <vector>

namespace vexil {

namespace {

// One node still to be drawn: its depth below the root (0 for the root) and
// whether it is the last child of its parent.
struct PendingNode {
  const Expression* node;
  std::size_t depth;
  bool lastChild;
};

void writeLine(std::ostream& out, const Expression& node) {
  out << "  (line: " << node.line << ")" << std::endl;
}

void writeDirection(std::ostream& out, EDirection direction) {
  switch (direction) {
    case eIN: out << " [IN]"; break;
    case eOUT: out << " [OUT]"; break;
    default: out << " [INOUT]"; break;
  }
}

// What a node without children shows after its kind.
void writeLeafValue(std::ostream& out, const Expression& node) {
  switch (node.type) {
    case eVARIABLE:
      out << " = " << node.text;
      if (node.varType != TYPE_NOTYPE) out << " (" << str(node.varType) << ")";
      writeDirection(out, node.direction);
      break;
    case eVARIABLETYPE: out << " = " << str(node.varType); break;
    case eVALUE:
      if (node.varType == TYPE_STRING) {
        out << " = " << node.text << " (STRING)";
      } else {
        out << " = " << node.value << " (VALUE)";
      }
      break;
    default: out << "????"; break;
  }
}

void writeHead(std::ostream& out, const Expression& node) {
  out << str(node.type);
  if (node.type == eOPERATOR) out << " (" << str(node.op) << ")";
  if (node.type == eCOMMAND) out << " (" << str(node.command) << ")";
}

}  // namespace

void printAST(const Expression::Ptr& root, const std::string& prefix, std::ostream& out) {
  out << std::dec;
  // The prefix of the node being drawn: the caller's prefix, then two
  // characters for every level, "| " below a child with later siblings and two
  // blanks below a last child. One string serves every line of the walk.
  std::string path = prefix;
  std::vector<PendingNode> pending{{root.get(), 0, true}};
  while (!pending.empty()) {
    const PendingNode current = pending.back();
    pending.pop_back();
    if (current.depth > 0) {
      path.resize(prefix.size() + 2 * (current.depth - 1));
      out << path << (current.lastChild ? "`-" : "|-");
      path += current.lastChild ? "  " : "| ";
    }
    if (current.node == nullptr) {
      out << "NULL" << std::endl;
      continue;
    }
    const Expression& node = *current.node;
    writeHead(out, node);
    if (node.children.empty()) writeLeafValue(out, node);
    writeLine(out, node);
    for (std::size_t i = node.children.size(); i-- > 0;) {
      pending.push_back({node.children[i].get(), current.depth + 1, i + 1 == node.children.size()});
    }
  }
}

}  // namespace vexil
