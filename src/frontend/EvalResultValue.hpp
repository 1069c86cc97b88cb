#pragma once
// One evaluated value: its declared kind and sub-kind, the value when it is
// known at compile time, and the virtual register that holds it at run time.

#include <string>
#include <utility>

#include "foundation/AsmRegister.hpp"
#include "foundation/Value.hpp"
#include "frontend/VarType.hpp"

namespace vexil {

struct EvalResultValue {
  EvalResultValue() = default;
  EvalResultValue(VarType type, VarSubType sub, Value compileTimeValue, int registerNumber = -1)
      : varType(type), subType(sub), value(std::move(compileTimeValue)), reg(registerNumber) {}
  // A string or wave value: the text (a wave's name) known at compile time.
  EvalResultValue(VarType type, const std::string& text) : varType(type), value(text) {}

  VarType varType = TYPE_NOTYPE;
  VarSubType subType = SUBTYPE_NONE;
  // Unset when the value exists only at run time.
  Value value;
  // Invalid (-1) when the value is known at compile time or there is none.
  AsmRegister reg;
};

}  // namespace vexil
