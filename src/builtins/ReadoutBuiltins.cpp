// The built-ins that control the readout units of RASKTE and KELMTE: start
// the generators, integration units and monitor, read the result and wait
// for its trigger.

#include <cstdint>
#include <string>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"

namespace vexil {

using namespace builtin;

namespace {

constexpr AsmCommands::Address kReadoutResult = 97;
constexpr AsmCommands::Address kGeneratorWord = 120;
constexpr AsmCommands::Address kIntegrationWord = 121;

// Field limits of the readout words.
constexpr std::int32_t kAddressLimit = 32;
constexpr std::int32_t kTriggerLimit = 256;

// Bit positions of the KELMTE words.
constexpr unsigned kGeneratorTriggerShift = 24;
constexpr unsigned kMonitorShift = 31;
constexpr unsigned kEnableShift = 30;
constexpr unsigned kAddressShift = 22;
// Bit positions of the RASKTE trigger word.
constexpr unsigned kIntegrationShift = 16;
constexpr unsigned kMonitorBit = 5;
constexpr unsigned kEnableBit = 4;
// The flags the deprecated starters add to the trigger value.
constexpr std::uint32_t kResultStartFlag = 1u << kEnableBit;
constexpr std::uint32_t kMonitorStartFlag = 1u << kMonitorBit;

CustomFunctionsException invalidArgument(std::size_t position) {
  return CustomFunctionsException(
      ErrorMessages::format(110, static_cast<int>(position), "startQA"));
}

// The arguments of startQA in order, each defaulted when absent.
class StartArguments {
 public:
  explicit StartArguments(const CustomFunctions::Arguments& args) : args(args) {}

  bool present() const { return next < args.size(); }
  // 1-based position of the argument read next.
  std::size_t position() const { return next + 1; }
  std::int32_t take(std::int32_t fallback) {
    if (!present()) return fallback;
    const std::int32_t value = builtin::wordValue(args[next], next);
    ++next;
    return value;
  }
  // A mask whose bits must lie inside `allowed`.
  std::uint32_t takeMask(std::int32_t fallback, std::int32_t allowed) {
    const std::size_t at = position();
    const auto mask = static_cast<std::uint32_t>(take(fallback));
    if ((mask & ~static_cast<std::uint32_t>(allowed)) != 0) throw invalidArgument(at);
    return mask;
  }
  // A field value from 0 up to `limit` (exclusive): a negative value would
  // spill its sign bits over the neighbouring fields.
  std::uint32_t takeField(std::int32_t limit) {
    const std::size_t at = position();
    const std::int32_t value = take(0);
    if (value < 0 || value >= limit) throw invalidArgument(at);
    return static_cast<std::uint32_t>(value);
  }

