#pragma once
// The instruction forms that differ between the two sequencer generations.
// A variant is a stateless strategy object; AsmCommands owns one and
// forwards the generation-specific operations to it.

#include <memory>
#include <string>

#include "codegen/AsmList.hpp"
#include "codegen/Assembler.hpp"
#include "device/AwgDeviceType.hpp"
#include "foundation/AsmRegister.hpp"

namespace vexil {

class AsmCommandsImpl {
 public:
  virtual ~AsmCommandsImpl() = default;

  // The Monder variant for VANTOR, KELMTE, KELMDI and KELMFO; the Tarvik
  // variant for every other value, including none.
  static std::unique_ptr<AsmCommandsImpl> getInstance(AwgDeviceType type);

  // Whether the play configuration may come from a register (cwvfr).
  virtual bool isCWVFRSupported() const = 0;
  virtual AsmList::Asm wwvfq(int line) const = 0;
  virtual AsmList::Asm wprf(int line) const = 0;
  // Play of the waveform at address register a with the length in b (or v).
  virtual AsmList::Asm wvf(AsmRegister a, AsmRegister b, int v, int line) const = 0;
  virtual AsmList::Asm wvfi(AsmRegister a, AsmRegister b, int v, int line) const = 0;
  virtual AsmList::Asm wvfs(Assembler::PlayDummyType type, AsmRegister r, int v,
                            int line) const = 0;
  virtual AsmList::Asm wvft(AsmRegister r, int v, int line) const = 0;
  virtual AsmList::Asm brz(AsmRegister r, const std::string& label, bool disableOpt,
                           int line) const = 0;
  virtual AsmList::Asm ssl(AsmRegister r, int line) const = 0;
  virtual AsmList::Asm ssr(AsmRegister r, int line) const = 0;
  // Load of the DIO trigger value.
  virtual AsmList::Asm ldiotrig(AsmRegister r, int line) const = 0;

 protected:
  // ResourcesException "<tag> is not a valid opcode".
  [[noreturn]] static void refuseOpcode(const std::string& tag);
  // ResourcesException "<tag> command without valid register".
  [[noreturn]] static void refuseRegister(const std::string& tag);
  static bool isR0(AsmRegister reg) { return reg == AsmRegister(0); }
};

}  // namespace vexil
