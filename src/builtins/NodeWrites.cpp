// The built-ins that write instrument nodes, `setInt` and `setDouble`, and
// the node write the oscillator built-ins share. A node whose row has a fast
// address is written by the hardware from user registers 22 to 25; any other
// node through a command record in user registers 16 to 20 that the `trap`
// instruction hands to the instrument's firmware. Every node written is
// recorded with how it was written, for the image's node list.

#include <cstdint>
#include <string>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "builtins/NodePath.hpp"
#include "builtins/NodeValueEncoding.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"

namespace vexil {

using builtin::append;
using builtin::freshRegister;
using builtin::isUnboundParameter;
using builtin::NodeWriteRule;
using builtin::R0;
using builtin::unitFactor;
namespace Address = builtin::NodeWriteAddress;

namespace {

// The positions of the arguments of a node write, for value errors.
constexpr std::uint64_t kValuePosition = 1;
constexpr std::uint64_t kFactorPosition = 2;

// Read back and written before a trap on VANTOR.
constexpr AsmCommands::Address kVantorTrapGuard = 0;

bool isNodeValue(const EvalResultValue& arg) {
  return arg.varType == TYPE_VAR || builtin::isCompileTimeNumber(arg);
}

// Appends the stores of one node write to a result, loading constants through
// the write's one scratch register.
class NodeWriteEmitter {
 public:
  NodeWriteEmitter(AsmCommands& commands, EvalResults& result)
      : commands(commands), result(result), scratch(freshRegister()) {}

  void storeConstant(std::uint32_t word, AsmCommands::Address userRegister) {
    append(result, commands.addi(scratch, R0, Immediate(word)));
    append(result, commands.suser(scratch, userRegister));
  }

  void storeRegister(AsmRegister reg, AsmCommands::Address userRegister) {
    append(result, commands.suser(reg, userRegister));
  }

  // The high word of a 64-bit node written from a 32-bit register: all ones
  // for a negative value, else zero, so that the node keeps the value's sign.
  // The sign bit is tested on its own, whatever a branch takes a register's
  // sign to be.
  void storeSignOf(AsmRegister reg, AsmCommands::Address userRegister) {
    constexpr std::uint32_t kSignBit = 0x80000000;
    const std::string nonNegative = Resources::newLabel("nodesign");
    append(result, commands.andi(scratch, reg, Immediate(kSignBit)));
    append(result, commands.brz(scratch, nonNegative, false));
    append(result, commands.addi(scratch, R0, Immediate(std::int32_t{-1})));
    append(result, commands.asmLabel(nonNegative));
    append(result, commands.suser(scratch, userRegister));
  }

  // A run-time value: its register as the low word, with its sign as the
  // high word where the rule asks for one.
  void storeRuntimeValue(const NodeWriteRule& rule, AsmRegister reg, AsmCommands::Address low,
                         AsmCommands::Address high) {
    storeRegister(reg, low);
    if (rule.runtimeSignExtends) storeSignOf(reg, high);
  }

  void storeWords(const NodeWriteRule& rule, const builtin::NodeWords& words,
                  AsmCommands::Address low, AsmCommands::Address high) {
    storeConstant(words.low, low);
    if (rule.words == 2) storeConstant(words.high, high);
  }

