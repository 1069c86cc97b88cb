// The built-ins that wait and keep time, and the waits and synchronisation
// other built-ins share. The Tarvik targets wait by loading a timer and
// waiting on its trigger bit; the Monder targets write the cycle count to a
// wait register.

#include <cstdint>
#include <limits>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"

namespace vexil {

using namespace builtin;

namespace {

// Sequencer I/O addresses of the time keeping.
constexpr AsmCommands::Address kTarvikWaitTimer = 26;
// The Tarvik wait timer sits just before these. kLoggerResetRaskte and kLoggerReset serve
// resetRTLoggerTimestamp, while kMonderWait and kWaitCycles serve the Monder waits.
constexpr AsmCommands::Address kTimestampWait = 27;
constexpr AsmCommands::Address kTimeBase = 28;
constexpr AsmCommands::Address kTimePoint = 29;
constexpr AsmCommands::Address kLoggerResetRaskte = 98;
constexpr AsmCommands::Address kMonderWait = 105;
constexpr AsmCommands::Address kLoggerReset = 109;
constexpr AsmCommands::Address kWaitCycles = 111;

}  // namespace

// A null scope falls back to the global scope for constant lookups.
Resources* CustomFunctions::constantScope(const ScopePtr& scope) const {
  return scope ? scope.get() : globalScope.get();
}

// targets may combine several device types, as kMonderTargets does; any match is enough.
bool CustomFunctions::targetIs(AwgDeviceType targets) const {
  return hasAnyOf(static_cast<AwgDeviceType>(config.deviceType), targets);
}

// A boolean count only warns. A var count goes to the Monder wait register, or on other targets
// into the timer followed by a wait on AWG_WAIT_TRIGGER. A constant goes to waitConstantCycles,
// and an unbound one emits nothing.
EvalResults::Ptr CustomFunctions::wait(const Arguments& args, ScopePtr scope) {
  if (args.size() != 1) throw CustomFunctionsException(ErrorMessages::format(67, "wait"));
  auto result = voidResult();
  const EvalResultValue& cycles = args[0];
  if (builtin::isUnboundParameter(cycles)) return result;
  if (cycles.subType == SUBTYPE_BOOL) warn(ErrorMessages::format(54, "wait"));

  if (cycles.varType == TYPE_VAR) {
    // A run-time count is stored as it is: the program owns its value.
    if (targetIs(kMonderTargets)) {
      append(*result, asmCommands->st(cycles.reg, kMonderWait));
      return result;
    }
    const AsmRegister trigger = freshRegister();
    append(*result, asmCommands->addi(trigger, R0,
                                      Immediate(builtin::constantValue(constantScope(scope),
                                                                       "AWG_WAIT_TRIGGER"))));
    append(*result, asmCommands->st(cycles.reg, kTarvikWaitTimer));
    append(*result, asmCommands->wtrig(trigger, trigger));
    return result;
  }
  if (!builtin::isCompileTimeNumber(cycles)) {
    throw CustomFunctionsException(ErrorMessages::format(67, "wait"));
  }
  waitConstantCycles(*result, cycles, constantScope(scope));
  return result;
}

void CustomFunctions::waitConstantCycles(EvalResults& result, const EvalResultValue& cycles,
                                         Resources* scope) {
  // Negative counts are refused before the count is converted.
  if (cycles.value.toDouble() < 0) throw CustomFunctionsValueException(errMsg[225], 0);
  const std::int32_t count = builtin::countValue(cycles, 0);

  if (targetIs(kMonderTargets)) {
    const AsmRegister counter = freshRegister();
    append(result, asmCommands->addi(counter, R0, Immediate(count)));
    append(result, asmCommands->st(counter, kMonderWait));
    return;
  }
  // The timer sequence itself takes the overhead cycles: shorter waits are nops.
  const auto overhead = static_cast<std::int32_t>(constants.waitOverheadCycles);
  // The comparison uses the value as given: with an overhead of 5, wait(3) emits three nops and
  // wait(100) loads 95 into the timer before waiting on AWG_WAIT_TRIGGER.
  if (cycles.value.toDouble() <= overhead) {
    for (std::int32_t i = 0; i < count; ++i) append(result, asmCommands->nop());
    return;
  }
  const AsmRegister trigger = freshRegister();
  append(result, asmCommands->addi(trigger, R0,
                                   Immediate(builtin::constantValue(scope, "AWG_WAIT_TRIGGER"))));
  const AsmRegister counter = freshRegister();
  append(result, asmCommands->addi(counter, R0, Immediate(count - overhead)));
  append(result, asmCommands->st(counter, kTarvikWaitTimer));
  append(result, asmCommands->wtrig(trigger, trigger));
}

// Both queue waits take no arguments and emit a single instruction each.
EvalResults::Ptr CustomFunctions::waitWave(const Arguments& args, ScopePtr) {
  requireNoArguments(args, "waitWave");
  auto result = voidResult();
  append(*result, asmCommands->wwvf());
  return result;
}

EvalResults::Ptr CustomFunctions::waitPlayQueueEmpty(const Arguments& args, ScopePtr) {
  requireNoArguments(args, "waitPlayQueueEmpty");
  auto result = voidResult();
  append(*result, asmCommands->wwvfq());
  return result;
}

// Its arguments have never been read; programs that pass some still compile.
EvalResults::Ptr CustomFunctions::waitTimestamp(const Arguments&, ScopePtr) {
  auto result = EvalResults::make();
  append(*result, asmCommands->st(R0, kTimestampWait));
  return result;
}

EvalResults::Ptr CustomFunctions::now(const Arguments& args, ScopePtr) {
  requireNoArguments(args, "now");
  auto result = EvalResults::make();
  // Stores R0 to the time base address; now and waitTimestamp write no value of their own.
  append(*result, asmCommands->st(R0, kTimeBase));
  return result;
}

// The time point, from a var register or a constant count, is stored before the wait on
// AWG_TIME_TRIGGER; a boolean time only warns.
EvalResults::Ptr CustomFunctions::at(const Arguments& args, ScopePtr scope) {
  if (args.size() != 1) throw CustomFunctionsException(ErrorMessages::format(67, "at"));
  const EvalResultValue& time = args[0];
  if (time.subType == SUBTYPE_BOOL) warn(ErrorMessages::format(54, "at"));

  auto result = EvalResults::make();
  if (time.varType == TYPE_VAR) {
    append(*result, asmCommands->st(time.reg, kTimePoint));
  } else if (builtin::isCompileTimeNumber(time)) {
    const AsmRegister point = freshRegister();
    append(*result, asmCommands->addi(point, R0, Immediate(builtin::countValue(time, 0))));
    append(*result, asmCommands->st(point, kTimePoint));
  } else {
    throw CustomFunctionsException(ErrorMessages::format(67, "at"));
  }
  const AsmRegister trigger = freshRegister();
  append(*result, asmCommands->addi(
                      trigger, R0,
                      Immediate(builtin::constantValue(constantScope(scope), "AWG_TIME_TRIGGER"))));
  append(*result, asmCommands->wtrig(trigger, trigger));
  return result;
}

EvalResults::Ptr CustomFunctions::sync(const Arguments& args, ScopePtr scope) {
  requireNoArguments(args, "sync");
  // On targets other than VANTOR and RASKKA, this returns the empty void result.
  return addSyncCommand(voidResult(), std::move(scope));
}

EvalResults::Ptr CustomFunctions::resetRTLoggerTimestamp(const Arguments& args, ScopePtr) {
  requireNoArguments(args, "resetRTLoggerTimestamp");
  auto result = voidResult();
  // RASKTE resets its logger at its own address; all other targets use kLoggerReset.
  append(*result,
         asmCommands->st(R0, targetIs(AwgDeviceType::RASKTE) ? kLoggerResetRaskte : kLoggerReset));
  return result;
}

// ---- Shared with other built-ins ----

int CustomFunctions::getWaitTime(int samples, int rate) const {
  // Rates are exponents of a few bits; a larger one would only shift the
  // product out of any register.
  constexpr int kMaxShift = 30;
  // Only a positive rate shifts, by at most 30; 0 and negative rates leave the count as it is.
  const int shift = rate > 0 ? std::min(rate, kMaxShift) : 0;
  if (targetIs(AwgDeviceType::VANTOR)) {
    // On VANTOR, 64 samples at rate 1 give ((64 + 7) << 1) / 8 = 17 blocks and a wait of 17 - 3 =
    // 14; fewer than 4 blocks give 0.
    const std::int64_t blocks = ((static_cast<std::int64_t>(samples) + 7) << shift) / 8;
    return blocks < 4 ? 0 : static_cast<int>(blocks - 3);
  }
  // 32-bit arithmetic, wrapping like the word the sequencer counts in.
  const auto product = static_cast<std::int32_t>((static_cast<std::uint32_t>(samples) + 3u)
                                                 << static_cast<std::uint32_t>(shift));
  // On other targets, 64 samples at rate 2 give ((64 + 3) << 2) / 4 = 67; a product that wraps
  // past 31 bits turns negative, and so does the result.
  return product / 4;
}

// Acts only on Monder targets with exactly two arguments, and otherwise returns result unchanged.
// The second argument, index 1 for the exception and position 2 in the messages, is stored from
// its register or loaded as a non-negative constant into kWaitCycles.
EvalResults::Ptr CustomFunctions::setWaitCyclesReg(const Arguments& args, EvalResults::Ptr result,
                                                   ScopePtr, const std::string& caller) {
  if (!targetIs(kMonderTargets) || args.size() != 2) {
    return result;
  }
  constexpr std::uint64_t kPosition = 1;
  const EvalResultValue& cycles = args[kPosition];
  if (cycles.varType == TYPE_VAR) {
    append(*result, asmCommands->st(cycles.reg, kWaitCycles));
    return result;
  }
  if (!builtin::isCompileTimeNumber(cycles)) {
    throw CustomFunctionsValueException(
        ErrorMessages::format(70, str(cycles.varType), caller, 2, "const or var"), kPosition);
  }
  // The type check comes first, so a non-number is refused before unboundness is tested; an
  // unbound count adds nothing.
  if (builtin::isUnboundParameter(cycles)) return result;
  // The register counts cycles: a negative count would wait for ages.
  if (cycles.value.toDouble() < 0) {
    throw CustomFunctionsValueException(ErrorMessages::format(94, 2, caller), kPosition);
  }
  const AsmRegister count = freshRegister();
  append(*result, asmCommands->addi(count, R0, Immediate(builtin::countValue(cycles, kPosition))));
  append(*result, asmCommands->st(count, kWaitCycles));
  return result;
}

// VANTOR gets the Monder sync sequence, and RASKKA gets a placeholder that also becomes the
// result's node; other targets get nothing.
EvalResults::Ptr CustomFunctions::addSyncCommand(EvalResults::Ptr result, ScopePtr) {
  if (targetIs(AwgDeviceType::VANTOR)) {
    append(*result, asmCommands->asmSyncMonder());
  } else if (targetIs(AwgDeviceType::RASKKA)) {
    // The load planning replaces the placeholder by the synchronisation sequence.
    AsmList::Asm placeholder = asmCommands->asmSyncPlaceholderTarvik();
    result->node = placeholder.node;
    append(*result, std::move(placeholder));
  }
  return result;
}

// Unlike the other waits, this stores to the Monder wait register without checking the target.
EvalResults::Ptr CustomFunctions::addWaitCycles(int cycles, EvalResults::Ptr result, ScopePtr) {
  const AsmRegister count = freshRegister();
  append(*result, asmCommands->addi(count, R0, Immediate(static_cast<std::int32_t>(cycles))));
  append(*result, asmCommands->st(count, kMonderWait));
  return result;
}

}  // namespace vexil
