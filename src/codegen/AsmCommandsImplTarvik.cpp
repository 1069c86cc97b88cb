/*
 * Builds the Tarvik generation's forms; this is the variant for every device type that is not a
 * single Monder target. It refuses wwvfq, wvfs and wvft, emits a real prefetch wait and has no
 * cwvfr. Plays and branches keep their full forms even when an operand is R0.
 */
#include "codegen/AsmCommandsImplTarvik.hpp"

#include "codegen/InstructionBuilder.hpp"

namespace vexil {
namespace {

// Input address of the DIO trigger value.
constexpr int kDioTriggerAddress = 96;
const AsmRegister R0(0);

}  // namespace

// False here also makes AsmCommands leave the marker bits of play settings at 0.
bool AsmCommandsImplTarvik::isCWVFRSupported() const { return false; }

AsmList::Asm AsmCommandsImplTarvik::wwvfq(int) const { refuseOpcode("WWVFQ"); }

AsmList::Asm AsmCommandsImplTarvik::wprf(int line) const {
  return InstructionBuilder(Assembler::WPRF).at(line);
}

AsmList::Asm AsmCommandsImplTarvik::wvf(AsmRegister a, AsmRegister b, int v, int line) const {
  return InstructionBuilder(Assembler::WVF).C(a).A(b).imm(Immediate(v)).at(line);
}

// The immediate-length play takes no length register on this generation.
AsmList::Asm AsmCommandsImplTarvik::wvfi(AsmRegister a, AsmRegister b, int v, int line) const {
  // Any length register other than R0 throws before an entry is made, so the built form always
  // carries R0 in A.
  if (!isR0(b)) refuseRegister("WVFI");
  return InstructionBuilder(Assembler::WVFI).C(a).A(R0).imm(Immediate(v)).at(line);
}

AsmList::Asm AsmCommandsImplTarvik::wvfs(Assembler::PlayDummyType, AsmRegister, int, int) const {
  refuseOpcode("WVFS");
}

AsmList::Asm AsmCommandsImplTarvik::wvft(AsmRegister, int, int) const { refuseOpcode("WVFT"); }

AsmList::Asm AsmCommandsImplTarvik::brz(AsmRegister r, const std::string& label, bool disableOpt,
                                        int line) const {
  // No jmp shortcut here: a branch on R0 stays a brz.
  return InstructionBuilder(Assembler::BRZ).A(r).target(label).at(line, disableOpt);
}

AsmList::Asm AsmCommandsImplTarvik::ssl(AsmRegister r, int line) const {
  // The register is both source and destination of the shift.
  return InstructionBuilder(Assembler::SSL).C(r).A(r).at(line);
}

AsmList::Asm AsmCommandsImplTarvik::ssr(AsmRegister r, int line) const {
  return InstructionBuilder(Assembler::SSR).C(r).A(r).at(line);
}

AsmList::Asm AsmCommandsImplTarvik::ldiotrig(AsmRegister r, int line) const {
  return InstructionBuilder(Assembler::LD).B(r).imm(Immediate(kDioTriggerAddress)).at(line);
}

}  // namespace vexil
