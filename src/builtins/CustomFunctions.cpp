/*
 * Dispatches each call of a predefined name and keeps the records its compiler's programs leave.
 * `call` first warns about a deprecated name and refuses a FIFO-refused one in FIFO play mode. It
 * then tries the built-in table through a static name index, then a math function with that exact
 * argument count, and last a waveform function routed through `generate`. Built-in rows get their
 * trigger claim and device check from `callBuiltin` before the handler runs. The record methods
 * return early while `checkingDefinition` is set, and the node map is built lazily on the first
 * lookup.
 */
#include "builtins/CustomFunctions.hpp"

#include <utility>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/BuiltinTable.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

// Of the wave tables, only the one for other devices of a group is built here, from the config's
// memory offset and cache settings; the compiled device's table is handed in.
CustomFunctions::CustomFunctions(const AWGCompilerConfig& config, const DeviceConstants& constants,
                                 std::shared_ptr<WavetableFront> wavetable,
                                 std::shared_ptr<WaveformGenerator> generator,
                                 std::shared_ptr<AsmCommands> asmCommands,
                                 WarningCallback warningCallback)
    : config(config),
      constants(constants),
      wavetable(std::move(wavetable)),
      otherDeviceWavetable(std::make_shared<WavetableFront>(
          constants, config.memoryOffset, config.waveformCacheSize, config.waveformCacheDir)),
      generator(std::move(generator)),
      asmCommands(std::move(asmCommands)),
      warningCallback(std::move(warningCallback)) {}

CustomFunctions::~CustomFunctions() = default;

// ---- Dispatch ----

