#pragma once
// The one place where sequencer instructions are made. The evaluator, the
// built-in functions and the placeholder filling call an operation per
// instruction and get back one entry, or a short list of entries, stamped
// with a fresh id and the current source line. Forms that differ between
// the two hardware generations are delegated to the generation variant.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codegen/AsmCommandsImpl.hpp"
#include "codegen/AsmList.hpp"
#include "codegen/Assembler.hpp"
#include "codegen/Immediate.hpp"
#include "codegen/Node.hpp"
#include "codegen/PlayConfig.hpp"
#include "foundation/AsmRegister.hpp"
#include "foundation/Value.hpp"

namespace vexil {

struct AWGCompilerConfig;
class WavetableFront;
class WaveformFront;

class AsmCommands {
 public:
  using WarningCallback = std::function<void(const std::string&)>;
  // A register address of ld and st.
  using Address = std::uint32_t;

  AsmCommands(const AWGCompilerConfig& config, std::shared_ptr<WavetableFront> wavetable,
              WarningCallback warningCallback);
  ~AsmCommands();
  AsmCommands(const AsmCommands&) = delete;
  AsmCommands& operator=(const AsmCommands&) = delete;

  // Operations that need a valid register throw ResourcesException
  // "<TAG> command without valid register" before anything is made.

  AsmList::Asm prf(AsmRegister a, AsmRegister b, int v);
  AsmList::Asm wprf();
  AsmList::Asm wwvfq();
  AsmList::Asm sync();
  AsmList::Asm wwvf();
  AsmList::Asm cwvf(int word);
  AsmList::Asm cwvfr(AsmRegister r);
  AsmList::Asm brnz(AsmRegister r, const std::string& label, bool disableOpt);
  AsmList::Asm brgz(AsmRegister r, const std::string& label, bool disableOpt);

  // Register-register ALU: d := d <op> s.
  AsmList::Asm alur(Assembler::Command command, AsmRegister d, AsmRegister s);
  AsmList::Asm addr(AsmRegister d, AsmRegister s);
  AsmList::Asm subr(AsmRegister d, AsmRegister s);
  AsmList::Asm andr(AsmRegister d, AsmRegister s);
  AsmList::Asm orr(AsmRegister d, AsmRegister s);
  AsmList::Asm xnorr(AsmRegister d, AsmRegister s);

  // Upper-immediate ALU: one entry, the immediate unchanged.
  AsmList::Asm aluiu(Assembler::Command command, AsmRegister d, AsmRegister s, Immediate v);
  AsmList::Asm addiu(AsmRegister d, AsmRegister s, Immediate v);
  AsmList::Asm andiu(AsmRegister d, AsmRegister s, Immediate v);
  AsmList::Asm oriu(AsmRegister d, AsmRegister s, Immediate v);
  AsmList::Asm xnoriu(AsmRegister d, AsmRegister s, Immediate v);
  AsmList::Asm addiu(AsmRegister d, AsmRegister s, const Value& v);
  AsmList::Asm andiu(AsmRegister d, AsmRegister s, const Value& v);
  AsmList::Asm oriu(AsmRegister d, AsmRegister s, const Value& v);
  AsmList::Asm xnoriu(AsmRegister d, AsmRegister s, const Value& v);

  // Immediate ALU, d := s <op> v: one entry when v fits the instruction,
  // otherwise the constant is split into a 12-bit low and an upper part.
  AsmList alui(Assembler::Command command, AsmRegister d, AsmRegister s, Immediate v);
  AsmList addi(AsmRegister d, AsmRegister s, Immediate v);
  AsmList andi(AsmRegister d, AsmRegister s, Immediate v);
  AsmList ori(AsmRegister d, AsmRegister s, Immediate v);
  AsmList xnori(AsmRegister d, AsmRegister s, Immediate v);
  AsmList addi(AsmRegister d, AsmRegister s, const Value& v);
  AsmList andi(AsmRegister d, AsmRegister s, const Value& v);
  AsmList ori(AsmRegister d, AsmRegister s, const Value& v);
  AsmList xnori(AsmRegister d, AsmRegister s, const Value& v);
  // d := s + v as the fixed pair of a low and an upper add, both protected
  // from the optimiser, whatever v is.
  AsmList addi32(AsmRegister d, AsmRegister s, Immediate v);

  AsmList::Asm ld(AsmRegister r, Address address);
  AsmList::Asm st(AsmRegister r, Address address);
  AsmList::Asm ldio(AsmRegister r);
  AsmList::Asm sdio(AsmRegister r);
  AsmList::Asm ltrig(AsmRegister r);
  AsmList::Asm strig(AsmRegister r);
  AsmList::Asm sid(AsmRegister r);
  AsmList::Asm luser(AsmRegister r, Address address);
  AsmList::Asm suser(AsmRegister r, Address address);
  AsmList::Asm lcnt(AsmRegister r, Address counter);
  AsmList::Asm wtrig(AsmRegister a, AsmRegister b);
  AsmList::Asm wtrigi(int v);
  AsmList::Asm trap();
  AsmList::Asm irpt();
  AsmList::Asm end();
  AsmList::Asm nop();
  AsmList::Asm asmZero(AsmRegister r);
  AsmList::Asm asmOne(AsmRegister r);
  AsmList::Asm asmLabel(const std::string& name);
  AsmList::Asm asmMessage(const std::string& text, bool isError);
  // Loads the value into a and stores a and b to the two mapping registers.
  AsmList smap(AsmRegister a, AsmRegister b, int v);

