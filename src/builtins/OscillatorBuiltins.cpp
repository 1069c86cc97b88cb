// The built-ins that act on the oscillators and sine generators: phase
// resets, sine phases, the wait for an oscillator's phase, and the
// frequencies and frequency sweeps of the KELM targets. Each writes fixed
// sequencer addresses and records the node it changes (mode custom), except
// the VANTOR phase reset, which is an ordinary node write.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "builtins/NodeValueEncoding.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil {

using builtin::anyUnboundParameter;
using builtin::append;
using builtin::freshRegister;
using builtin::isCompileTimeNumber;
using builtin::R0;
using builtin::voidResult;

namespace {

// Sequencer addresses of the oscillator built-ins.
constexpr AsmCommands::Address kRaskteResetPhase = 95;
// Every address from here on is a user register written with suser, except the two reset-mask
// addresses, which take a plain st, as the RASKTE phase reset does.
constexpr AsmCommands::Address kResetCode = 105;
// The first of a pair: writeSinePhase adds the sine index, so VANTOR sine 1 is set at 113; the
// KELM targets always use 112.
constexpr AsmCommands::Address kSetSinePhase = 112;
// Same pairing as the set address: sine 0 at 114, sine 1 at 115.
constexpr AsmCommands::Address kIncrementSinePhase = 114;
constexpr AsmCommands::Address kResetMaskKelm = 120;
constexpr AsmCommands::Address kResetMaskKelmte = 122;
// Stored after the frequency and step words by every caller of selectOscillator, then followed by
// the settle wait.
constexpr AsmCommands::Address kOscillatorIndex = 140;
constexpr AsmCommands::Address kSweepStep = 141;
// Low and high halves of a 64-bit frequency word, split by writeLS64bit.
constexpr AsmCommands::Address kFrequencyLow = 142;
constexpr AsmCommands::Address kFrequencyHigh = 143;
// Low and high halves of a 64-bit sweep step word from configFreqSweep; setSweepStep writes the
// one-word address 141 instead.
constexpr AsmCommands::Address kSweepStepLow = 144;
constexpr AsmCommands::Address kSweepStepHigh = 145;

// The cycles the oscillator takes up a new frequency or sweep setting.
constexpr int kSettleCycles = 10;
// The largest frequency, start or step, an oscillator accepts, in Hz.
constexpr double kMaxFrequency = 1e9;

// How the VANTOR oscillators are shared among the sequencers of the device:
// per channel grouping, the number of sequencers; each drives an equal,
// consecutive share of the oscillators.
struct MonderGrouping {
  // Matched against config.deviceCount; a count no entry lists gives no share at all.
  std::int32_t deviceCount;
  std::uint32_t sequencers;
};
// Example: with deviceCount 1 there are 4 sequencers, so without PIM each owns one oscillator;
// with PIM each owns 4, and awgIndex 2 gets mask 0xF << 8 = 0xF00.
constexpr MonderGrouping kMonderGroupings[] = {{1, 4}, {2, 2}, {4, 1}};
constexpr std::uint32_t kMonderOscillators = 4;
constexpr std::uint32_t kMonderOscillatorsWithPim = 16;

// The 32-bit word of a compile-time number, as the language converts it;
// nothing for a number no word holds.
std::optional<std::uint32_t> wordOf(const EvalResultValue& arg) {
  // Accepts numbers above -2^31 - 1 and below 2^32, so both signed and unsigned 32-bit inputs
  // pass; a NaN fails the comparison and gives nothing.
  constexpr double kWordEnd = 0x1p32;
  constexpr double kSignedStart = -0x1p31;
  const double number = arg.value.toDouble();
  if (!(number > kSignedStart - 1.0 && number < kWordEnd)) return std::nullopt;
  // A negative number keeps its two's-complement bits here: -1 becomes 0xFFFFFFFF, which every
  // later range check then refuses.
  return static_cast<std::uint32_t>(arg.value.toInt());
}

// A mask of `count` ones, e.g. lowBits(4) = 0xF; counts of 32 and more are handled apart because
// shifting a 32-bit one by 32 is undefined.
std::uint32_t lowBits(std::uint32_t count) {
  return count >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << count) - 1;
}