 private:
  AsmCommands& commands;
  EvalResults& result;
  const AsmRegister scratch;
};

}  // namespace

EvalResults::Ptr CustomFunctions::setInt(const Arguments& args, ScopePtr scope) {
  if (args.size() != 2) throw CustomFunctionsException(errMsg[188]);
  if (args[0].varType != TYPE_STRING) {
    throw CustomFunctionsException(ErrorMessages::format(189, str(args[0].varType)));
  }
  if (!isNodeValue(args[1])) {
    throw CustomFunctionsException(ErrorMessages::format(190, str(args[1].varType)));
  }
  return writeToNode(args[0], args[1], unitFactor(), std::move(scope));
}

EvalResults::Ptr CustomFunctions::setDouble(const Arguments& args, ScopePtr scope) {
  if (args.size() != 2 && args.size() != 3) throw CustomFunctionsException(errMsg[184]);
  const EvalResultValue factor = args.size() == 3 ? args[2] : unitFactor();
  if (args[0].varType != TYPE_STRING) {
    throw CustomFunctionsException(ErrorMessages::format(185, str(args[0].varType)));
  }
  if (!isNodeValue(args[1])) {
    throw CustomFunctionsException(ErrorMessages::format(186, str(args[1].varType)));
  }
  if (!builtin::isCompileTimeNumber(factor)) {
    throw CustomFunctionsException(ErrorMessages::format(187, str(factor.varType)));
  }
  return writeToNode(args[0], args[1], factor, std::move(scope));
}

EvalResults::Ptr CustomFunctions::writeToNode(EvalResultValue path, EvalResultValue value,
                                              EvalResultValue factor, ScopePtr scope) {
  auto result = EvalResults::make();
  if (isUnboundParameter(path)) return result;

  const std::string writtenPath = path.value.toString();
  std::string nodePath = writtenPath;
  if (const auto prefixed = builtin::splitDevicePrefix(writtenPath)) {
    // A number beyond 64 bits names no device this compiler can be given.
    const auto device = builtin::decimalNumber(prefixed->deviceDigits);
    if (!device) throw CustomFunctionsValueException(ErrorMessages::format(131, writtenPath), 0);
    // The write belongs to another device of the group: not ours to compile.
    if (config.deviceIndex < 0 || *device != static_cast<std::uint64_t>(config.deviceIndex)) {
      return result;
    }
    nodePath = std::string(prefixed->rest);
  }

  const NodeMapItem item = lookupNode(nodePath);
  checkSequencerDrivesNode(nodePath);
  // Oscillator selection beyond the base oscillators relies on the option.
  if (builtin::isOscillatorSelectNode(nodePath)) optionAvailable("PIM");
  // A value without one yet is encoded, and its precision checked, at the call.
  if (isUnboundParameter(value) || isUnboundParameter(factor)) return result;

  addNodeAccess(item, item.fastAddr ? AccessMode::Direct : AccessMode::Soft);
  const NodeWriteRule& rule = builtin::nodeWriteRule(item.type, nodePath);
  if (item.fastAddr) {
    writeFastAddress(*result, item, rule, value, writtenPath);
  } else {
    writeTrapRecord(result, item, rule, value, factor, writtenPath, std::move(scope));
  }
  return result;
}

void CustomFunctions::checkSequencerDrivesNode(const std::string& path) const {
  const auto refuse = [&] {
    return CustomFunctionsValueException(
        ErrorMessages::format(133, config.deviceIndex + config.awgIndex * config.deviceCount, path),
        0);
  };
  const auto requireOwner = [&](std::string_view digits, std::uint64_t instancesPerSequencer) {
    const auto instance = builtin::decimalNumber(digits);
    if (!instance) throw refuse();
    const std::uint64_t sequencer = *instance / instancesPerSequencer;
    if (config.awgIndex < 0 || sequencer != static_cast<std::uint64_t>(config.awgIndex)) {
      throw refuse();
    }
  };
  // A sequencer drives one AWG core per device of its channel group and two
  // sine generators per device.
  const std::int32_t count = config.deviceCount;
  if (const auto digits = builtin::instanceDigits(path, "awgs")) {
    requireOwner(*digits, count == 2 || count == 4 ? static_cast<std::uint64_t>(count) : 1);
  }
  if (const auto digits = builtin::instanceDigits(path, "sines")) {
    requireOwner(*digits, count == 2 ? 4 : count == 4 ? 8 : 2);
  }
}

void CustomFunctions::warnOfLostPrecision(const NodeWriteRule& rule,
                                          const builtin::NodeWords& words,
                                          const std::string& writtenPath) const {
  if (words.precisionLost) warn(ErrorMessages::format(128, writtenPath, rule.precisionName));
}

void CustomFunctions::writeFastAddress(EvalResults& result, const NodeMapItem& item,
                                       const NodeWriteRule& rule, const EvalResultValue& value,
                                       const std::string& writtenPath) {
  NodeWriteEmitter emit(*asmCommands, result);
  if (value.varType == TYPE_VAR) {
    if (rule.fastRuntimeRefusal != 0) {
      throw CustomFunctionsException(ErrorMessages::format(rule.fastRuntimeRefusal, writtenPath));
    }
    emit.storeRuntimeValue(rule, value.reg, Address::FastLow, Address::FastHigh);
  } else {
    const builtin::NodeWords words =
        builtin::encodeNodeValue(item.type, value, getSampleClock(), kValuePosition);
    warnOfLostPrecision(rule, words, writtenPath);
    emit.storeWords(rule, words, Address::FastLow, Address::FastHigh);
  }
  emit.storeConstant(item.fastAddress(),
                     rule.words == 2 ? Address::FastDouble : Address::FastSingle);
}

void CustomFunctions::writeTrapRecord(const EvalResults::Ptr& result, const NodeMapItem& item,
                                      const NodeWriteRule& rule, const EvalResultValue& value,
                                      const EvalResultValue& factor, const std::string& writtenPath,
                                      ScopePtr scope) {
  const bool runtime = value.varType == TYPE_VAR;
  if (runtime && rule.trapCodeRuntime == 0) {
    throw CustomFunctionsException(ErrorMessages::format(rule.trapRuntimeRefusal, writtenPath));
  }
  builtin::NodeWords words;
  if (!runtime)
    words = builtin::encodeNodeValue(item.type, value, getSampleClock(), kValuePosition);
  const std::uint32_t factorBits =
      rule.trapWritesFactor ? builtin::singlePrecisionBits(factor.value.toDouble(), kFactorPosition)
                            : 0;

  NodeWriteEmitter emit(*asmCommands, *result);
  emit.storeConstant(runtime ? rule.trapCodeRuntime : rule.trapCode, Address::TrapCode);
  emit.storeConstant(trapNodeAddress(item), Address::TrapNode);
  if (runtime) {
    emit.storeRuntimeValue(rule, value.reg, Address::TrapLow, Address::TrapHigh);
  } else {
    warnOfLostPrecision(rule, words, writtenPath);
    emit.storeWords(rule, words, Address::TrapLow, Address::TrapHigh);
  }
  if (rule.trapWritesFactor) emit.storeConstant(factorBits, Address::TrapFactor);

  issueTrap(result, std::move(scope));
}

void CustomFunctions::issueTrap(const EvalResults::Ptr& result, ScopePtr scope) {
  if (targetIs(AwgDeviceType::VANTOR)) {
    const AsmRegister guard = freshRegister();
    append(*result, asmCommands->luser(guard, kVantorTrapGuard));
    append(*result, asmCommands->suser(guard, kVantorTrapGuard));
  }
  append(*result, asmCommands->trap());
  // The cores of a group carry out the firmware's command together.
  if (config.deviceCount >= 2) addSyncCommand(result, std::move(scope));
}

std::uint32_t CustomFunctions::trapNodeAddress(const NodeMapItem& item) const {
  if (nodeIndex.contains(item)) return getNodeAddress(item);
  // Only a definition check writes a node it has not recorded; its code is
  // dropped, so the position the node would take serves.
  if (const auto* direct = dynamic_cast<const DirectAddrNodeMapData*>(item.data.get())) {
    return direct->directAddress;
  }
  return static_cast<std::uint32_t>(nodeAccessList.size());
}

std::uint32_t CustomFunctions::getNodeAddress(const NodeMapItem& item) const {
  // The image's node list gives the node its position; a write records it first.
  const std::uint32_t position = nodeIndex.at(item);
  if (const auto* direct = dynamic_cast<const DirectAddrNodeMapData*>(item.data.get())) {
    return direct->directAddress;
  }
  return position;
}

const std::set<AccessMode>& CustomFunctions::getAccessModes(const NodeMapItem& item) const {
  return nodeToModeMap.at(item);
}

EvalResults::Ptr CustomFunctions::writeLS64bit(std::uint64_t word, std::int32_t lowAddress,
                                               std::int32_t highAddress, EvalResults::Ptr results,
                                               ScopePtr) {
  NodeWriteEmitter emit(*asmCommands, *results);
  emit.storeConstant(static_cast<std::uint32_t>(word),
                     static_cast<AsmCommands::Address>(lowAddress));
  emit.storeConstant(static_cast<std::uint32_t>(word >> 32),
                     static_cast<AsmCommands::Address>(highAddress));
  return results;
}

}  // namespace vexil
