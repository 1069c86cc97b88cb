// The generator's result as an evaluated wave value. It lives beside the result
// type rather than with the generator: the result holds instruction entries,
// and the waveform folder lies below the code generator.

#include "codegen/EvalResults.hpp"
#include "waves/WaveformGenerator.hpp"

namespace vexil {

std::shared_ptr<EvalResults> WaveformGenerator::eval(const std::string& name,
                                                     const std::vector<Value>& args) {
  auto waveform = call(name, args);
  auto result = EvalResults::make();
  // A wave value travels as the name of its record.
  result->setValue(TYPE_WAVE, Value(waveform->name));
  result->waveform = waveform;
  return result;
}

}  // namespace vexil