// True as soon as one argument is no compile-time number, so an empty list gives false.
bool anyNotCompileTime(const CustomFunctions::Arguments& args) {
  for (const EvalResultValue& arg : args) {
    if (!isCompileTimeNumber(arg)) return true;
  }
  return false;
}

// Message 68 unless the call has `count` arguments.
void requireArgumentCount(const CustomFunctions::Arguments& args, std::size_t count,
                          const std::string& name) {
  if (args.size() != count) {
    throw CustomFunctionsException(ErrorMessages::format(68, name, count, args.size()));
  }
}

// Message 110 names the argument's position, which also goes with the exception for locating the
// value error.
CustomFunctionsValueException invalidArgument(std::uint64_t position, const std::string& name) {
  return CustomFunctionsValueException(ErrorMessages::format(110, position, name), position);
}

}  // namespace

// ---- Oscillator masks ----

std::uint32_t CustomFunctions::monderOscillatorCount() {
  // The count depends on whether the PIM option is available: 4 oscillators without it, 16 with
  // it.
  return optionAvailable("PIM") ? kMonderOscillatorsWithPim : kMonderOscillators;
}

// The mask of the oscillators this sequencer drives: nothing when the grouping is unknown or
// awgIndex is negative or past the grouping's sequencer count; a single sequencer owns them all,
// whatever its index.
std::optional<std::uint32_t> CustomFunctions::monderOscillatorShare() {
  const std::uint32_t oscillators = monderOscillatorCount();
  for (const MonderGrouping& grouping : kMonderGroupings) {
    if (grouping.deviceCount != config.deviceCount) continue;
    const std::uint32_t share = oscillators / grouping.sequencers;
    if (grouping.sequencers == 1) return lowBits(share);
    if (config.awgIndex < 0 || static_cast<std::uint32_t>(config.awgIndex) >= grouping.sequencers) {
      return std::nullopt;
    }
    return lowBits(share) << (share * static_cast<std::uint32_t>(config.awgIndex));
  }
  return std::nullopt;
}

// A mask is refused if it names an oscillator beyond the device's count, or any oscillator outside
// this sequencer's share; with no share, every mask is refused.
bool CustomFunctions::oscMaskCheckMonder(std::uint32_t mask) {
  if (mask > lowBits(monderOscillatorCount())) return false;
  const auto allowed = monderOscillatorShare();
  return allowed && (mask & ~*allowed) == 0;
}

// With no share the set-all mask is empty.
std::uint32_t CustomFunctions::oscMaskSetAllMonder() { return monderOscillatorShare().value_or(0); }

// Unlike VANTOR, any subset of all the device's oscillators is accepted, with no per-sequencer
// share.
bool CustomFunctions::oscMaskCheckOstrel(std::uint32_t mask) const {
  return (mask & ~oscMaskSetAllOstrel()) == 0;
}

std::uint32_t CustomFunctions::oscMaskSetAllOstrel() const {
  return lowBits(constants.oscillatorCount);
}

// ---- Phase reset ----

EvalResults::Ptr CustomFunctions::resetOscPhase(const Arguments& args, ScopePtr scope) {
  // RASKTE takes no mask: the reset is a pulse, storing 1 and then 0 at the reset address.
  if (targetIs(AwgDeviceType::RASKTE)) {
    builtin::requireNoArguments(args, "resetOscPhase");
    auto result = EvalResults::make();
    const AsmRegister one = freshRegister();
    append(*result, asmCommands->addi(one, R0, Immediate(std::int32_t{1})));
    append(*result, asmCommands->st(one, kRaskteResetPhase));
    append(*result, asmCommands->st(R0, kRaskteResetPhase));
    return result;
  }
  // No argument means all oscillators of the sequencer, chosen by the target-specific path from an
  // empty mask.
  if (args.size() >= 2) throw CustomFunctionsException(errMsg[202]);
  std::optional<std::uint32_t> mask;
  if (args.size() == 1) {
    if (!isCompileTimeNumber(args[0])) {
      throw CustomFunctionsException(ErrorMessages::format(62, "resetOscPhase"));
    }
    // Checked only after the type test, so an unbound parameter still has to be a number.
    if (builtin::isUnboundParameter(args[0])) return EvalResults::make();
    mask = wordOf(args[0]);
    // A number no 32-bit word holds gets the same message as a mask the target refuses.
    if (!mask) throw CustomFunctionsException(errMsg[201]);
  }
  return targetIs(AwgDeviceType::VANTOR) ? resetOscPhaseMonder(args, mask, std::move(scope))
                                         : resetOscPhaseOstrel(mask);
}

