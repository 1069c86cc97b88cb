// Arithmetic on waves: sums, products and scaled copies are new waveforms,
// made at compile time by the built-in waveform functions. Going through the
// generator keeps the wave table's sharing right: an identical earlier call
// hands out the same record and counts the extra use, so a later element
// write copies it first.

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/Compiler.hpp"
#include "compiler/OperandKinds.hpp"
#include "waves/WaveformGenerator.hpp"

namespace vexil {

using namespace operands;

namespace {

// The operand's last value; an operand without values contributes an unset one.
Value lastValueOf(const EvalResults& operand) {
  return operand.values.empty() ? Value() : operand.values.back().value;
}

// The wave a waveform function makes of the arguments; a refusal of the
// generator is an error, and the result then has no value.
Compiler::ResultPtr generateWave(Compiler& compiler, const std::string& function,
                                 const std::vector<Value>& arguments) {
  Compiler::ResultPtr result;
  try {
    result = compiler.waveformGenerator->eval(function, arguments);
  } catch (const WaveformGeneratorValueException& e) {
    compiler.errorMessage(e.what());
    return EvalResults::make();
  } catch (const WaveformGeneratorException& e) {
    compiler.errorMessage(e.what());
    return EvalResults::make();
  }
  // Every wave an expression makes counts against the compilation's wave
  // memory at once, so a long wave expression stops at the first wave too many.
  compiler.checkWaveMemory();
  return result;
}

}  // namespace

Compiler::ResultPtr Compiler::combineWaveforms(const std::string& op, const ResultPtr& a,
                                               const ResultPtr& b) {
  if (isParameter(*a)) return a;
  if (isParameter(*b)) return b;
  return generateWave(*this, op, {lastValueOf(*a), lastValueOf(*b)});
}

Compiler::ResultPtr Compiler::constWaveform(int length, double value) {
  return generateWave(*this, "rect", {Value(std::int32_t{length}), Value(value)});
}

Compiler::ResultPtr Compiler::scaleWaveform(int factor, const ResultPtr& wave) {
  auto number = EvalResults::make();
  number->setValue(static_cast<double>(factor));
  return scaleWaveform(number, wave);
}

Compiler::ResultPtr Compiler::scaleWaveform(const ResultPtr& factor, const ResultPtr& wave) {
  if (isParameter(*wave)) return wave;
  return generateWave(*this, "scale", {lastValueOf(*wave), lastValueOf(*factor)});
}

}  // namespace vexil
