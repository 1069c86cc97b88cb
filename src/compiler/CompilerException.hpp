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

}  // namespace vexil