EvalResults::Ptr CustomFunctions::resetOscPhaseMonder(const Arguments& args,
                                                      std::optional<std::uint32_t> mask,
                                                      ScopePtr scope) {
  // An explicit mask is checked here; the set-all mask is built from the share and needs no check.
  if (mask && !oscMaskCheckMonder(*mask)) throw CustomFunctionsException(errMsg[201]);
  // The mask as the program gave it, so that the node write sees its own value.
  const EvalResultValue value =
      mask ? args[0]
           : EvalResultValue(TYPE_CONST, SUBTYPE_NONE,
                             Value(static_cast<std::int32_t>(oscMaskSetAllMonder())));
  // An ordinary node write, so it picks the fast or trap form and records the node itself; the
  // reset code is appended after whatever it emits, even when it emits nothing.
  auto result = writeToNode(EvalResultValue(TYPE_STRING, "oscs/phasereset"), value,
                            builtin::unitFactor(), std::move(scope));
  storeResetCode(*result);
  return result;
}

EvalResults::Ptr CustomFunctions::resetOscPhaseOstrel(std::optional<std::uint32_t> mask) {
  if (mask && !oscMaskCheckOstrel(*mask)) throw CustomFunctionsException(errMsg[201]);
  auto result = EvalResults::make();
  const AsmRegister word = freshRegister();
  append(*result, asmCommands->addi(word, R0, Immediate(mask.value_or(oscMaskSetAllOstrel()))));
  // KELMTE and the other KELM targets keep the reset mask at different addresses.
  append(*result, asmCommands->st(
                      word, targetIs(AwgDeviceType::KELMTE) ? kResetMaskKelmte : kResetMaskKelm));
  storeResetCode(*result);
  return result;
}

void CustomFunctions::storeResetCode(EvalResults& result) {
  // A reset code of 0 means the target needs no code stored after the mask.
  if (constants.oscPhaseResetCode == 0) return;
  const AsmRegister code = freshRegister();
  append(result, asmCommands->addi(code, R0, Immediate(constants.oscPhaseResetCode)));
  append(result, asmCommands->suser(code, kResetCode));
}

// ---- Sine generator phases ----

EvalResults::Ptr CustomFunctions::setSinePhase(const Arguments& args, ScopePtr) {
  return writeSinePhase(args, "setSinePhase", kSetSinePhase);
}

EvalResults::Ptr CustomFunctions::incrementSinePhase(const Arguments& args, ScopePtr) {
  return writeSinePhase(args, "incrementSinePhase", kIncrementSinePhase);
}

EvalResults::Ptr CustomFunctions::writeSinePhase(const Arguments& args, const std::string& name,
                                                 std::uint32_t firstAddress) {
  auto result = voidResult();
  const bool vantor = targetIs(AwgDeviceType::VANTOR);
  // VANTOR names one of the core's two sine generators; the KELM targets have one.
  const std::size_t expected = vantor ? 2 : 1;
  if (args.size() != expected) {
    throw CustomFunctionsException(ErrorMessages::format(vantor ? 208 : 209, name));
  }
  if (anyNotCompileTime(args)) throw CustomFunctionsException(ErrorMessages::format(62, name));
  // Types are checked before this return, so an unbound parameter still has to be a number.
  if (anyUnboundParameter(args)) return result;

  std::uint32_t sine = 0;
  if (vantor) {
    const auto index = wordOf(args[0]);
    // Only sines 0 and 1 exist; a negative index becomes a large word through wordOf and is
    // refused as well.
    if (!index || *index > 1) throw CustomFunctionsException(ErrorMessages::format(210, name));
    sine = *index;
  }
  // The phase is the last argument: position 1 on VANTOR, 0 otherwise, which is also the position
  // any value error from phaseWord reports.
  const std::uint64_t phasePosition = expected - 1;
  const std::uint32_t phase =
      builtin::phaseWord(args[phasePosition].value.toDouble(), phasePosition);
  const AsmRegister word = freshRegister();
  append(*result, asmCommands->addi(word, R0, Immediate(phase)));
  append(*result, asmCommands->suser(word, firstAddress + sine));

  if (vantor) {
    // Two generators per device, numbered across the group. Example: awgIndex 1, deviceCount 2,
    // deviceIndex 0, sine 1 gives 2 * (2 + 0) + 1 = 5.
    const std::int32_t generator =
        2 * (config.awgIndex * config.deviceCount + config.deviceIndex) + static_cast<int>(sine);
    recordCustomAccess("sines/" + std::to_string(generator) + "/phaseshift");
  } else {
    // The KELM targets always record sine 0 of the channel numbered by awgIndex.
    recordCustomAccess("sgchannels/" + std::to_string(config.awgIndex) + "/sines/0/phaseshift");
  }
  return result;
}

