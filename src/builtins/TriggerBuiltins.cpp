// The built-ins that wait for and read the trigger inputs, the DIO port, the
// pulse counters and the feedback data, and drive the trigger and DIO
// outputs. The Tarvik targets wait on masked trigger bits (wtrig); the
// Monder targets wait by a store to the address of a trigger index. The
// external-trigger claims are made by the dispatcher from the table rows.

#include <cstdint>
#include <string>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "builtins/FeedbackDataTypes.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"

namespace vexil {

using namespace builtin;

namespace {

constexpr AwgDeviceType kKelmSequencers =
    AwgDeviceType::KELMTE | AwgDeviceType::KELMDI | AwgDeviceType::KELMFO;

// Address that readFeedback loads on the KELMTE target in place of the data type's own address.
constexpr AsmCommands::Address kKelmteFeedback = 106;

// Upper bound of the demodulator numbers that waitDemodOscPhase and waitDemodSample accept; it
// matches the "between 1 and 8" text of their message.
constexpr int kDemodulatorCount = 8;
// Node that setDIO records as accessed after emitting the DIO write.
const char* const kDioOutputNode = "_/dios/0/output";
const char* const kDemodWarning =
    "second argument to waitDemodOscPhase is deprecated and will be ignored";

// Builds, but does not throw, the exception for a message id and built-in name, so callers write
// "throw refusal(...)".
CustomFunctionsException refusal(int id, const std::string& name) {
  return CustomFunctionsException(ErrorMessages::format(id, name));
}

// One compile-time argument, else message 62.
const EvalResultValue& singleConstant(const CustomFunctions::Arguments& args,
                                      const std::string& name) {
  // Returns a reference into args, valid only as long as the caller's argument list lives.
  if (args.size() != 1 || !isCompileTimeNumber(args[0])) throw refusal(62, name);
  return args[0];
}

// Two compile-time arguments, else message 63.
void requireTwoConstants(const CustomFunctions::Arguments& args, const std::string& name) {
  if (args.size() != 2 || !isCompileTimeNumber(args[0]) || !isCompileTimeNumber(args[1])) {
    throw refusal(63, name);
  }
}

// Message 214 with the accepted range spelled out. The demodulator waits build the same message
// themselves, but as a value exception.
CustomFunctionsException badIndex(const std::string& name, const char* accepted) {
  return CustomFunctionsException(ErrorMessages::format(214, name, accepted));
}

bool isOneOrTwo(std::int32_t number) { return number == 1 || number == 2; }

}  // namespace

// ---- Waits ----

AsmList::Asm CustomFunctions::waitTriggerIndex(Resources* scope, const std::string& indexName) {
  // Looks up the named index constant in scope and emits the placeholder wait with its value; the
  // Monder targets wait this way instead of on a mask.
  return asmCommands->asmWtrigLSPlaceholder(builtin::constantValue(scope, indexName));
}

void CustomFunctions::waitTriggerMask(EvalResults& result, Resources* scope,
                                      const std::string& maskName) {
  // Uses one fresh register as both mask and expected value, so the wait ends when every masked
  // bit is set. AWG_MAP_TRIGGER with value 4 gives addi r,R0,4 then wtrig r,r.
  const AsmRegister mask = freshRegister();
  append(result, asmCommands->addi(mask, R0, Immediate(builtin::constantValue(scope, maskName))));
  append(result, asmCommands->wtrig(mask, mask));
}

// Both arguments are compile-time numbers: the mask, then the bit pattern the masked inputs must
// equal. waitTrigger(3,1) loads 3 and 1 into two registers; waitTrigger(3,3) needs only one.
EvalResults::Ptr CustomFunctions::waitTrigger(const Arguments& args, ScopePtr) {
  requireTwoConstants(args, "waitTrigger");
  const std::int32_t maskBits = builtin::wordValue(args[0], 0);
  const std::int32_t valueBits = builtin::wordValue(args[1], 1);
  auto result = voidResult();
  const AsmRegister mask = freshRegister();
  append(*result, asmCommands->addi(mask, R0, Immediate(maskBits)));
  // When the pattern equals the mask, the mask register doubles as the value, which saves a
  // register and an addi.
  if (maskBits == valueBits) {
    append(*result, asmCommands->wtrig(mask, mask));
    return result;
  }
  const AsmRegister value = freshRegister();
  append(*result, asmCommands->addi(value, R0, Immediate(valueBits)));
  append(*result, asmCommands->wtrig(mask, value));
  return result;
}

EvalResults::Ptr CustomFunctions::waitAnaTrigger(const Arguments& args, ScopePtr scope) {
  requireTwoConstants(args, "waitAnaTrigger");
  auto result = voidResult();
  // An unbound parameter yields an empty void result. The argument check above still runs first,
  // so a wrong argument count is refused even then.
  if (anyUnboundParameter(args)) return result;
  const std::int32_t trigger = builtin::wordValue(args[0], 0);
  if (!isOneOrTwo(trigger)) throw badIndex("waitAnaTrigger", "1 or 2");
  const std::int32_t maskBits =
      builtin::constantValue(constantScope(scope), "AWG_ANA_TRIGGER" + std::to_string(trigger));
  // A true level waits for the bit to be set (value = mask), a false one for it to be clear (value
  // 0). waitAnaTrigger(2, false) loads AWG_ANA_TRIGGER2 and 0.
  const std::int32_t expected = args[1].value.toBool() ? maskBits : 0;
  const AsmRegister mask = freshRegister();
  const AsmRegister value = freshRegister();
  append(*result, asmCommands->addi(mask, R0, Immediate(maskBits)));
  append(*result, asmCommands->addi(value, R0, Immediate(expected)));
  append(*result, asmCommands->wtrig(mask, value));
  return result;
}

EvalResults::Ptr CustomFunctions::waitDigTrigger(const Arguments& args, ScopePtr scope) {
  const std::string name = "waitDigTrigger";
  // Monder targets take one argument and wait by index; the others take trigger and level and wait
  // by mask. The two paths word the accepted range differently.
  if (targetIs(kMonderTargets)) {
    const EvalResultValue& trigger = singleConstant(args, name);
    auto result = voidResult();
    if (isUnboundParameter(trigger)) return result;
    const std::int32_t number = builtin::wordValue(trigger, 0);
    if (!isOneOrTwo(number)) throw badIndex(name, "either 1 or 2");
    append(*result, waitTriggerIndex(constantScope(scope),
                                     "AWG_DIG_TRIGGER" + std::to_string(number) + "_INDEX"));
    return result;
  }
  requireTwoConstants(args, name);
  auto result = voidResult();
  if (anyUnboundParameter(args)) return result;
  const std::int32_t number = builtin::wordValue(args[0], 0);
  if (!isOneOrTwo(number)) throw badIndex(name, "1 or 2");
  const AsmRegister mask = freshRegister();
  append(*result,
         asmCommands->addi(mask, R0,
                           Immediate(builtin::constantValue(
                               constantScope(scope), "AWG_DIG_TRIGGER" + std::to_string(number)))));
  // R0 as the value register waits for the bit to be clear, with no second addi; a true level
  // reuses the mask register.
  append(*result, asmCommands->wtrig(mask, args[1].value.toBool() ? mask : R0));
  return result;
}

EvalResults::Ptr CustomFunctions::waitDIOTrigger(const Arguments& args, ScopePtr scope) {
  requireNoArguments(args, "waitDIOTrigger");
  auto result = voidResult();
  // Monder targets wait by the map-trigger index; the others wait on the AWG_MAP_TRIGGER mask.
  if (targetIs(kMonderTargets)) {
    append(*result, waitTriggerIndex(constantScope(scope), "AWG_MAP_TRIGGER_INDEX"));
  } else {
    waitTriggerMask(*result, constantScope(scope), "AWG_MAP_TRIGGER");
  }
  return result;
}

EvalResults::Ptr CustomFunctions::waitTLinkTrigger(const Arguments& args, ScopePtr scope) {
  requireNoArguments(args, "waitTLinkTrigger");
  auto result = voidResult();
  // VANTOR is tested first and waits by the same map index as waitDIOTrigger. The Kelm sequencers
  // use their own TLINK index, and the other targets emit the same mask wait as waitDIOTrigger.
  if (targetIs(AwgDeviceType::VANTOR)) {
    append(*result, waitTriggerIndex(constantScope(scope), "AWG_MAP_TRIGGER_INDEX"));
  } else if (targetIs(kKelmSequencers)) {
    append(*result, waitTriggerIndex(constantScope(scope), "AWG_TLINK_TRIGGER_INDEX"));
  } else {
    waitTriggerMask(*result, constantScope(scope), "AWG_MAP_TRIGGER");
  }
  return result;
}

EvalResults::Ptr CustomFunctions::waitCntTrigger(const Arguments& args, ScopePtr scope) {
  const std::string name = "waitCntTrigger";
  // The count is tested before singleConstant, so a wrong count gets message 67 and
  // singleConstant's 62 is left for a non-constant argument.
  if (args.size() != 1) throw refusal(67, name);
  const EvalResultValue& counter = singleConstant(args, name);
  auto result = voidResult();
  if (isUnboundParameter(counter)) return result;
  // Compared unsigned, so a negative number is refused by the same test.
  const auto number = static_cast<std::uint32_t>(builtin::wordValue(counter, 0));
  // For example, -1 becomes 4294967295 and fails the test, while 0 and 1 pass.
  if (number > 1) throw badIndex(name, "either 0 or 1");
  // Waits by AWG_CNT_TRIGGER0_INDEX or AWG_CNT_TRIGGER1_INDEX.
  append(*result, waitTriggerIndex(constantScope(scope),
                                   "AWG_CNT_TRIGGER" + std::to_string(number) + "_INDEX"));
  return result;
}

EvalResults::Ptr CustomFunctions::waitDemodOscPhase(const Arguments& args, ScopePtr scope) {
  const std::string name = "waitDemodOscPhase";
  // Zero or more than two arguments get message 62. A second argument only warns and is never
  // checked for type.
  if (args.empty() || args.size() > 2) throw refusal(62, name);
  if (args.size() == 2) warn(kDemodWarning);
  if (!isCompileTimeNumber(args[0])) throw refusal(62, name);
  auto result = voidResult();
  // The ignored second argument is no reason to wait for the call.
  if (isUnboundParameter(args[0])) return result;
  const std::int32_t demodulator = builtin::wordValue(args[0], 0);
  if (demodulator < 1 || demodulator > kDemodulatorCount) {
    throw CustomFunctionsValueException(ErrorMessages::format(214, name, "between 1 and 8"), 0);
  }
  // Demodulator 3 waits until the AWG_DEMOD_TRIGGER3 mask bits are set.
  waitTriggerMask(*result, constantScope(scope), "AWG_DEMOD_TRIGGER" + std::to_string(demodulator));
  return result;
}

EvalResults::Ptr CustomFunctions::waitDemodSample(const Arguments& args, ScopePtr scope) {
  const std::string name = "waitDemodSample";
  const EvalResultValue& demod = singleConstant(args, name);
  auto result = voidResult();
  if (isUnboundParameter(demod)) return result;
  const std::int32_t demodulator = builtin::wordValue(demod, 0);
  if (demodulator < 1 || demodulator > kDemodulatorCount) {
    throw CustomFunctionsValueException(ErrorMessages::format(214, name, "between 1 and 8"), 0);
  }
  // Each demodulator n has its own AWG_DEMODRATE_TRIGGERn mask. Waiting set then clear ends on the
  // falling edge, so two calls in a row cannot both pass on one high level.
  const std::int32_t maskBits = builtin::constantValue(
      constantScope(scope), "AWG_DEMODRATE_TRIGGER" + std::to_string(demodulator));
  // Wait for the sample-rate trigger bit to be set, then for it to clear again.
  const AsmRegister mask = freshRegister();
  const AsmRegister set = freshRegister();
  const AsmRegister clear = freshRegister();
  append(*result, asmCommands->addi(mask, R0, Immediate(maskBits)));
  append(*result, asmCommands->addi(set, R0, Immediate(maskBits)));
  append(*result, asmCommands->addi(clear, R0, Immediate(0)));
  append(*result, asmCommands->wtrig(mask, set));
  append(*result, asmCommands->wtrig(mask, clear));
  return result;
}

// ---- Reads ----

EvalResults::Ptr CustomFunctions::getTrigger(const Arguments& args, ScopePtr) {
  // Has no unbound-parameter check. The result is the raw masked bits, not normalised: with mask 5
  // and inputs 7 it yields 5.
  const EvalResultValue& maskArg = singleConstant(args, "getTrigger");
  const std::int32_t maskBits = builtin::wordValue(maskArg, 0);
  const AsmRegister bits = freshRegister();
  const AsmRegister mask = freshRegister();
  auto result = varResult(bits);
  append(*result, asmCommands->addi(mask, R0, Immediate(maskBits)));
  // ltrig overwrites bits, then andr computes bits := bits & mask.
  append(*result, asmCommands->ltrig(bits));
  append(*result, asmCommands->andr(bits, mask));
  return result;
}

// Reads analog trigger 1 or 2 as 0 or 1 through readTriggerBit.
EvalResults::Ptr CustomFunctions::getAnaTrigger(const Arguments& args, ScopePtr scope) {
  return readTriggerBit(args, constantScope(scope), "getAnaTrigger", "AWG_ANA_TRIGGER");
}

EvalResults::Ptr CustomFunctions::getDigTrigger(const Arguments& args, ScopePtr scope) {
  // Only the two digital triggers have a mask on any target: a higher number
  // would read nothing, so it is refused everywhere.
  return readTriggerBit(args, constantScope(scope), "getDigTrigger", "AWG_DIG_TRIGGER");
}

EvalResults::Ptr CustomFunctions::readTriggerBit(const Arguments& args, Resources* scope,
                                                 const std::string& name,
                                                 const std::string& maskPrefix) {
  const EvalResultValue& trigger = singleConstant(args, name);
  // An unbound parameter still gets a result register, with no instructions, so the enclosing
  // expression has a value to refer to.
  if (isUnboundParameter(trigger)) return varResult(freshRegister());
  const std::int32_t number = builtin::wordValue(trigger, 0);
  if (!isOneOrTwo(number)) throw badIndex(name, "1 or 2");
  const std::int32_t maskBits = builtin::constantValue(scope, maskPrefix + std::to_string(number));

  const AsmRegister bit = freshRegister();
  const AsmRegister mask = freshRegister();
  auto result = varResult(bit);
  append(*result, asmCommands->addi(mask, R0, Immediate(maskBits)));
  append(*result, asmCommands->ltrig(bit));
  append(*result, asmCommands->andr(bit, mask));
  // Normalise a set bit to 1.
  const std::string atZero = Resources::newLabel("atzero");
  // brz jumps past asmOne when the masked bit is zero. A mask of 4 with the input set gives 4,
  // then 1.
  append(*result, asmCommands->brz(bit, atZero, false));
  append(*result, asmCommands->asmOne(bit));
  append(*result, asmCommands->asmLabel(atZero));
  return result;
}

EvalResults::Ptr CustomFunctions::loadWithoutArguments(
    const Arguments& args, const std::string& name,
    const std::function<AsmList::Asm(AsmRegister)>& load) {
  // Arguments are checked before a register is taken; the callback emits the load into the fresh
  // register that becomes the result.
  requireNoArguments(args, name);
  const AsmRegister value = freshRegister();
  auto result = varResult(value);
  append(*result, load(value));
  return result;
}

EvalResults::Ptr CustomFunctions::getDIO(const Arguments& args, ScopePtr) {
  return loadWithoutArguments(args, "getDIO",
                              [this](AsmRegister r) { return asmCommands->ldio(r); });
}

EvalResults::Ptr CustomFunctions::getDIOTriggered(const Arguments& args, ScopePtr) {
  return loadWithoutArguments(args, "getDIOTriggered",
                              [this](AsmRegister r) { return asmCommands->ldiotrig(r); });
}

EvalResults::Ptr CustomFunctions::getCnt(const Arguments& args, ScopePtr) {
  if (args.size() != 1) throw refusal(67, "getCnt");
  const EvalResultValue& counter = singleConstant(args, "getCnt");
  if (isUnboundParameter(counter)) return varResult(freshRegister());
  const std::int32_t number = builtin::wordValue(counter, 0);
  // The sign is tested before the unsigned cast, so -1 cannot wrap into range. With a counterCount
  // of 4, numbers 0 to 3 pass, and 4 and -1 fail.
  const bool inRange = number >= 0 && static_cast<std::uint32_t>(number) < constants.counterCount;
  if (!inRange) throw CustomFunctionsValueException(errMsg[107], 0);
  const AsmRegister value = freshRegister();
  auto result = varResult(value);
  // lcnt adds the counter base, so the instruction reads a per-counter address.
  append(*result, asmCommands->lcnt(value, static_cast<AsmCommands::Address>(number)));
  return result;
}

EvalResults::Ptr CustomFunctions::getFeedback(const Arguments& args, ScopePtr scope) {
  // Accepts readout data types; getTLinkData does not, and the two report a missing type with
  // different messages (118 or 117).
  return readFeedback(args, std::move(scope), "getFeedback", true);
}

EvalResults::Ptr CustomFunctions::getTLinkData(const Arguments& args, ScopePtr scope) {
  return readFeedback(args, std::move(scope), "getTLinkData", false);
}

EvalResults::Ptr CustomFunctions::readFeedback(const Arguments& args, ScopePtr scope,
                                               const std::string& name, bool acceptsReadoutData) {
  const auto count = static_cast<int>(args.size());
  // RASKTE allows only the one-argument form (message 91), before the general 1-or-2 test (message
  // 92).
  if (targetIs(AwgDeviceType::RASKTE) && count != 1) {
    throw CustomFunctionsException(ErrorMessages::format(91, name, 1, count));
  }
  if (count < 1 || count > 2) {
    throw CustomFunctionsException(ErrorMessages::format(92, name, 1, 2, count));
  }
  // The data type is a named constant; a cvar that happens to hold its number is no data type.
  if (args[0].varType != TYPE_CONST) throw refusal(62, name);
  if (isUnboundParameter(args[0])) return varResult(freshRegister());

  const std::int32_t dataType = builtin::wordValue(args[0], 0);
  // A data type is found only for this device type and the readout flag; nullptr means the number
  // names nothing this target can read.
  const FeedbackDataType* source =
      findFeedbackDataType(dataType, static_cast<AwgDeviceType>(config.deviceType),
                           constantScope(scope), acceptsReadoutData);
  if (source == nullptr) throw CustomFunctionsException(errMsg[acceptsReadoutData ? 118 : 117]);

  // setWaitCyclesReg gets the full argument list, including the optional second argument, and the
  // load is appended after whatever it emits.
  auto result = setWaitCyclesReg(args, EvalResults::make(), scope, name);
  const AsmRegister value = freshRegister();
  // KELMTE always loads address 106, whatever the data type. Other targets use the type's address
  // if it has one, or else ldiotrig.
  if (targetIs(AwgDeviceType::KELMTE)) {
    append(*result, asmCommands->ld(value, kKelmteFeedback));
  } else if (source->address) {
    append(*result, asmCommands->ld(value, *source->address));
  } else {
    append(*result, asmCommands->ldiotrig(value));
  }
  // Marks the result as a variable held in the loaded register.
  result->setValue(TYPE_VAR, static_cast<int>(value));
  return result;
}

// ---- Writes ----

EvalResults::Ptr CustomFunctions::setTrigger(const Arguments& args, ScopePtr) {
  if (args.size() != 1) throw CustomFunctionsException(errMsg[207]);
  auto result = voidResult();
  const EvalResultValue& value = args[0];
  // A runtime variable is written straight from its register. A compile-time number goes through
  // addi, which splits values outside the single-immediate range into two instructions.
  if (value.varType == TYPE_VAR) {
    append(*result, asmCommands->strig(value.reg));
    return result;
  }
  if (!isCompileTimeNumber(value)) throw CustomFunctionsException(errMsg[207]);
  const AsmRegister bits = freshRegister();
  append(*result, asmCommands->addi(bits, R0, Immediate(builtin::wordValue(value, 0))));
  append(*result, asmCommands->strig(bits));
  return result;
}

EvalResults::Ptr CustomFunctions::setDIO(const Arguments& args, ScopePtr) {
  if (args.size() != 1) throw refusal(67, "setDIO");
  auto result = voidResult();
  const EvalResultValue& value = args[0];
  if (value.varType == TYPE_VAR) {
    append(*result, asmCommands->sdio(value.reg));
  } else if (isCompileTimeNumber(value)) {
    const AsmRegister bits = freshRegister();
    // Unlike setTrigger, the constant goes through addi32, which always emits the two-instruction
    // form whatever the value.
    append(*result, asmCommands->addi32(bits, R0, Immediate(builtin::wordValue(value, 0))));
    append(*result, asmCommands->sdio(bits));
  } else {
    throw refusal(67, "setDIO");
  }
  // Only some targets list the DIO output among their nodes; elsewhere the
  // write is not recorded, and that is no fault of the program.
  try {
    addNodeAccess(lookupNode(kDioOutputNode), AccessMode::Custom);
  } catch (const std::exception&) {
  }
  return result;
}

}  // namespace vexil
