#pragma once
// The failure of a compilation stage or an internal error of the evaluator.
// `compile` turns one that leaves the evaluation into an error message and a
// failed compilation.

#include "foundation/ComponentException.hpp"

namespace vexil {

class CompilerException : public ComponentException {
 public:
  explicit CompilerException(std::string message)
      : ComponentException(std::move(message), "Compiler Exception") {}
};

// The program asks for more than one compilation may spend: evaluation work,
// waveform memory or native stack. Not a CompilerException, so that no
// evaluator on the way (the switch catches those) swallows it; `compile`
// reports it at the line where the limit was reached and fails.
class CompilerLimitException : public ComponentException {
 public:
  explicit CompilerLimitException(std::string message)
      : ComponentException(std::move(message), "Compiler limit exceeded") {}
};

// Thrown by `evaluate` once a cancel is requested: ends the evaluation without
// running any further node. Deliberately not a standard exception, so that no
// evaluator's handler mistakes it for a failure of its own; `compile` turns it
// into the empty outcome of a cancelled compilation.
struct EvaluationCancelled {};

}  // namespace vexil
