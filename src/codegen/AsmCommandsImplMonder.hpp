/*
 * Declares the Monder variant, which getInstance makes for a single Monder target. It is final and
 * holds no state, and each override takes the source line to stamp into the entry it builds.
 */
#pragma once
// The instruction forms of the Monder generation.

#include "codegen/AsmCommandsImpl.hpp"

namespace vexil {

class AsmCommandsImplMonder final : public AsmCommandsImpl {
 public:
  bool isCWVFRSupported() const override;
  AsmList::Asm wwvfq(int line) const override;
  AsmList::Asm wprf(int line) const override;
  AsmList::Asm wvf(AsmRegister a, AsmRegister b, int v, int line) const override;
  // Declared only to satisfy the interface; its definition always throws.
  AsmList::Asm wvfi(AsmRegister a, AsmRegister b, int v, int line) const override;
  AsmList::Asm wvfs(Assembler::PlayDummyType type, AsmRegister r, int v, int line) const override;
  AsmList::Asm wvft(AsmRegister r, int v, int line) const override;
  AsmList::Asm brz(AsmRegister r, const std::string& label, bool disableOpt,
                   int line) const override;
  AsmList::Asm ssl(AsmRegister r, int line) const override;
  AsmList::Asm ssr(AsmRegister r, int line) const override;
  AsmList::Asm ldiotrig(AsmRegister r, int line) const override;
};

}  // namespace vexil