 private:
  const CustomFunctions::Arguments& args;
  std::size_t next = 0;
};

void requireConstants(const CustomFunctions::Arguments& args, const char* name) {
  for (const EvalResultValue& arg : args) {
    if (!isCompileTimeNumber(arg)) {
      throw CustomFunctionsException(ErrorMessages::format(62, name));
    }
  }
}

std::int32_t asImmediate(std::uint32_t word) { return static_cast<std::int32_t>(word); }

}  // namespace

EvalResults::Ptr CustomFunctions::startQA(const Arguments& args, ScopePtr scope) {
  const bool kelmte = targetIs(AwgDeviceType::KELMTE);
  const int minimum = kelmte ? 1 : 0;
  const int maximum = 4 + minimum;
  const auto count = static_cast<int>(args.size());
  if (count < minimum || count > maximum) {
    throw CustomFunctionsException(ErrorMessages::format(93, "startQA", minimum, maximum, count));
  }
  requireConstants(args, "startQA");
  auto result = voidResult();
  if (anyUnboundParameter(args)) return result;
  Resources* constantsScope = constantScope(scope);

  StartArguments reader(args);
  std::uint32_t generators = 0;
  if (kelmte) {
    generators = reader.takeMask(0, builtin::constantValue(constantsScope, "QA_GEN_ALL"));
  }
  const std::int32_t allUnits = builtin::constantValue(constantsScope, "QA_INT_ALL");
  const std::uint32_t units = reader.takeMask(allUnits, allUnits);
  const std::uint32_t monitor = reader.present() && reader.take(0) != 0 ? 1u : 0u;
  const std::uint32_t address = reader.takeField(kAddressLimit);
  const std::uint32_t trigger = reader.takeField(kTriggerLimit);
  const std::uint32_t enable = units != 0 ? 1u : 0u;

  if (kelmte) {
    const AsmRegister generatorWord = freshRegister();
    append(*result, asmCommands->addi(
                        generatorWord, R0,
                        Immediate(asImmediate(trigger << kGeneratorTriggerShift | generators))));
    append(*result, asmCommands->suser(generatorWord, kGeneratorWord));
    const AsmRegister integrationWord = freshRegister();
    append(*result, asmCommands->addi(
                        integrationWord, R0,
                        Immediate(asImmediate(monitor << kMonitorShift | enable << kEnableShift |
                                              address << kAddressShift | units))));
    append(*result, asmCommands->suser(integrationWord, kIntegrationWord));
    return result;
  }

  // The trigger output pulses the integration and monitor flags between the
  // two stores; the user's trigger bits stay set. Bits the user shares with
  // the flags are ORed, never carried into the next field.
  const std::uint32_t triggerWord =
      units << kIntegrationShift | monitor << kMonitorBit | enable << kEnableBit | trigger;
  const AsmRegister reg = freshRegister();
  append(*result, asmCommands->addi(reg, R0, Immediate(asImmediate(address))));
  append(*result, asmCommands->sid(reg));
  append(*result, asmCommands->addi32(reg, R0, Immediate(asImmediate(triggerWord))));
  append(*result, asmCommands->strig(reg));
  append(*result, asmCommands->addi(reg, R0, Immediate(asImmediate(trigger))));
  append(*result, asmCommands->strig(reg));
  return result;
}

EvalResults::Ptr CustomFunctions::startQAResult(const Arguments& args, ScopePtr scope) {
  if (args.size() > 2) {
    throw CustomFunctionsException(
        ErrorMessages::format(69, "startQAResult", 2, static_cast<int>(args.size())));
  }
  const std::int32_t allUnits = builtin::constantValue(constantScope(scope), "QA_INT_ALL");
  requireConstants(args, "startQAResult");
  StartArguments reader(args);
  const auto units = static_cast<std::uint32_t>(reader.take(allUnits));
  const auto trigger = static_cast<std::uint32_t>(reader.take(0));

  auto result = EvalResults::make();
  const AsmRegister reg = freshRegister();
  // 32-bit word arithmetic: unit bits above bit 15 leave the word.
  append(*result, asmCommands->addi(reg, R0,
                                    Immediate(asImmediate((units << kIntegrationShift) + trigger +
                                                          kResultStartFlag))));
  append(*result, asmCommands->strig(reg));
  append(*result, asmCommands->addi(reg, R0, Immediate(asImmediate(trigger))));
  append(*result, asmCommands->strig(reg));
  return result;
}

EvalResults::Ptr CustomFunctions::startQAMonitor(const Arguments& args, ScopePtr) {
  if (args.size() > 1) {
    throw CustomFunctionsException(
        ErrorMessages::format(69, "startQAMonitor", 1, static_cast<int>(args.size())));
  }
  requireConstants(args, "startQAMonitor");
  StartArguments reader(args);
  const auto trigger = static_cast<std::uint32_t>(reader.take(0));

  auto result = EvalResults::make();
  const AsmRegister reg = freshRegister();
  append(*result, asmCommands->addi(reg, R0, Immediate(asImmediate(trigger + kMonitorStartFlag))));
  append(*result, asmCommands->strig(reg));
  append(*result, asmCommands->addi(reg, R0, Immediate(asImmediate(trigger))));
  append(*result, asmCommands->strig(reg));
  return result;
}

EvalResults::Ptr CustomFunctions::getQAResult(const Arguments& args, ScopePtr) {
  return loadWithoutArguments(args, "getQAResult",
                              [this](AsmRegister r) { return asmCommands->ld(r, kReadoutResult); });
}

EvalResults::Ptr CustomFunctions::waitQAResultTrigger(const Arguments& args, ScopePtr scope) {
  requireNoArguments(args, "waitQAResultTrigger");
  auto result = voidResult();
  waitTriggerMask(*result, constantScope(scope), "AWG_DEMOD_TRIGGER2");
  return result;
}

}  // namespace vexil