const CustomFunctions::BuiltinSpec* CustomFunctions::findBuiltin(std::string_view name) {
  // Built once per process and only read afterwards; an alias leads straight
  // to the row of the handler it shares.
  static const auto index = [] {
    // The first loop enters every row, and `emplace` keeps the first row when a name repeats. The
    // second loop repoints each alias to its shared handler's row, and `at` throws
    // std::out_of_range when `sharedHandler` names no row.
    std::unordered_map<std::string_view, const BuiltinSpec*> byName;
    const auto table = builtinTable();
    for (const BuiltinSpec& row : table) byName.emplace(row.name, &row);
    for (const BuiltinSpec& row : table) {
      if (!row.sharedHandler.empty()) byName[row.name] = byName.at(row.sharedHandler);
    }
    return byName;
  }();
  const auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

bool CustomFunctions::functionExists(const std::string& name) const noexcept {
  // Every deprecated and every FIFO-refused name is a registered name as well.
  return findBuiltin(name) != nullptr || mathCompiler.functionExists(name, 0, true) ||
         generator->functionExists(name);
}

EvalResults::Ptr CustomFunctions::call(const std::string& name, const Arguments& args,
                                       ScopePtr scope) {
  // The deprecation warning comes first, so a deprecated name warns even when it is then refused
  // or dispatched elsewhere.
  warnIfDeprecated(name);
  if (config.fifoPlayMode && isFifoRefused(name)) {
    throw CustomFunctionsException(ErrorMessages::format(58, name));
  }
  if (const BuiltinSpec* row = findBuiltin(name)) {
    return callBuiltin(name, *row, args, std::move(scope));
  }
  if (mathCompiler.functionExists(name, args.size(), false)) return callMath(name, args);
  // A math name with another argument count is no math call either.
  return generateWaveform(name, args, std::move(scope));
}

void CustomFunctions::warnIfDeprecated(const std::string& name) const {
  const auto found = deprecatedNames().find(name);
  if (found == deprecatedNames().end()) return;
  const std::vector<std::string_view>& replacements = found->second;
  // With one replacement the warning is message 55 and with two it is message 56. Any other count,
  // zero included, throws message 57, which ends the call.
  switch (replacements.size()) {
    case 1: warn(ErrorMessages::format(55, name, replacements[0])); return;
    case 2: warn(ErrorMessages::format(56, name, replacements[0], replacements[1])); return;
    default: throw CustomFunctionsException(ErrorMessages::format(57, name));
  }
}

EvalResults::Ptr CustomFunctions::callBuiltin(const std::string& calledName,
                                              const BuiltinSpec& row, const Arguments& args,
                                              ScopePtr scope) {
  // For a DIO row, the claim is made before the device check and stays made even if that check
  // then throws.
  if (row.claim == builtin::Claim::DioBeforeDeviceCheck) {
    claimExternalTriggering(ExternalTrigger::Dio);
  }
  // The device message names the row's name, which for an alias is the shared handler's name. The
  // unavailability message below names the name actually called.
  if (row.deviceMask) checkFunctionSupported(std::string(row.name), *row.deviceMask);
  if (row.claim == builtin::Claim::TLinkAfterDeviceCheck) {
    claimExternalTriggering(ExternalTrigger::TLink);
  }
  if (row.handler == nullptr) {
    throw CustomFunctionsException("function '" + calledName +
                                   "' is not available in this version of the compiler");
  }
  return (this->*row.handler)(args, std::move(scope));
}

EvalResults::Ptr CustomFunctions::callMath(const std::string& name, const Arguments& args) const {
  std::vector<double> numbers;
  numbers.reserve(args.size());
  for (const EvalResultValue& arg : args) {
    // A non-constant argument fails even during a definition check, because this loop runs before
    // the unbound-parameter test.
    if (arg.varType != TYPE_CONST && arg.varType != TYPE_CVAR) {
      throw CustomFunctionsException(ErrorMessages::format(74, name));
    }
    numbers.push_back(arg.value.toDouble());
  }
  auto results = EvalResults::make();
  // A number computed from a parameter without value has none either: its
  // domain is checked at each call of the function.
  if (builtin::anyUnboundParameter(args)) {
    results->setValue(TYPE_CONST, SUBTYPE_ARG, Value(0.0));
    return results;
  }
  double result = 0.0;
  try {
    // Math exceptions are rethrown as CustomFunctionsException, so callers only see the library's
    // own exception types.
    result = mathCompiler.call(name, numbers);
  } catch (const MathCompilerException& e) {
    throw CustomFunctionsException(e.what());
  }
  results->setValue(result);
  return results;
}

void CustomFunctions::checkFunctionSupported(const std::string& name, std::uint32_t mask) const {
  const auto target = static_cast<std::uint32_t>(config.deviceType);
  // Every bit of the target must lie in the mask. For example, mask 0b0110 with target 0b0100
  // passes, while target 0b1000 leaves 0b1000 and throws. Target 0 always passes.
  if ((~mask & target) == 0) return;
  throw CustomFunctionsException(ErrorMessages::format(
      73, name, AWGCompilerConfig::getAwgDeviceTypeString(config.deviceType)));
}

EvalResults::Ptr CustomFunctions::generateWaveform(const std::string& name, const Arguments& args,
                                                   ScopePtr scope) {
  // The name is prepended as a string argument so that `generate` sees the same list as a
  // source-level `generate("name", ...)`. A CustomFunctionsException from it passes through
  // unchanged.
  Arguments withName;
  withName.reserve(args.size() + 1);
  withName.emplace_back(TYPE_STRING, name);
  withName.insert(withName.end(), args.begin(), args.end());
  try {
    return generate(withName, std::move(scope));
  } catch (const CustomFunctionsValueException& e) {
    // The waveform function counts its name as argument 0; the caller's list
    // holds no name, so argument k of the function is position k - 1 there,
    // and a fault of the name itself (an unknown function) is no argument's.
    const std::uint64_t index = e.argumentIndex();
    throw CustomFunctionsValueException(
        e.what(), index == 0 ? CustomFunctionsValueException::kNoArgument : index - 1);
  }
}

void CustomFunctions::warn(const std::string& text) const {
  // Without a callback, warnings are dropped.
  if (warningCallback) warningCallback(text);
}

// ---- Program records ----

void CustomFunctions::claimExternalTriggering(ExternalTrigger source) {
  if (checkingDefinition) return;
  // Only the first claim sets the source; a repeated claim of the same source passes. For example,
  // Dio followed by TLink leaves Dio and throws message 79.
  if (externalTriggering == ExternalTrigger::None) externalTriggering = source;
  if (externalTriggering != source) throw CustomFunctionsException(errMsg[79]);
}

void CustomFunctions::initNodeMap() {
  if (nodeMap) return;
  // A compiler without a target has no nodes to write.
  if (config.deviceType == 0) return;
  nodeMap = getNodeMap(static_cast<AwgDeviceType>(config.deviceType));
}

NodeMapItem CustomFunctions::lookupNode(const std::string& path) {
  initNodeMap();
  std::optional<NodeMapItem> item;
  if (nodeMap) item = nodeMap->retrieve(path);
  if (!item) throw CustomFunctionsValueException(ErrorMessages::format(131, path), 0);
  return std::move(*item);
}

void CustomFunctions::addNodeAccess(const NodeMapItem& item, AccessMode mode) {
  if (checkingDefinition) return;
  nodeToModeMap[item].insert(mode);
  const auto position = static_cast<std::uint32_t>(nodeAccessList.size());
  // The position is the list's size before the push, and `emplace` fails for a node already known.
  // So accesses of A, B, A give the list [A, B] with index A→0 and B→1, while both modes of A
  // accumulate in `nodeToModeMap`.
  if (nodeIndex.emplace(item, position).second) nodeAccessList.push_back(item);
}

}  // namespace vexil
