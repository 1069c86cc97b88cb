#pragma once
// A compact, exact description of an instruction for test expectations:
// the mnemonic, then each filled slot: "L<n>" lead immediate, "B<n>", "C<n>",
// "A<n>" registers, "i<n>" int and "u<n>" unsigned immediates, 's:<text>'
// string immediates and "-><label>". Example: "addi B5 A0 u1984".

#include <string>

#include "codegen/AsmList.hpp"
#include "codegen/Assembler.hpp"

namespace vexil::test {

inline std::string immediateText(const Immediate& value) {
  if (value.isUnsigned()) return "u" + value.toString();
  if (value.isInt()) return "i" + value.toString();
  return "s:" + value.toString();
}

inline std::string describe(const Assembler& instruction) {
  std::string text = instruction.command == Assembler::EMPTY
                         ? "<empty>"
                         : Assembler::commandToString(instruction.command);
  if (instruction.command == Assembler::LABEL) text = "<label>";
  for (const Immediate& value : instruction.leadImmediates) text += " L" + immediateText(value);
  const std::pair<const char*, const AsmRegister*> slots[] = {
      {" B", &instruction.regB}, {" C", &instruction.regC}, {" A", &instruction.regA}};
  for (const auto& [name, reg] : slots) {
    if (reg->isValid()) text += name + std::to_string(static_cast<int>(*reg));
  }
  for (const Immediate& value : instruction.immediates) text += " " + immediateText(value);
  if (!instruction.label.empty()) text += " ->" + instruction.label.str();
  return text;
}

inline std::string describe(const AsmList::Asm& entry) { return describe(entry.assembler); }

inline std::vector<std::string> describe(const AsmList& list) {
  std::vector<std::string> texts;
  for (const AsmList::Asm& entry : list.entries) texts.push_back(describe(entry));
  return texts;
}

}  // namespace vexil::test
