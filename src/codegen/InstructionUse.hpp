#pragma once
// How the optimiser classifies list entries and the registers an instruction
// reads and writes. Shared by the passes and the register allocation.

#include <algorithm>
#include <array>
#include <cstddef>

#include "codegen/AsmList.hpp"
#include "codegen/Assembler.hpp"

namespace vexil::optimize {

// Always reads zero and is never allocated.
inline const AsmRegister kZero(0);

// A branch names its target in `label`.
inline bool isBranch(Assembler::Command command) {
  return command == Assembler::BRZ || command == Assembler::BRNZ ||
         command == Assembler::BRGZ || command == Assembler::JMP;
}

// A branch that never goes on to the next entry: `jmp`, or `brz` of R0,
// which always reads zero.
inline bool isUnconditionalJump(const Assembler& instruction) {
  return instruction.command == Assembler::JMP ||
         (instruction.command == Assembler::BRZ && instruction.regA == kZero);
}

// Deleted entries, placeholders, labels and comment lines hold no instruction.
inline bool isNonInstruction(Assembler::Command command) {
  return command == Assembler::EMPTY || command == Assembler::LABEL ||
         command == Assembler::COMMENT;
}

// The signed 0 of "addi Rx, R0, 0"; an unsigned 0 is a different immediate.
inline bool isSignedZero(const Immediate& value) {
  return value.isInt() && static_cast<int>(value) == 0;
}

// The valid registers an instruction names, each once, in the text order
// B, C, A; without a heap allocation.
class DistinctRegisters {
 public:
  explicit DistinctRegisters(const Assembler& instruction) {
    for (const AsmRegister* reg : instruction.registersInTextOrder()) {
      if (!reg->isValid()) continue;
      const int number = static_cast<int>(*reg);
      if (std::find(numbers_.begin(), numbers_.begin() + count_, number) != numbers_.begin() + count_) {
        continue;
      }
      numbers_[count_++] = number;
    }
  }
  const int* begin() const { return numbers_.data(); }
  const int* end() const { return numbers_.data() + count_; }

 private:
  std::array<int, 3> numbers_{};
  std::ptrdiff_t count_ = 0;
};

inline bool hasWriteSlot(Assembler::Command command) {
  return (Assembler::getCmdType(command) & Assembler::WRITES_B) != 0;
}

inline bool isRead(const Assembler& instruction, const AsmRegister& reg) {
  const int use = Assembler::getCmdType(instruction.command);
  if (instruction.regA == reg && (use & Assembler::READS_A_C) != 0) return true;
  return instruction.regC == reg &&
         (use == Assembler::READS_A_UPDATES_C || use == Assembler::READS_A_C);
}

inline bool isWritten(const Assembler& instruction, const AsmRegister& reg) {
  const int use = Assembler::getCmdType(instruction.command);
  if (instruction.regB == reg && (use & Assembler::WRITES_B) != 0) return true;
  return instruction.regC == reg && use == Assembler::READS_A_UPDATES_C;
}

// Whether the instruction reads `reg` only to write it again and writes no
// other register ("addi Rx, Rx, 1", "addr Rx, Ry"): a value that goes only
// through such updates is never used.
inline bool updatesOnly(const Assembler& instruction, const AsmRegister& reg) {
  switch (Assembler::getCmdType(instruction.command)) {
    case Assembler::READS_A_WRITES_B:
      return instruction.regA == reg && instruction.regB == reg && instruction.regC != reg;
    case Assembler::READS_A_UPDATES_C:
      return instruction.regC == reg;
    default:
      return false;
  }
}

// What a value held in `reg` meets at an instruction, as the searches of the
// control flow judge it. Slots A and C count as reads whatever the command,
// except in an update of the register itself: the value goes on in the
// register, read or not further on. A write that names the register in
// neither slot ends the value.
enum class ValueMeets { USE, END, NOTHING };

inline ValueMeets valueMeets(const Assembler& instruction, const AsmRegister& reg) {
  const bool named = instruction.regA == reg || instruction.regC == reg;
  if (named) return updatesOnly(instruction, reg) ? ValueMeets::NOTHING : ValueMeets::USE;
  return isWritten(instruction, reg) ? ValueMeets::END : ValueMeets::NOTHING;
}

}  // namespace vexil::optimize
