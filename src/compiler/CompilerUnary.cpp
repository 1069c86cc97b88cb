// The prefix operators: minus, plus, bitwise inversion and logical not.

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil {

namespace {

constexpr int kCannotNegate = 124;
constexpr int kCannotInvert = 119;
constexpr int kCannotNot = 134;
constexpr int kNegativeBitwiseOperand = 255;

using flow::append;
using operands::isNumber;

Compiler::NodePtr operandNode(const Compiler::NodePtr& node) { return flow::child(node, 0); }

}  // namespace

// Sets done and returns the result the caller should hand back unchanged, unless the operand
// evaluates to exactly one value: no result gives an empty result and an error formatted with
// "none", while zero or several values give an error formatted with "notype". Only a single value
// clears done.
Compiler::ResultPtr Compiler::unaryOperand(const NodePtr& node, const ScopePtr& scope,
                                           int errorId, bool& done) {
  done = true;
  const ResultPtr operand = evaluate(operandNode(node), scope);
  if (!operand) {
    errorMessage(ErrorMessages::format(errorId, "none"));
    return EvalResults::make();
  }
  if (operand->values.size() != 1) {
    errorMessage(ErrorMessages::format(errorId, "notype"));
    return operand;
  }
  done = false;
  return operand;
}

// A register variable is negated in a fresh register built from zero and the operand's register. A
// number is folded at compile time as a double (3 becomes -3.0), and a wave is scaled by -1.
Compiler::ResultPtr Compiler::evalNeg(const NodePtr& node, const ScopePtr& scope) {
  bool done = false;
  ResultPtr operand = unaryOperand(node, scope, kCannotNegate, done);
  if (done) return operand;
  const EvalResultValue v = operand->values[0];
  if (v.varType == TYPE_VAR) {
    const AsmRegister target(Resources::getRegisterNumber());
    operand->addAssembler(asmCommands->asmZero(target));
    operand->addAssembler(asmCommands->subr(target, v.reg));
    operand->setValue(TYPE_VAR, int(target));
  } else if (isNumber(v.varType)) {
    operand->setValue(-v.value.toDouble());
  } else if (v.varType == TYPE_WAVE) {
    return scaleWaveform(-1, operand);
  } else {
    // Other types are reported, and the operand comes back unchanged.
    errorMessage(ErrorMessages::format(kCannotNegate, str(v.varType)));
  }
  return operand;
}

// Unary plus applies no type check, so any operand, even an empty one, passes through as is.
Compiler::ResultPtr Compiler::evalPos(const NodePtr& node, const ScopePtr& scope) {
  return evaluate(operandNode(node), scope);
}

Compiler::ResultPtr Compiler::evalInv(const NodePtr& node, const ScopePtr& scope) {
  bool done = false;
  ResultPtr operand = unaryOperand(node, scope, kCannotInvert, done);
  if (done) return operand;
  const EvalResultValue v = operand->values[0];
  if (v.varType == TYPE_VAR) {
    // Uses ~x == -1 - x: the fresh register starts at -1 and the operand is subtracted from it, so
    // 5 gives -6.
    const AsmRegister target(Resources::getRegisterNumber());
    append(*operand, asmCommands->addi(target, AsmRegister(0), Immediate(-1)));
    operand->addAssembler(asmCommands->subr(target, v.reg));
    operand->setValue(TYPE_VAR, int(target));
  } else if (isNumber(v.varType)) {
    const std::int32_t n = v.value.toInt();
    // A negative operand is reported but still inverted, so the result keeps the folded value.
    if (n < 0) errorMessage(ErrorMessages::format(kNegativeBitwiseOperand, n));
    operand->setValue(Value(static_cast<std::int32_t>(~n)));
  } else {
    errorMessage(ErrorMessages::format(kCannotInvert, str(v.varType)));
  }
  return operand;
}

Compiler::ResultPtr Compiler::evalNot(const NodePtr& node, const ScopePtr& scope) {
  bool done = false;
  ResultPtr operand = unaryOperand(node, scope, kCannotNot, done);
  if (done) return operand;
  const EvalResultValue v = operand->values[0];
  switch (v.varType) {
    case TYPE_VAR: {
      // The target starts at zero. A zero operand branches to the nzero label, which sets the
      // target to one, while any other value jumps straight to end, so the result is 1 only for 0.
      const AsmRegister target(Resources::getRegisterNumber());
      const std::string zeroLabel = Resources::newLabel("nzero");
      const std::string endLabel = Resources::newLabel("end");
      operand->addAssembler(asmCommands->asmZero(target));
      operand->addAssembler(asmCommands->brz(v.reg, zeroLabel, false));
      operand->addAssembler(asmCommands->br(endLabel, false));
      operand->addAssembler(asmCommands->asmLabel(zeroLabel));
      operand->addAssembler(asmCommands->asmOne(target));
      operand->addAssembler(asmCommands->asmLabel(endLabel));
      operand->setValue(TYPE_VAR, int(target));
      break;
    }
    case TYPE_CONST:
    // Compile-time numbers are folded: 0 gives 1 and any other integer gives 0.
    case TYPE_CVAR: operand->setValue(Value(std::int32_t{v.value.toInt() == 0 ? 1 : 0})); break;
    case TYPE_STRING:
    case TYPE_WAVE:
      // Strings and waves are tested by their text: an empty one gives 1, any other gives 0.
      operand->setValue(Value(std::int32_t{v.value.toString().empty() ? 1 : 0}));
      break;
    default: errorMessage(ErrorMessages::format(kCannotNot, str(v.varType))); break;
  }
  return operand;
}

}  // namespace vexil
