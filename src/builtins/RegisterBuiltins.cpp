// The built-ins of the user registers, the sequencer ID, the sweeper lengths
// and the hardware random generator. A user-register write also tells the
// host which register changed, through the trap record at addresses 16 to 20.

#include <cstdint>
#include <string>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/FloatCompare.hpp"
#include "frontend/Resources.hpp"

namespace vexil {

using namespace builtin;

namespace {

// The trap record: the command code, then its argument. The host reads the
// record when the trap fires.
constexpr AsmCommands::Address kTrapCode = 16;
constexpr AsmCommands::Address kTrapArgument = 17;
// The command code setUserReg writes to kTrapCode before it issues the trap; the register number
// follows in kTrapArgument.
constexpr std::int32_t kUserRegisterWritten = 11;
// The user registers a program may use: the trap record starts right after
// them, and a write notice would overwrite any register from there on.
constexpr std::int32_t kUserRegisters = kTrapCode;
// getUserReg stores constants.userRegReadCode here after a user-register load on VANTOR.
constexpr AsmCommands::Address kMonderWait = 105;

// The hardware generator's I/O words: setPRNGSeed stores the seed here, setPRNGRange stores the
// first value and the range size in the next two, and getPRNGValue loads each draw from the last.
constexpr AsmCommands::Address kPrngSeed = 116;
constexpr AsmCommands::Address kPrngRangeStart = 117;
constexpr AsmCommands::Address kPrngRangeSize = 118;
constexpr AsmCommands::Address kPrngValue = 119;
// A constant seed must lie above zero and be at most this value.
constexpr double kPrngSeedMax = 65535.0;
// This is the largest bound setPRNGRange accepts, so the widest range, 0 to 65534, stores a size
// of 65534 - 0 + 1 = 65535.
constexpr std::int32_t kPrngBoundMax = 65534;

// A user-register number from 0 up to the trap record.
std::int32_t userRegister(const EvalResultValue& arg, const DeviceConstants& constants,
                          int rangeMessage) {
  const std::int32_t number = builtin::wordValue(arg, 0);
  // Both limits hold: the register must sit below the trap record and below the device's
  // userRegisterCount. With a count of 8, register 10 fails; with a count of 32, register 16 still
  // fails because the record starts there.
  const bool inRange = number >= 0 && number < kUserRegisters &&
                       static_cast<std::uint64_t>(number) < constants.userRegisterCount;
  // The caller picks the message, so setUserReg and getUserReg each report their own range error.
  if (!inRange) throw CustomFunctionsValueException(errMsg[rangeMessage], 0);
  return number;
}

}  // namespace

// Emits the write, then the trap record (code kUserRegisterWritten and the register number), then
// the trap, so the record is complete when the host reads it.
EvalResults::Ptr CustomFunctions::setUserReg(const Arguments& args, ScopePtr scope) {
  if (args.size() != 2) throw CustomFunctionsException(errMsg[199]);
  if (!isCompileTimeNumber(args[0])) throw CustomFunctionsException(errMsg[197]);
  // The register number is checked before the value's kind.
  const std::int32_t reg =
      isUnboundParameter(args[0]) ? 0 : userRegister(args[0], constants, 198);
  const EvalResultValue& value = args[1];
  // The value may be a run-time var, stored straight from its register, or a compile-time number,
  // loaded first; any other kind is refused.
  if (value.varType != TYPE_VAR && !isCompileTimeNumber(value)) {
    throw CustomFunctionsException(errMsg[200]);
  }
  auto result = voidResult();
  // With an unbound parameter among the arguments, the checks above still run but no code is
  // emitted.
  if (anyUnboundParameter(args)) return result;
  const auto address = static_cast<AsmCommands::Address>(reg);

  // One temporary carries the constant value and then each trap field in turn; every addi is
  // followed by its store before the register is reused.
  const AsmRegister temp = freshRegister();
  if (value.varType == TYPE_VAR) {
    append(*result, asmCommands->suser(value.reg, address));
  } else {
    append(*result, asmCommands->addi(temp, R0, Immediate(builtin::wordValue(value, 1))));
    append(*result, asmCommands->suser(temp, address));
  }

  append(*result, asmCommands->addi(temp, R0, Immediate(kUserRegisterWritten)));
  append(*result, asmCommands->suser(temp, kTrapCode));
  append(*result, asmCommands->addi(temp, R0, Immediate(reg)));
  append(*result, asmCommands->suser(temp, kTrapArgument));
  issueTrap(result, std::move(scope));
  return result;
}

EvalResults::Ptr CustomFunctions::getUserReg(const Arguments& args, ScopePtr scope) {
  if (args.size() != 1) throw CustomFunctionsException(errMsg[104]);
  if (!isCompileTimeNumber(args[0])) {
    throw CustomFunctionsException(ErrorMessages::format(62, "getUserReg"));
  }
  // An unbound register number yields a var on a fresh register with no load emitted.
  if (isUnboundParameter(args[0])) return varResult(freshRegister());
  const std::int32_t reg = userRegister(args[0], constants, 105);

  const AsmRegister value = freshRegister();
  auto result = varResult(value);
  append(*result, asmCommands->luser(value, static_cast<AsmCommands::Address>(reg)));
  if (targetIs(AwgDeviceType::VANTOR)) {
    // The read takes effect only after this many cycles.
    const AsmRegister wait = freshRegister();
    append(*result, asmCommands->addi(
                        wait, R0, Immediate(static_cast<std::int32_t>(constants.userRegReadCode))));
    append(*result, asmCommands->st(wait, kMonderWait));
  }
  // With two or more devices, the read is followed by the synchronisation of addSyncCommand.
  if (config.deviceCount >= 2) addSyncCommand(result, std::move(scope));
  return result;
}

// A var ID is stored from its register and a constant one is loaded first; a wrong count and any
// other kind give the same error.
EvalResults::Ptr CustomFunctions::setID(const Arguments& args, ScopePtr) {
  if (args.size() != 1) throw CustomFunctionsException(ErrorMessages::format(67, "setID"));
  auto result = EvalResults::make();
  const EvalResultValue& id = args[0];
  if (id.varType == TYPE_VAR) {
    append(*result, asmCommands->sid(id.reg));
  } else if (isCompileTimeNumber(id)) {
    const AsmRegister reg = freshRegister();
    append(*result, asmCommands->addi(reg, R0, Immediate(builtin::wordValue(id, 0))));
    append(*result, asmCommands->sid(reg));
  } else {
    throw CustomFunctionsException(ErrorMessages::format(67, "setID"));
  }
  return result;
}

EvalResults::Ptr CustomFunctions::getSweeperLength(const Arguments& args, ScopePtr scope) {
  if (args.size() != 1) throw CustomFunctionsException(errMsg[108]);
  const EvalResultValue& sweeper = args[0];
  if (!isCompileTimeNumber(sweeper)) {
    throw CustomFunctionsException(ErrorMessages::format(62, "getSweeperLength"));
  }
  if (isUnboundParameter(sweeper)) return varResult(freshRegister());
  const std::int32_t number = builtin::wordValue(sweeper, 0);
  // Only sweeper 1 is accepted, and it resolves to the constant AWG_USERREG_SWEEP_COUNT0 of the
  // scope.
  if (number != 1) throw CustomFunctionsValueException(errMsg[109], 0);
  // The constant's value serves as the address the length is loaded from.
  const std::int32_t reg = builtin::constantValue(
      constantScope(scope), number == 2 ? "AWG_USERREG_SWEEP_COUNT1" : "AWG_USERREG_SWEEP_COUNT0");
  const AsmRegister value = freshRegister();
  auto result = varResult(value);
  append(*result, asmCommands->ld(value, static_cast<AsmCommands::Address>(reg)));
  return result;
}

EvalResults::Ptr CustomFunctions::setPRNGSeed(const Arguments& args, ScopePtr) {
  const std::string name = "setPRNGSeed";
  if (args.size() != 1) throw CustomFunctionsException(ErrorMessages::format(67, name));
  auto result = voidResult();
  const EvalResultValue& seed = args[0];
  // A run-time seed is stored without the range checks below.
  if (seed.varType == TYPE_VAR) {
    append(*result, asmCommands->st(seed.reg, kPrngSeed));
    return result;
  }
  // A text or a wave is no seed: refusing it beats silently seeding nothing.
  if (!isCompileTimeNumber(seed)) throw CustomFunctionsException(ErrorMessages::format(67, name));
  if (isUnboundParameter(seed)) return result;

  const double number = seed.value.toDouble();
  if (number < 0) throw CustomFunctionsValueException(errMsg[203], 0);
  if (floatEqual(number, 0.0)) throw CustomFunctionsValueException(errMsg[204], 0);
  // The negated comparison refuses a NaN seed as well as one above 65535.
  if (!(number <= kPrngSeedMax)) throw CustomFunctionsValueException(errMsg[205], 0);
  const AsmRegister reg = freshRegister();
  append(*result, asmCommands->addi(reg, R0, Immediate(seed.value.toInt())));
  append(*result, asmCommands->st(reg, kPrngSeed));
  return result;
}

// Both bounds must be compile-time numbers from 0 to 65534, with lower not above upper; lower 10
// and upper 20 store 10 and a size of 11.
EvalResults::Ptr CustomFunctions::setPRNGRange(const Arguments& args, ScopePtr) {
  if (args.size() != 2 || !isCompileTimeNumber(args[0]) || !isCompileTimeNumber(args[1])) {
    throw CustomFunctionsException(errMsg[206]);
  }
  if (anyUnboundParameter(args)) return voidResult();
  const std::int32_t lower = builtin::wordValue(args[0], 0);
  const std::int32_t upper = builtin::wordValue(args[1], 1);
  const auto inRange = [](std::int32_t bound) { return bound >= 0 && bound <= kPrngBoundMax; };
  // Out-of-range bounds raise a value error at position 0, while reversed bounds raise the plain
  // error with the same message.
  if (!inRange(lower) || !inRange(upper)) throw CustomFunctionsValueException(errMsg[206], 0);
  if (lower > upper) throw CustomFunctionsException(errMsg[206]);

  auto result = voidResult();
  const AsmRegister reg = freshRegister();
  append(*result, asmCommands->addi(reg, R0, Immediate(lower)));
  append(*result, asmCommands->st(reg, kPrngRangeStart));
  append(*result, asmCommands->addi(reg, R0, Immediate(upper - lower + 1)));
  append(*result, asmCommands->st(reg, kPrngRangeSize));
  return result;
}

// Loads the generator's current value into a fresh register on each call.
EvalResults::Ptr CustomFunctions::getPRNGValue(const Arguments& args, ScopePtr) {
  requireNoArguments(args, "getPRNGValue");
  const AsmRegister value = freshRegister();
  auto result = varResult(value);
  append(*result, asmCommands->ld(value, kPrngValue));
  return result;
}

}  // namespace vexil
