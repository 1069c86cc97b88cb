// The built-ins that work entirely at compile time (`generate`, `randomSeed`)
// and the services other built-ins ask of the library: device options and
// the sample clock.

#include <algorithm>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "builtins/Random.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"
#include "frontend/StaticResources.hpp"
#include "waves/WaveformGenerator.hpp"

namespace vexil {

EvalResults::Ptr CustomFunctions::generate(const Arguments& args, ScopePtr) {
  if (args.empty() || args[0].varType != TYPE_STRING) {
    throw CustomFunctionsException(errMsg[102]);
  }
  const std::string function = args[0].value.toString();
  if (args.size() == 1) throw CustomFunctionsException(ErrorMessages::format(97, function));

  std::vector<Value> values;
  values.reserve(args.size() - 1);
  for (auto arg = args.begin() + 1; arg != args.end(); ++arg) {
    if (arg->varType == TYPE_VAR) {
      throw CustomFunctionsException(ErrorMessages::format(103, function));
    }
    if (builtin::isUnboundParameter(*arg)) {
      // A parameter without a value while a user function's definition is
      // checked: there is nothing to generate, only a wave to stand for it.
      auto placeholder = EvalResults::make();
      placeholder->setValue(TYPE_WAVE, SUBTYPE_ARG, Value(std::string()));
      return placeholder;
    }
    values.push_back(arg->value);
  }

  // The generator counts the function name as argument 0, as `generate`'s own list does.
  try {
    return generator->eval(function, values);
  } catch (const WaveformGeneratorException& e) {
    throw CustomFunctionsException(e.what());
  } catch (const WaveformGeneratorValueException& e) {
    throw CustomFunctionsValueException(e.what(), e.argumentIndex());
  }
}

EvalResults::Ptr CustomFunctions::randomSeed(const Arguments& args, ScopePtr) {
  if (!args.empty()) {
    throw CustomFunctionsException(ErrorMessages::format(169, "randomSeed", 0, args.size()));
  }
  Random::seedRandom();
  return EvalResults::make();
}

bool CustomFunctions::optionAvailable(const std::string& option) {
  const std::vector<std::string>& installed = config.deviceOptions;
  if (std::find(installed.begin(), installed.end(), option) == installed.end()) return false;
  if (!checkingDefinition) requiredOptions.insert(option);
  return true;
}

double CustomFunctions::getSampleClock() const {
  // The predefined constant holds the configured rate when there is one; a
  // VANTOR compilation without a configured rate has no such constant.
  // Asking first keeps a target without the constant from counting as a reader of it.
  if (globalScope && globalScope->variableExists(constDeviceSampleRate)) {
    const Resources::Variable* rate = globalScope->getVariable(constDeviceSampleRate);
    if (rate != nullptr && rate->varType == TYPE_CONST && rate->isSet) {
      return rate->value.toDouble();
    }
  }
  return constants.sampleRate;
}

}  // namespace vexil
