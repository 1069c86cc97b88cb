/*
 * Turns the emitted entries into a flat integer table for listings, and forwards AST printing to
 * standard output.
 */
#include "compiler/Compiler.hpp"
#include "compiler/PrintAst.hpp"

namespace vexil {

OwnedVector<std::int32_t> Compiler::getLineMap(std::int32_t offset) const {
  OwnedVector<std::int32_t> map;
  std::int32_t index = 0;
  std::int32_t position = 1;
  for (const AsmList::Asm& entry : program.entries) {
    const int command = entry.assembler.command;
    if (command == Assembler::EMPTY) continue;
    if (command != Assembler::LABEL) {
      // A signed 32-bit sum that wraps instead of overflowing.
      const auto shifted = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) +
                                                     static_cast<std::uint32_t>(index));
      // Four ints per instruction: offset plus index, index, 1-based entry position counting
      // labels, and source line. For example, offset 100 with a LABEL followed by an instruction
      // gives {100, 0, 2, line}.
      map.insert(map.end(), {shifted, index, position, entry.line});
      ++index;
    }
    ++position;
  }
  return map;
}

void Compiler::printAST(const NodePtr& node, const std::string& prefix) const {
  vexil::printAST(node, prefix, std::cout);
}

}  // namespace vexil
