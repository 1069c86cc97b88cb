#pragma once
// The debug drawing of a syntax tree: one line per node with its kind, its
// operator or statement kind, its value and its source line, children below
// their parent joined by "|-" and "`-" connectors.

#include <iostream>
#include <string>

#include "frontend/Expression.hpp"

namespace vexil {

// Writes the subtree below `node`; `prefix` goes before every child line.
// Walks the tree without recursion, so any depth the parser accepts is fine.
void printAST(const Expression::Ptr& node, const std::string& prefix,
              std::ostream& out = std::cout);

}  // namespace vexil
