#pragma once
// Builds one instruction entry slot by slot, so that each emitter reads like
// the instruction it makes: InstructionBuilder(Assembler::WVF).C(a).A(b).imm(v).at(line).
// Slots that are not set stay empty.

#include <string>
#include <utility>

#include "codegen/AsmList.hpp"
#include "codegen/Assembler.hpp"

namespace vexil {

class InstructionBuilder {
 public:
  explicit InstructionBuilder(Assembler::Command command) : instruction_(command) {}

  InstructionBuilder& A(AsmRegister reg) {
    instruction_.regA = reg;
    return *this;
  }
  InstructionBuilder& B(AsmRegister reg) {
    instruction_.regB = reg;
    return *this;
  }
  InstructionBuilder& C(AsmRegister reg) {
    instruction_.regC = reg;
    return *this;
  }
  InstructionBuilder& lead(Immediate value) {
    instruction_.leadImmediates.push_back(std::move(value));
    return *this;
  }
  InstructionBuilder& imm(Immediate value) {
    instruction_.immediates.push_back(std::move(value));
    return *this;
  }
  InstructionBuilder& target(std::string label) {
    instruction_.label = std::move(label);
    return *this;
  }

  const Assembler& instruction() const { return instruction_; }
  // The entry, with a new id, stamped with the source line. Emitters build
  // and finish a builder in one expression, so a builder that is not const
  // gives its instruction up to the entry instead of copying it.
  AsmList::Asm at(int line) & { return AsmList::Asm(std::move(instruction_), line); }
  AsmList::Asm at(int line) const& { return AsmList::Asm(instruction_, line); }
  AsmList::Asm at(int line, bool disableOpt) & {
    AsmList::Asm entry = at(line);
    entry.disableOpt = disableOpt;
    return entry;
  }

 private:
  Assembler instruction_;
};

}  // namespace vexil
