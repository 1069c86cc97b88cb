#pragma once
// Instruction lists written as assembler text for the optimiser tests.
//
// One entry a line: "L1:" is a label; "addi R1, R0, 5" an instruction whose
// registers fill the slots in the command's text order; a number is an int
// immediate ("7u" an unsigned one); any other word is the branch target, or
// the text of msg and err. Suffixes: " @12" sets the source line, " !" sets
// disableOpt. A leading "~" makes the entry a deleted one that keeps its
// operands (what the passes leave behind); "placeholder" is a play
// placeholder. Blank lines are skipped.
//
// `listing` writes the entries back in the same form, deleted ones left out.

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "codegen/AsmList.hpp"

namespace vexil::test {

inline std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const auto end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

inline AsmList::Asm parseEntry(std::string text) {
  int line = 0;
  bool disableOpt = false;
  if (const auto at = text.find(" @"); at != std::string::npos) {
    line = std::stoi(text.substr(at + 2));
    text.erase(at);
  }
  if (const auto bang = text.find(" !"); bang != std::string::npos) {
    disableOpt = true;
    text.erase(bang);
  }
  text = trimmed(text);
  if (text == "placeholder") {
    AsmList::Asm entry(Node::PLAY, line, 1);
    entry.disableOpt = disableOpt;
    return entry;
  }
  const bool deleted = !text.empty() && text.front() == '~';
  if (deleted) text.erase(0, 1);

  Assembler instruction(Assembler::LABEL);
  if (!text.empty() && text.back() == ':') {
    instruction.label = text.substr(0, text.size() - 1);
  } else {
    const auto space = text.find(' ');
    instruction.command = Assembler::commandFromString(text.substr(0, space));
    if (instruction.command == Assembler::EMPTY) throw std::invalid_argument("mnemonic: " + text);
    std::vector<AsmRegister> registers;
    std::istringstream operands(space == std::string::npos ? "" : text.substr(space + 1));
    for (std::string operand; std::getline(operands, operand, ',');) {
      operand = trimmed(operand);
      if (operand.size() > 1 && operand[0] == 'R' && std::isdigit(operand[1])) {
        registers.emplace_back(std::stoi(operand.substr(1)));
      } else if (!operand.empty() && (std::isdigit(operand[0]) || operand[0] == '-')) {
        if (operand.back() == 'u') {
          instruction.immediates.emplace_back(static_cast<std::uint32_t>(std::stoul(operand)));
        } else {
          instruction.immediates.emplace_back(static_cast<std::int32_t>(std::stol(operand)));
        }
      } else if (instruction.command == Assembler::MSG || instruction.command == Assembler::ERR) {
        instruction.immediates.emplace_back(operand);
      } else {
        instruction.label = operand;
      }
    }
    AsmRegister* order[2] = {nullptr, nullptr};
    switch (Assembler::getRegisterOrder(instruction.command)) {
      case Assembler::ORDER_A: order[0] = &instruction.regA; break;
      case Assembler::ORDER_B: order[0] = &instruction.regB; break;
      case Assembler::ORDER_C_A: order[0] = &instruction.regC; order[1] = &instruction.regA; break;
      case Assembler::ORDER_B_A: order[0] = &instruction.regB; order[1] = &instruction.regA; break;
      default: break;
    }
    for (std::size_t i = 0; i < registers.size(); ++i) {
      if (i >= 2 || order[i] == nullptr) throw std::invalid_argument("registers: " + text);
      *order[i] = registers[i];
    }
  }
  AsmList::Asm entry(instruction, line);
  entry.disableOpt = disableOpt || entry.disableOpt;
  if (deleted) entry.assembler.command = Assembler::EMPTY;
  return entry;
}

inline AsmList parseList(const std::string& text) {
  AsmList list;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (trimmed(line).empty()) continue;
    list.append(parseEntry(line));
  }
  return list;
}

// The entries that are not deleted, one a line, without the leading tab.
inline std::string listing(const AsmList::Entries& entries) {
  std::string text;
  for (const AsmList::Asm& entry : entries) {
    if (entry.assembler.command == Assembler::EMPTY) continue;
    text += trimmed(entry.assembler.str(false)) + "\n";
  }
  return text;
}

inline std::string listing(const AsmList& list) { return listing(list.entries); }

// The same text as `parseList` reads, normalised as `listing` writes it.
inline std::string normalised(const std::string& text) { return listing(parseList(text)); }

}  // namespace vexil::test