EvalResults::Ptr CustomFunctions::waitSineOscPhase(const Arguments& args, ScopePtr scope) {
  const std::string name = "waitSineOscPhase";
  // Refused under any channel grouping of more than one device, before the arguments are looked
  // at.
  if (config.deviceCount > 1) {
    throw CustomFunctionsException(
        ErrorMessages::format(221, name, config.getChannelGroupingModeString()));
  }
  auto result = voidResult();
  // The trigger used on the KELM targets, which take no argument.
  std::string trigger = "AWG_DEMOD_TRIGGER1_INDEX";
  if (targetIs(AwgDeviceType::VANTOR)) {
    if (args.size() != 1 || !isCompileTimeNumber(args[0])) {
      throw CustomFunctionsException(ErrorMessages::format(62, name));
    }
    if (builtin::isUnboundParameter(args[0])) return result;
    const auto index = wordOf(args[0]);
    // Trigger index 1 or 2 selects the matching demodulator trigger name.
    if (!index || (*index != 1 && *index != 2)) {
      throw CustomFunctionsValueException(ErrorMessages::format(214, name, "1 or 2"), 0);
    }
    trigger = "AWG_DEMOD_TRIGGER" + std::to_string(*index) + "_INDEX";
  } else {
    builtin::requireNoArguments(args, name);
  }
  append(*result, waitTriggerIndex(constantScope(scope), trigger));
  return result;
}

// ---- Oscillator frequencies and sweeps ----

std::uint32_t CustomFunctions::oscillatorIndex(const EvalResultValue& arg,
                                               const std::string& name) const {
  // Range-checked as a double, so a NaN or any value outside 0 to count - 1 is refused at position
  // 0; a fraction such as 1.5 passes the range and is then converted by toInt.
  const double index = arg.value.toDouble();
  const double last = static_cast<double>(constants.oscillatorCount) - 1.0;
  if (!(index >= 0.0 && index <= last)) throw invalidArgument(0, name);
  return static_cast<std::uint32_t>(arg.value.toInt());
}

std::uint64_t CustomFunctions::oscillatorFrequencyWord(const EvalResultValue& arg,
                                                       std::uint64_t position,
                                                       const std::string& name) const {
  // Negative frequencies are accepted up to the same magnitude; a NaN fails the comparison and is
  // refused.
  const double hertz = arg.value.toDouble();
  if (!(std::fabs(hertz) <= kMaxFrequency)) throw invalidArgument(position, name);
  // The signed word is reinterpreted as unsigned, keeping its bits, so a negative frequency splits
  // into its two's-complement halves.
  return static_cast<std::uint64_t>(builtin::frequencyWord(hertz, getSampleClock(), position));
}

void CustomFunctions::selectOscillator(const EvalResults::Ptr& result, std::uint32_t oscillator,
                                       AsmRegister reg, ScopePtr scope) {
  // `reg` is loaded with the oscillator index; setSweepStep relies on this to hand the index back
  // as the call's value.
  append(*result, asmCommands->addi(reg, R0, Immediate(oscillator)));
  append(*result, asmCommands->suser(reg, kOscillatorIndex));
  addWaitCycles(kSettleCycles, result, std::move(scope));
}

std::string CustomFunctions::oscillatorFrequencyNode(std::uint32_t oscillator) const {
  // KELMTE's oscillators sit under its qachannels, the other KELM targets' under sgchannels, both
  // indexed by awgIndex.
  const std::string channels = targetIs(AwgDeviceType::KELMTE) ? "qachannels/" : "sgchannels/";
  return channels + std::to_string(config.awgIndex) + "/oscs/" + std::to_string(oscillator) +
         "/freq";
}

