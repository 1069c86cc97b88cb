/*
 * Builds single assembly instructions and short instruction sequences for the code generator, each
 * stamped with the current source line through InstructionBuilder. Every register operand that an
 * emitter checks is tested first, and an invalid one raises ResourcesException naming the command.
 * Constants too wide for one ALU immediate are split into the low 12 bits and the upper 20 bits,
 * added by a second ADDIU or combined through a register form. Loads and stores to fixed input and
 * output addresses share two helpers. Device-specific commands go to an implementation chosen once
 * from the device type at construction, and Value immediates are clamped to 32 bits with a
 * warning.
 */
#include "codegen/AsmCommands.hpp"

#include <array>
#include <limits>
#include <utility>

#include <boost/numeric/conversion/converter_policies.hpp>

#include "codegen/InstructionBuilder.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"
#include "frontend/ResourcesException.hpp"
#include "device/AWGCompilerConfig.hpp"

namespace vexil {
namespace {

using Command = Assembler::Command;
// Register 0 serves as the zero source: adding an immediate to it loads a constant.
const AsmRegister R0(0);

// The range of an immediate that one ALU instruction takes. The field is 20
// bits wide; the ends of its signed range are left to the split form.
constexpr std::int32_t kMinSingleImmediate = -524287;
// For example, 524286 fits in one instruction, while 524287 and -524288 take the split form.
constexpr std::int32_t kMaxSingleImmediate = 524286;
// A split constant: the low 12 bits, then the upper 20 bits added shifted.
constexpr std::uint32_t kLowBitsMask = 0xFFF;
constexpr int kUpperShift = 12;

// Input and output register addresses of ld and st.
constexpr AsmCommands::Address kDioAddress = 32;
// sid stores here, while ldio and sdio share kDioAddress.
constexpr AsmCommands::Address kDioSetAddress = 33;
constexpr AsmCommands::Address kTriggerAddress = 34;
// lcnt adds the counter number, so counter 1 is read from address 101.
constexpr AsmCommands::Address kCounterBase = 100;
constexpr AsmCommands::Address kMapAddress = 98;
constexpr AsmCommands::Address kMapSourceAddress = 99;

// The register-register command that combines a built constant for each
// immediate logic command.
struct SplitLogic {
  Command immediate;
  Command registerForm;
};
// ADDI is absent because alui splits it directly; any other command that reaches
// aluiConstantThenCombine is refused with message 215.
constexpr std::array<SplitLogic, 3> kSplitLogic{{
    {Assembler::ANDI, Assembler::ANDR},
    {Assembler::ORI, Assembler::ORR},
    {Assembler::XNORI, Assembler::XNORR},
}};

// Overload for emitters that pass a literal name instead of a Command.
void requireValid(AsmRegister reg, const char* tag) {
  if (!reg.isValid()) throw ResourcesException(ErrorMessages::format(0, std::string(tag)));
}

std::string mnemonic(Command command) { return Assembler::commandToString(command); }

// The message names the command; its name is looked up only then, as the
// emitters check every register they are given.
void requireValid(AsmRegister reg, Command command) {
  if (!reg.isValid()) throw ResourcesException(ErrorMessages::format(0, mnemonic(command)));
}

// The cast to unsigned makes a negative n yield its two's-complement low bits: -1 gives 0xFFF.
std::uint32_t lowBits(std::int32_t n) { return static_cast<std::uint32_t>(n) & kLowBitsMask; }
// A logical shift of the unsigned value with no sign extension: -1 gives 0xFFFFF, and -524288
// gives 0xFFF80.
std::uint32_t upperBits(std::int32_t n) { return static_cast<std::uint32_t>(n) >> kUpperShift; }

// A virtual register of the compilation that nobody else uses.
AsmRegister freshRegister() { return AsmRegister(Resources::getRegisterNumber()); }

}  // namespace

// The per-device implementation is fetched once here and serves every wvf, brz, ssl, ssr and
// ldiotrig call afterwards.
AsmCommands::AsmCommands(const AWGCompilerConfig& config, std::shared_ptr<WavetableFront> wavetable,
                         WarningCallback warningCallback)
    : wavetable(std::move(wavetable)),
      impl(AsmCommandsImpl::getInstance(static_cast<AwgDeviceType>(config.deviceType))),
      warningCallback(std::move(warningCallback)),
      deviceCount(config.deviceCount) {}

AsmCommands::~AsmCommands() = default;

AsmList::Asm AsmCommands::prf(AsmRegister a, AsmRegister b, int v) {
  requireValid(a, "PRF");
  requireValid(b, "PRF");
  // a goes into field C and b into field A, with v as the immediate.
  return InstructionBuilder(Assembler::PRF).C(a).A(b).imm(Immediate(v)).at(lineNr);
}

AsmList::Asm AsmCommands::wprf() { return InstructionBuilder(Assembler::WPRF).at(lineNr); }
AsmList::Asm AsmCommands::wwvfq() { return InstructionBuilder(Assembler::WWVFQ).at(lineNr); }
AsmList::Asm AsmCommands::sync() { return InstructionBuilder(Assembler::SYNC).at(lineNr); }
AsmList::Asm AsmCommands::wwvf() { return InstructionBuilder(Assembler::WWVF).at(lineNr); }

AsmList::Asm AsmCommands::cwvf(int word) {
  return InstructionBuilder(Assembler::CWVF).imm(Immediate(word)).at(lineNr);
}

AsmList::Asm AsmCommands::cwvfr(AsmRegister r) {
  return InstructionBuilder(Assembler::CWVFR).A(r).at(lineNr);
}

AsmList::Asm AsmCommands::brnz(AsmRegister r, const std::string& label, bool disableOpt) {
  requireValid(r, "BRNZ");
  return InstructionBuilder(Assembler::BRNZ).A(r).target(label).at(lineNr, disableOpt);
}

AsmList::Asm AsmCommands::brgz(AsmRegister r, const std::string& label, bool disableOpt) {
  requireValid(r, "BRGZ");
  return InstructionBuilder(Assembler::BRGZ).A(r).target(label).at(lineNr, disableOpt);
}

// Register form: d goes into C and s into A, so the result replaces d.
AsmList::Asm AsmCommands::alur(Command command, AsmRegister d, AsmRegister s) {
  requireValid(d, command);
  requireValid(s, command);
  return InstructionBuilder(command).C(d).A(s).at(lineNr);
}

AsmList::Asm AsmCommands::addr(AsmRegister d, AsmRegister s) { return alur(Assembler::ADDR, d, s); }
AsmList::Asm AsmCommands::subr(AsmRegister d, AsmRegister s) { return alur(Assembler::SUBR, d, s); }
AsmList::Asm AsmCommands::andr(AsmRegister d, AsmRegister s) { return alur(Assembler::ANDR, d, s); }
AsmList::Asm AsmCommands::orr(AsmRegister d, AsmRegister s) { return alur(Assembler::ORR, d, s); }
AsmList::Asm AsmCommands::xnorr(AsmRegister d, AsmRegister s) {
  return alur(Assembler::XNORR, d, s);
}

// The unsigned-immediate forms have no range check: the value is emitted as given. The split paths
// rely on this to add the upper 20 bits.
AsmList::Asm AsmCommands::aluiu(Command command, AsmRegister d, AsmRegister s, Immediate v) {
  requireValid(d, command);
  requireValid(s, command);
  return InstructionBuilder(command).B(d).A(s).imm(std::move(v)).at(lineNr);
}

AsmList::Asm AsmCommands::addiu(AsmRegister d, AsmRegister s, Immediate v) {
  return aluiu(Assembler::ADDIU, d, s, std::move(v));
}
AsmList::Asm AsmCommands::andiu(AsmRegister d, AsmRegister s, Immediate v) {
  return aluiu(Assembler::ANDIU, d, s, std::move(v));
}
AsmList::Asm AsmCommands::oriu(AsmRegister d, AsmRegister s, Immediate v) {
  return aluiu(Assembler::ORIU, d, s, std::move(v));
}
AsmList::Asm AsmCommands::xnoriu(AsmRegister d, AsmRegister s, Immediate v) {
  return aluiu(Assembler::XNORIU, d, s, std::move(v));
}
// The Value overloads go through toInt32, so an out-of-range value is clamped with a warning
// instead of throwing.
AsmList::Asm AsmCommands::addiu(AsmRegister d, AsmRegister s, const Value& v) {
  return addiu(d, s, Immediate(toInt32(v)));
}
AsmList::Asm AsmCommands::andiu(AsmRegister d, AsmRegister s, const Value& v) {
  return andiu(d, s, Immediate(toInt32(v)));
}
AsmList::Asm AsmCommands::oriu(AsmRegister d, AsmRegister s, const Value& v) {
  return oriu(d, s, Immediate(toInt32(v)));
}
AsmList::Asm AsmCommands::xnoriu(AsmRegister d, AsmRegister s, const Value& v) {
  return xnoriu(d, s, Immediate(toInt32(v)));
}

AsmList AsmCommands::alui(Command command, AsmRegister d, AsmRegister s, Immediate v) {
  requireValid(d, command);
  requireValid(s, command);
  // For example, 600000 is above 524286, so an ADDI takes the split path: low 1984, upper 146. The
  // pair adds 1984 + 146·4096 = 600000.
  const std::int32_t n = static_cast<int>(v);

  if (n >= kMinSingleImmediate && n <= kMaxSingleImmediate) {
    return AsmList(InstructionBuilder(command).B(d).A(s).imm(Immediate(n)).at(lineNr));
  }
  if (command == Assembler::ADDI) {
    // s + low, then + (upper << 12): the pair adds n.
    const auto low = static_cast<std::int32_t>(lowBits(n));
    AsmList list(InstructionBuilder(Assembler::ADDI).B(d).A(s).imm(Immediate(low)).at(lineNr));
    list.append(aluiu(Assembler::ADDIU, d, d, Immediate(upperBits(n))));
    return list;
  }
  return aluiConstantThenCombine(command, d, s, n);
}

// A logic operation with a constant that needs two instructions: the
// constant is built in a register and combined with the register form. The
// constant goes into d unless d is also the source, whose value it would
// destroy; then it goes into a fresh register.
AsmList AsmCommands::aluiConstantThenCombine(Command command, AsmRegister d, AsmRegister s,
                                             std::int32_t n) {
  const SplitLogic* logic = nullptr;
  for (const SplitLogic& candidate : kSplitLogic) {
    if (candidate.immediate == command) logic = &candidate;
  }
  if (logic == nullptr) throw ResourcesException(ErrorMessages::format(215, mnemonic(command)));

  // andi(r5, r5, n) builds n in a fresh register and then emits ANDR r5, fresh. andi(r5, r6, n)
  // builds n in r5 and then emits ANDR r5, r6.
  const AsmRegister constant = d == s ? freshRegister() : d;
  AsmList list(
      InstructionBuilder(Assembler::ADDI).B(constant).A(R0).imm(Immediate(lowBits(n))).at(lineNr));
  list.append(aluiu(Assembler::ADDIU, constant, constant, Immediate(upperBits(n))));
  // The register form computes C := C <op> A, and the operations commute.
  list.append(alur(logic->registerForm, d, constant == d ? s : constant));
  return list;
}

AsmList AsmCommands::addi(AsmRegister d, AsmRegister s, Immediate v) {
  return alui(Assembler::ADDI, d, s, std::move(v));
}
AsmList AsmCommands::andi(AsmRegister d, AsmRegister s, Immediate v) {
  return alui(Assembler::ANDI, d, s, std::move(v));
}
AsmList AsmCommands::ori(AsmRegister d, AsmRegister s, Immediate v) {
  return alui(Assembler::ORI, d, s, std::move(v));
}
AsmList AsmCommands::xnori(AsmRegister d, AsmRegister s, Immediate v) {
  return alui(Assembler::XNORI, d, s, std::move(v));
}
AsmList AsmCommands::addi(AsmRegister d, AsmRegister s, const Value& v) {
  return addi(d, s, Immediate(toInt32(v)));
}
AsmList AsmCommands::andi(AsmRegister d, AsmRegister s, const Value& v) {
  return andi(d, s, Immediate(toInt32(v)));
}
AsmList AsmCommands::ori(AsmRegister d, AsmRegister s, const Value& v) {
  return ori(d, s, Immediate(toInt32(v)));
}
AsmList AsmCommands::xnori(AsmRegister d, AsmRegister s, const Value& v) {
  return xnori(d, s, Immediate(toInt32(v)));
}

// Always emits two instructions, even for small values: 5 gives ADDI d,s,5 then ADDIU d,d,0. Both
// carry disableOpt, the ADDI through at and the ADDIU by setting its field.
AsmList AsmCommands::addi32(AsmRegister d, AsmRegister s, Immediate v) {
  requireValid(d, "addi32");
  requireValid(s, "addi32");
  const std::int32_t n = static_cast<int>(v);
  AsmList list(InstructionBuilder(Assembler::ADDI)
                   .B(d)
                   .A(s)
                   .imm(Immediate(lowBits(n)))
                   .at(lineNr, /*disableOpt=*/true));
  AsmList::Asm upper = aluiu(Assembler::ADDIU, d, d, Immediate(upperBits(n)));
  upper.disableOpt = true;
  list.append(upper);
  return list;
}

// Every register load and store: the caller's own name goes into the refusal
// of an invalid register.
AsmList::Asm AsmCommands::load(AsmRegister r, Address address, const char* tag) const {
  requireValid(r, tag);
  return InstructionBuilder(Assembler::LD).B(r).imm(Immediate(address)).at(lineNr);
}

AsmList::Asm AsmCommands::store(AsmRegister r, Address address, const char* tag) const {
  requireValid(r, tag);
  return InstructionBuilder(Assembler::ST).A(r).imm(Immediate(address)).at(lineNr);
}

AsmList::Asm AsmCommands::ld(AsmRegister r, Address address) { return load(r, address, "LD"); }
AsmList::Asm AsmCommands::st(AsmRegister r, Address address) { return store(r, address, "ST"); }
AsmList::Asm AsmCommands::ldio(AsmRegister r) { return load(r, kDioAddress, "LDIO"); }
AsmList::Asm AsmCommands::sdio(AsmRegister r) { return store(r, kDioAddress, "SDIO"); }
AsmList::Asm AsmCommands::ltrig(AsmRegister r) { return load(r, kTriggerAddress, "LTRIG"); }
AsmList::Asm AsmCommands::strig(AsmRegister r) { return store(r, kTriggerAddress, "STRIG"); }
AsmList::Asm AsmCommands::sid(AsmRegister r) { return store(r, kDioSetAddress, "SDI"); }

AsmList::Asm AsmCommands::luser(AsmRegister r, Address address) {
  return load(r, address, "LUSER");
}

AsmList::Asm AsmCommands::suser(AsmRegister r, Address address) {
  return store(r, address, "SUSER");
}

AsmList::Asm AsmCommands::lcnt(AsmRegister r, Address counter) {
  return load(r, counter + kCounterBase, "LCNT");
}

// a is the mask register in C and b the expected value in A, as the trigger waits pass them.
AsmList::Asm AsmCommands::wtrig(AsmRegister a, AsmRegister b) {
  requireValid(a, "WTRIG");
  requireValid(b, "WTRIG");
  return InstructionBuilder(Assembler::WTRIG).C(a).A(b).at(lineNr);
}

// Takes no registers, so there is nothing to check.
AsmList::Asm AsmCommands::wtrigi(int v) {
  return InstructionBuilder(Assembler::WTRIGI).imm(Immediate(v)).at(lineNr);
}

AsmList::Asm AsmCommands::trap() { return InstructionBuilder(Assembler::TRAP).at(lineNr); }
AsmList::Asm AsmCommands::irpt() { return InstructionBuilder(Assembler::IRPT).at(lineNr); }
AsmList::Asm AsmCommands::end() { return InstructionBuilder(Assembler::END).at(lineNr); }
AsmList::Asm AsmCommands::nop() { return InstructionBuilder(Assembler::NOP).at(lineNr); }

// Both load their constant by adding it to R0.
AsmList::Asm AsmCommands::asmZero(AsmRegister r) {
  return InstructionBuilder(Assembler::ADDI).B(r).A(R0).imm(Immediate(0)).at(lineNr);
}

AsmList::Asm AsmCommands::asmOne(AsmRegister r) {
  return InstructionBuilder(Assembler::ADDI).B(r).A(R0).imm(Immediate(1)).at(lineNr);
}

// Labels and messages belong to no source line.
AsmList::Asm AsmCommands::asmLabel(const std::string& name) {
  return InstructionBuilder(Assembler::LABEL).target(name).at(0);
}

// ERR or MSG, chosen by isError, with the text carried as the immediate.
AsmList::Asm AsmCommands::asmMessage(const std::string& text, bool isError) {
  return InstructionBuilder(isError ? Assembler::ERR : Assembler::MSG).imm(Immediate(text)).at(0);
}

// Loads v into a first, storing it to the map address, and then stores b to the map source
// address; the caller's value in a is overwritten.
AsmList AsmCommands::smap(AsmRegister a, AsmRegister b, int v) {
  requireValid(a, "SMAP");
  requireValid(b, "SMAP");
  AsmList list = addi(a, R0, Immediate(v));
  list.append(st(a, kMapAddress));
  list.append(st(b, kMapSourceAddress));
  return list;
}

// Only a is checked here; b goes to the device implementation as given.
AsmList::Asm AsmCommands::wvf(AsmRegister a, AsmRegister b, int v) {
  requireValid(a, "WVF");
  return impl->wvf(a, b, v, lineNr);
}

AsmList::Asm AsmCommands::wvfi(AsmRegister a, AsmRegister b, int v) {
  requireValid(a, "WVFI");
  return impl->wvfi(a, b, v, lineNr);
}

AsmList::Asm AsmCommands::wvfs(Assembler::PlayDummyType type, AsmRegister r, int v) {
  if (type != Assembler::PLAY_NORMAL && type != Assembler::PLAY_DUMMY) {
    // The dummy flag is a one-bit field.
    throw ResourcesException(ErrorMessages::format(5, "WVFS", 1));
  }
  // A missing register plays without an address offset.
  const AsmRegister reg = static_cast<int>(r) > 0 ? r : R0;
  return impl->wvfs(type, reg, v, lineNr);
}

AsmList::Asm AsmCommands::wvft(AsmRegister r, int v) { return impl->wvft(r, v, lineNr); }

AsmList::Asm AsmCommands::brz(AsmRegister r, const std::string& label, bool disableOpt) {
  requireValid(r, "BRZ");
  return impl->brz(r, label, disableOpt, lineNr);
}

// Tests R0, the zero source, so the branch is always taken.
AsmList::Asm AsmCommands::br(const std::string& label, bool disableOpt) {
  return brz(R0, label, disableOpt);
}

AsmList::Asm AsmCommands::ssl(AsmRegister r) {
  requireValid(r, "SSL");
  return impl->ssl(r, lineNr);
}

AsmList::Asm AsmCommands::ssr(AsmRegister r) {
  requireValid(r, "SSR");
  return impl->ssr(r, lineNr);
}

AsmList::Asm AsmCommands::ldiotrig(AsmRegister r) {
  requireValid(r, "LDIOTRIG");
  return impl->ldiotrig(r, lineNr);
}

// Value::toInt signals overflow with boost exceptions. Each is turned into message 5 through the
// warning callback and a clamp, so 3e9 warns and yields 2147483647. Other exceptions propagate.
std::int32_t AsmCommands::toInt32(const Value& v) const {
  try {
    return v.toInt();
  } catch (const boost::numeric::positive_overflow&) {
    warningCallback(ErrorMessages::format(5, v.toDouble(), 32));
    return std::numeric_limits<std::int32_t>::max();
  } catch (const boost::numeric::negative_overflow&) {
    warningCallback(ErrorMessages::format(5, v.toDouble(), 32));
    return std::numeric_limits<std::int32_t>::min();
  }
}

}  // namespace vexil
