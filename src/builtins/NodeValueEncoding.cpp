#include "builtins/NodeValueEncoding.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctionsException.hpp"
#include "device/NodeMap.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"

namespace vexil::builtin {

namespace {

using NodeValueType::Double;
using NodeValueType::Float;
using NodeValueType::Frequency;
using NodeValueType::Integer;
using NodeValueType::Long;
using NodeValueType::Phase;

// A run-time value of a float or double node is converted by the firmware
// (its own trap codes); the hardware's fast path takes only ready words.
// Frequency and phase words are computed here, so they need a compile-time value.
// clang-format off
constexpr NodeWriteRule kNodeWriteRules[] = {
    // type     words code  runtime  fast     trap     factor sign   precision
    //                      code     refusal  refusal
    {Integer,   1,    1,    1,       0,       0,       true,  false, "integer"},
    {Long,      2,    2,    2,       0,       0,       true,  true,  "long"},
    {Float,     1,    3,    12,      127,     0,       true,  false, ""},
    {Double,    2,    4,    13,      127,     0,       true,  false, ""},
    {Frequency, 2,    2,    0,       129,     127,     false, false, ""},
    {Phase,     1,    3,    0,       130,     130,     false, false, ""},
};
// clang-format on

[[noreturn]] void refuseRange(double number, int bits, std::uint64_t position) {
  throw CustomFunctionsValueException(ErrorMessages::format(5, printNumber(number), bits),
                                      position);
}

std::uint32_t lowWord(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
std::uint32_t highWord(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }

NodeWords twoWords(std::uint64_t word) { return {lowWord(word), highWord(word), false}; }

NodeWords longWords(double number, std::uint64_t position) {
  constexpr double kLongEnd = 0x1p63;
  // The negated test also refuses NaN.
  if (!(number >= -kLongEnd && number < kLongEnd)) refuseRange(number, 64, position);
  const double whole = std::trunc(number);
  NodeWords words = twoWords(static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)));
  words.precisionLost = whole != number;
  return words;
}

NodeWords integerWord(const EvalResultValue& value, std::uint64_t position) {
  const double number = value.value.toDouble();
  // Words from 2^31 up are unsigned bit patterns (hexadecimal constants):
  // only a dropped fraction loses precision.
  const std::int32_t word = wordValue(value, position);
  return {static_cast<std::uint32_t>(word), 0, std::trunc(number) != number};
}

}  // namespace

EvalResultValue unitFactor() { return EvalResultValue(TYPE_CONST, SUBTYPE_NONE, Value(1.0)); }

const NodeWriteRule& nodeWriteRule(std::int32_t type, const std::string& path) {
  for (const NodeWriteRule& rule : kNodeWriteRules) {
    if (rule.type == type) return rule;
  }
  throw CustomFunctionsValueException(ErrorMessages::format(131, path), 0);
}

NodeWords encodeNodeValue(std::int32_t type, const EvalResultValue& value, double sampleClock,
                          std::uint64_t position) {
  switch (type) {
    case Integer: return integerWord(value, position);
    case Long: return longWords(value.value.toDouble(), position);
    case Float: return {singlePrecisionBits(value.value.toDouble(), position), 0, false};
    case Double: return twoWords(std::bit_cast<std::uint64_t>(value.value.toDouble()));
    case Frequency:
      return twoWords(
          static_cast<std::uint64_t>(frequencyWord(value.value.toDouble(), sampleClock, position)));
    case Phase: return {phaseWord(value.value.toDouble(), position), 0, false};
    default: return {};
  }
}

float toSinglePrecision(double number, std::uint64_t position) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  // Infinities and NaN have single-precision forms; a finite number beyond
  // the range has none.
  if (std::isfinite(number) && std::fabs(number) > kFloatMax) refuseRange(number, 32, position);
  return static_cast<float>(number);
}

std::uint32_t singlePrecisionBits(double number, std::uint64_t position) {
  return std::bit_cast<std::uint32_t>(toSinglePrecision(number, position));
}

std::int64_t frequencyWord(double hertz, double sampleClock, std::uint64_t position) {
  try {
    return NodeMap::toFrequency(hertz, sampleClock);
  } catch (const QXOutOfRangeException& e) {
    throw CustomFunctionsValueException(e.what(), position);
  }
}

std::uint32_t phaseWord(double degrees, std::uint64_t position) {
  const float narrowed = toSinglePrecision(degrees, position);
  try {
    return NodeMap::toPhase(narrowed);
  } catch (const QXOutOfRangeException& e) {
    throw CustomFunctionsValueException(e.what(), position);
  }
}

}  // namespace vexil::builtin