EvalResults::Ptr CustomFunctions::setOscFreq(const Arguments& args, ScopePtr scope) {
  const std::string name = "setOscFreq";
  requireArgumentCount(args, 2, name);
  auto result = voidResult();
  if (anyNotCompileTime(args)) throw CustomFunctionsException(ErrorMessages::format(63, name));
  if (anyUnboundParameter(args)) return result;
  const std::uint32_t oscillator = oscillatorIndex(args[0], name);
  const std::uint64_t frequency = oscillatorFrequencyWord(args[1], 1, name);

  const AsmRegister step = freshRegister();
  // The sweep step register is zeroed before the frequency words are stored.
  append(*result, asmCommands->addi(step, R0, Immediate(std::int32_t{0})));
  append(*result, asmCommands->suser(step, kSweepStep));
  writeLS64bit(frequency, kFrequencyLow, kFrequencyHigh, result, scope);
  selectOscillator(result, oscillator, freshRegister(), scope);
  recordCustomAccess(oscillatorFrequencyNode(oscillator));
  return result;
}

// Arguments are oscillator, start and step; start and step report value errors at positions 1 and
// 2.
EvalResults::Ptr CustomFunctions::configFreqSweep(const Arguments& args, ScopePtr scope) {
  const std::string name = "configFreqSweep";
  requireArgumentCount(args, 3, name);
  auto result = voidResult();
  if (anyNotCompileTime(args)) throw CustomFunctionsException(ErrorMessages::format(65, name));
  if (anyUnboundParameter(args)) return result;
  const std::uint32_t oscillator = oscillatorIndex(args[0], name);
  const std::uint64_t start = oscillatorFrequencyWord(args[1], 1, name);
  const std::uint64_t step = oscillatorFrequencyWord(args[2], 2, name);

  writeLS64bit(start, kFrequencyLow, kFrequencyHigh, result, scope);
  writeLS64bit(step, kSweepStepLow, kSweepStepHigh, result, scope);
  selectOscillator(result, oscillator, freshRegister(), scope);
  // The readout oscillators of KELMTE keep no record of a sweep.
  if (!targetIs(AwgDeviceType::KELMTE)) {
    recordCustomAccess(oscillatorFrequencyNode(oscillator));
  }
  return result;
}

EvalResults::Ptr CustomFunctions::setSweepStep(const Arguments& args, ScopePtr scope) {
  const std::string name = "setSweepStep";
  requireArgumentCount(args, 2, name);
  auto result = voidResult();
  const EvalResultValue& step = args[1];
  // The step may be a run-time value; anything but a number is refused.
  if (!isCompileTimeNumber(args[0]) || (step.varType != TYPE_VAR && !isCompileTimeNumber(step))) {
    throw CustomFunctionsException(ErrorMessages::format(64, name));
  }
  // Even when unbound, the call still yields a run-time value, from a fresh register, for the
  // surrounding expression.
  if (anyUnboundParameter(args)) return builtin::varResult(freshRegister());
  const std::uint32_t oscillator = oscillatorIndex(args[0], name);

  // A run-time step is stored as it is, without the non-negative check a constant gets.
  if (step.varType == TYPE_VAR) {
    append(*result, asmCommands->suser(step.reg, kSweepStep));
  } else {
    // Refuses a negative or NaN constant step at position 1.
    if (!(step.value.toDouble() >= 0.0)) throw invalidArgument(1, name);
    const AsmRegister number = freshRegister();
    append(*result, asmCommands->addi(number, R0, Immediate(builtin::countValue(step, 1))));
    append(*result, asmCommands->suser(number, kSweepStep));
  }
  const AsmRegister selected = freshRegister();
  // The call's value is the register selectOscillator then loads with the oscillator index.
  result->setValue(TYPE_VAR, static_cast<int>(selected));
  selectOscillator(result, oscillator, selected, scope);
  recordCustomAccess(oscillatorFrequencyNode(oscillator));
  return result;
}

void CustomFunctions::recordCustomAccess(const std::string& path) {
  // A node the map does not hold is simply not listed: the write itself
  // goes through the built-in's own registers all the same.
  try {
    // Only a value exception from the lookup is swallowed; any other exception still reaches the
    // caller.
    addNodeAccess(lookupNode(path), AccessMode::Custom);
  } catch (const CustomFunctionsValueException&) {
  }
}

}  // namespace vexil
