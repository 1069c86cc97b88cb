/*
 * Builds the Monder generation's forms of the generation-specific instructions. Each method is a
 * stateless InstructionBuilder chain stamped with the given line. R0 stands for an absent
 * register: a play whose length register is R0 becomes wvfe, and a branch on R0 becomes jmp.
 */
#include "codegen/AsmCommandsImplMonder.hpp"

#include "codegen/InstructionBuilder.hpp"

namespace vexil {
namespace {

// Input address of the DIO trigger value.
constexpr int kDioTriggerAddress = 104;
// Register 0 is both the value tested as "no register" and the A operand of the shifts.
const AsmRegister R0(0);

}  // namespace

// Unlike Tarvik, this generation accepts cwvfr. AsmCommands also checks this flag to decide
// whether marker bits go into the play settings.
bool AsmCommandsImplMonder::isCWVFRSupported() const { return true; }

AsmList::Asm AsmCommandsImplMonder::wwvfq(int line) const {
  return InstructionBuilder(Assembler::WWVFQ).at(line);
}

// This generation has no prefetch wait: the entry yields no instruction.
AsmList::Asm AsmCommandsImplMonder::wprf(int line) const {
  return InstructionBuilder(Assembler::EMPTY).at(line);
}

// A play without a length register is the shorter wvfe form.
AsmList::Asm AsmCommandsImplMonder::wvf(AsmRegister a, AsmRegister b, int v, int line) const {
  if (isR0(b)) return InstructionBuilder(Assembler::WVFE).A(a).imm(Immediate(v)).at(line);
  return InstructionBuilder(Assembler::WVF).C(a).A(b).imm(Immediate(v)).at(line);
}

// Refused whatever the operands are; refuseOpcode never returns, so no entry is built.
AsmList::Asm AsmCommandsImplMonder::wvfi(AsmRegister, AsmRegister, int, int) const {
  refuseOpcode("WVFI");
}

AsmList::Asm AsmCommandsImplMonder::wvfs(Assembler::PlayDummyType type, AsmRegister r, int v,
                                         int line) const {
  // Every dummy type other than PLAY_NORMAL sets the leading flag: a normal play gives 0, any
  // other type gives 1.
  const int dummyFlag = type != Assembler::PLAY_NORMAL ? 1 : 0;
  return InstructionBuilder(Assembler::WVFS)
      .lead(Immediate(dummyFlag))
      .A(r)
      .imm(Immediate(v))
      .at(line);
}

AsmList::Asm AsmCommandsImplMonder::wvft(AsmRegister r, int v, int line) const {
  return InstructionBuilder(Assembler::WVFET).A(r).imm(Immediate(v)).at(line);
}

// A branch on R0 is always taken: the unconditional jump.
AsmList::Asm AsmCommandsImplMonder::brz(AsmRegister r, const std::string& label, bool disableOpt,
                                        int line) const {
  if (isR0(r)) return InstructionBuilder(Assembler::JMP).target(label).at(line, disableOpt);
  return InstructionBuilder(Assembler::BRZ).A(r).target(label).at(line, disableOpt);
}

AsmList::Asm AsmCommandsImplMonder::ssl(AsmRegister r, int line) const {
  // The shift reads R0 in A rather than r, whereas the Tarvik form takes r as both operands.
  return InstructionBuilder(Assembler::SSL).C(r).A(R0).at(line);
}

AsmList::Asm AsmCommandsImplMonder::ssr(AsmRegister r, int line) const {
  return InstructionBuilder(Assembler::SSR).C(r).A(R0).at(line);
}

AsmList::Asm AsmCommandsImplMonder::ldiotrig(AsmRegister r, int line) const {
  return InstructionBuilder(Assembler::LD).B(r).imm(Immediate(kDioTriggerAddress)).at(line);
}

}  // namespace vexil