  // Generation-specific forms.
  AsmList::Asm wvf(AsmRegister a, AsmRegister b, int v);
  AsmList::Asm wvfi(AsmRegister a, AsmRegister b, int v);
  AsmList::Asm wvfs(Assembler::PlayDummyType type, AsmRegister r, int v);
  AsmList::Asm wvft(AsmRegister r, int v);
  AsmList::Asm brz(AsmRegister r, const std::string& label, bool disableOpt);
  AsmList::Asm br(const std::string& label, bool disableOpt);
  AsmList::Asm ssl(AsmRegister r);
  AsmList::Asm ssr(AsmRegister r);
  AsmList::Asm ldiotrig(AsmRegister r);
  bool isCWVFRSupported() const { return impl->isCWVFRSupported(); }

  // --- Placeholders: entries with the empty command that carry a new tree
  // node of their kind; the load planner turns them into instructions. ---

  using WavePtr = std::shared_ptr<WaveformFront>;

  AsmList::Asm asmLoadPlaceholder();
  AsmList::Asm asmBranchNode();
  AsmList::Asm asmLoopNode();
  AsmList::Asm asmSetVarPlaceholder(AsmRegister reg);
  AsmList::Asm asmRate(int rate);
  AsmList::Asm asmLockPlaceholder(const WavePtr& wave, int device);
  AsmList::Asm asmUnlockPlaceholder(const WavePtr& wave, int device);
  AsmList::Asm asmSyncPlaceholderTarvik();
  AsmList::Asm asmDummyPlay();
  AsmList::Asm asmSetPrecompFlags(std::uint32_t flags);
  // An explicit prefetch; an empty wave leaves the node without a waveform.
  AsmList::Asm asmPrefetch(const WavePtr& wave, int device, int reg, int length);

  // A play of the waveform `waves[device]` (looked up by name in the front
  // table); without one it is a dummy play. Marks the waveform for loading
  // and, while it has no wave index, records the play word in it.
  AsmList::Asm asmPlay(const std::vector<WavePtr>& waves, int device, bool onSecondChannel,
                       bool now, bool hold, int rate, std::uint32_t suppress, bool is4Channel,
                       AsmRegister indexOffsetReg, int length, AsmRegister lengthReg,
                       std::uint32_t trigger);
  // An entry of the DIO-selected wave table.
  AsmList::Asm asmTable(int tableIndex, const WavePtr& wave, int device, bool onSecondChannel,
                        bool now, int rate, std::uint32_t suppress, bool is4Channel,
                        AsmRegister indexOffsetReg, int length);
  // The settings of a play of `wave`; `dummy` counts only without a waveform.
  PlayConfig genPlayConfig(const WavePtr& wave, bool onSecondChannel, bool dummy, bool now,
                           bool hold, int rate, std::uint32_t suppress, bool is4Channel,
                           std::uint32_t trigger) const;

  // --- Synchronisation sequences ---

  // The handshake between Tarvik sequencers; `first` on the device that leads.
  AsmList syncTarvik(AsmRegister a, AsmRegister b, bool first);
  // Clears the two synchronisation registers (start of every Tarvik program).
  AsmList unsyncTarvik();
  AsmList::Asm asmSyncMonder();
  // The store that arms the trigger wait `n`.
  AsmList::Asm asmWtrigLSPlaceholder(int n);

  // The 32-bit integer of a language value; a value beyond the range warns
  // ("value ... is out of range for 32 bits") and saturates.
  std::int32_t toInt32(const Value& v) const;

  // Source line stamped into the entries made from now on.
  std::int32_t lineNr = 0;

 private:
  AsmList::Asm load(AsmRegister r, Address address, const char* tag) const;
  AsmList::Asm store(AsmRegister r, Address address, const char* tag) const;
  AsmList::Asm placeholder(Node::NodeType type) const;
  AsmList::Asm wavePlaceholder(Node::NodeType type, const WavePtr& wave, int device) const;
  // Channel mask and marker bits of a play of `wave` (both 0 without one).
  void setChannelsAndMarkers(PlayConfig& config, const WavePtr& wave, bool onSecondChannel) const;
  AsmList aluiConstantThenCombine(Assembler::Command command, AsmRegister d, AsmRegister s,
                                  std::int32_t n);

  std::shared_ptr<WavetableFront> wavetable;
  std::unique_ptr<AsmCommandsImpl> impl;
  WarningCallback warningCallback;
  std::int32_t deviceCount;
};

}  // namespace vexil
