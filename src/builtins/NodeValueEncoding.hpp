#pragma once
// How a value written to an instrument node travels: the instruction form
// each node value type takes (fast address or trap record, command codes,
// what a run-time value may do) and the data words of a compile-time value.
// Private to the library.
//
// Every conversion is checked: a value the node cannot hold is a value error
// of the call, never an undefined conversion.

#include <cstdint>

#include "frontend/EvalResultValue.hpp"

namespace vexil::builtin {

// The factor of a write that gives none: a const 1.0.
EvalResultValue unitFactor();

// Sequencer addresses of the two write forms.
namespace NodeWriteAddress {
enum : std::uint32_t {
  TrapCode = 16,
  TrapNode = 17,
  TrapLow = 18,
  TrapHigh = 19,
  TrapFactor = 20,
  FastSingle = 22,
  FastLow = 23,
  FastDouble = 24,
  FastHigh = 25,
};
}  // namespace NodeWriteAddress

// The rules of one node value type (`NodeValueType`).
struct NodeWriteRule {
  std::int32_t type;
  // Data words of the value: 1 or 2.
  std::uint32_t words;
  // Trap command code for a compile-time value, and for a run-time value
  // (0: a trap write cannot carry a run-time value of this type).
  std::uint32_t trapCode;
  std::uint32_t trapCodeRuntime;
  // The diagnostic refusing a run-time value, per write form (0: accepted).
  int fastRuntimeRefusal;
  int trapRuntimeRefusal;
  bool trapWritesFactor;
  // A run-time value fills the high word with its sign.
  bool runtimeSignExtends;
  // The word of the precision warning; empty for types that keep fractions.
  const char* precisionName;
};

// The rule of `type`; a type no map uses is refused as a node that does not exist.
const NodeWriteRule& nodeWriteRule(std::int32_t type, const std::string& path);

// The data words of a compile-time value for a node of `type`; `high` is 0
// for one-word types. `precisionLost` is set when an integer node drops a
// fraction. Value error at `position` for a value the node cannot hold.
struct NodeWords {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  bool precisionLost = false;
};
NodeWords encodeNodeValue(std::int32_t type, const EvalResultValue& value, double sampleClock,
                          std::uint64_t position);

// The IEEE single-precision bits of a number; value error at `position` for
// a finite number beyond single precision's range.
std::uint32_t singlePrecisionBits(double number, std::uint64_t position);
// The number narrowed to single precision, checked as above.
float toSinglePrecision(double number, std::uint64_t position);

// The frequency word of `hertz` at `sampleClock`; the phase word of
// `degrees`. Value error at `position` when the word cannot be formed (a
// clock that is no positive number, a word beyond 64 or 32 bits).
std::int64_t frequencyWord(double hertz, double sampleClock, std::uint64_t position);
std::uint32_t phaseWord(double degrees, std::uint64_t position);

}  // namespace vexil::builtin
