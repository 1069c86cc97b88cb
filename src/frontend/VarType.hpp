#pragma once
// The declared kind of every value the evaluator handles, its sub-kind, and how
// the kinds of two operands decide the kind of a binary operation's result.

#include <cstdint>
#include <string>
#include <utility>

#include "foundation/ComponentException.hpp"

namespace vexil {

// The numbers are fixed: they index the combination table, and the evaluator
// tests for a compile-time number as (type | 2) == TYPE_CVAR.
enum VarType : std::int32_t {
  TYPE_NOTYPE = 0,  // no kind: an empty result, or one with several values
  TYPE_VOID = 1,    // no value (a function without result)
  TYPE_VAR = 2,     // a 32-bit integer living in a register at run time
  TYPE_STRING = 3,  // a text known at compile time
  TYPE_CONST = 4,   // a number known at compile time
  TYPE_WAVE = 5,    // a waveform; its compile-time value is the waveform's name
  TYPE_CVAR = 6,    // a compile-time number the program may change while compiling
};

enum VarSubType : std::int32_t {
  SUBTYPE_NONE = 0,
  SUBTYPE_BOOL = 1,  // a truth value (comparisons, logical operators)
  SUBTYPE_ARG = 2,   // a user-function parameter during the definition pass
  SUBTYPE_VECT = 3,  // the element record of an indexed wave
};

class VarTypeException : public ComponentException {
 public:
  explicit VarTypeException(std::string message)
      : ComponentException(std::move(message), "VarType Exception") {}
};

// Display names; a value outside the named kinds gives "notype" / "none".
std::string str(VarType type);
std::string str(VarSubType subType);

// Kind of `left op right`. Throws VarTypeException for a value outside 0..6.
VarType combine(VarType left, VarType right);
// Sub-kind of `left op right`; never fails.
VarSubType combine(VarSubType left, VarSubType right);

}  // namespace vexil
