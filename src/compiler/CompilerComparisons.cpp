// The comparisons ">", "<" and "==" (the others are their inversions, built by
// the dispatch with invertBool). Two numbers fold to 1 or 0; a comparison with
// a register leaves 1 or 0 in a new register through one conditional branch on
// a difference D.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/OperandKinds.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil {

using namespace operands;

namespace {

constexpr int kCantInvert = 16;
constexpr int kCantCompare = 146;

using ResultPtr = Compiler::ResultPtr;

// How D is computed from the register operand v and the constant k, or from
// the two registers.
enum class Difference {
  MinusConstant,         // D := v - k
  PlusOneMinusConstant,  // D := v + 1 - k; with integers, v < k exactly when D <= 0
  RegisterDifference,    // D := first - second
};

struct RegisterForm {
  Difference difference;
  // RegisterDifference: D := left - right, or right - left when false.
  bool leftFirst;
  // X := 0 first and set to 1 when the branch is not taken; the label reads "false".
  bool startsFalse;
};

struct Comparison {
  // "==" branches on D = 0, the orderings on D > 0.
  bool branchOnZero;
  // (a) var and constant, (b) constant and var, (c) two vars.
  RegisterForm varConstant;
  RegisterForm constantVar;
  RegisterForm varVar;
};

const Comparison kGreater{false,
                          {Difference::MinusConstant, true, false},
                          {Difference::PlusOneMinusConstant, true, true},
                          {Difference::RegisterDifference, true, false}};
const Comparison kLower{false,
                        {Difference::PlusOneMinusConstant, true, true},
                        {Difference::MinusConstant, true, false},
                        {Difference::RegisterDifference, false, false}};
const Comparison kEqual{true,
                        {Difference::MinusConstant, true, false},
                        {Difference::MinusConstant, true, false},
                        {Difference::RegisterDifference, true, false}};

// Arithmetic on the 32-bit pattern, wrapping like the sequencer.
std::int32_t wrap(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Numbers of different tags (an int from a fold, a double literal) compare
// by their numeric values; equal tags compare as the values do.
bool foldedEqual(const Value& a, const Value& b) {
  const auto numeric = [](const Value& v) {
    return v.valueType == Value::Int || v.valueType == Value::Bool || v.valueType == Value::Double;
  };
  if (a.valueType != b.valueType && numeric(a) && numeric(b)) {
    return Value(a.toDouble()) == Value(b.toDouble());
  }
  return a == b;
}

// The constant of a register comparison as the integer the comparison needs.
// A register holds integers only, so v > c is v > floor(c) and v < c is
// v < ceil(c); an equality with a fractional constant never holds, and
// neither does any comparison with NaN. Empty when the comparison never holds.
std::optional<Value> integralConstant(const Value& constant, Difference difference,
                                      bool branchOnZero) {
  if (constant.valueType != Value::Double) return constant;
  const double c = constant.toDouble();
  if (std::isnan(c)) return std::nullopt;
  if (c == std::floor(c)) return constant;
  if (branchOnZero) return std::nullopt;
  return Value(difference == Difference::PlusOneMinusConstant ? std::ceil(c) : std::floor(c));
}

// Appends the entries that leave D of a comparison between a register and a
// constant; false when the comparison can never hold, with nothing appended.
bool computeDifference(Compiler& compiler, EvalResults& result, AsmRegister d, AsmRegister var,
                       const Value& constant, const RegisterForm& form, bool branchOnZero,
                       bool constantOnRight) {
  const std::optional<Value> integral = integralConstant(constant, form.difference, branchOnZero);
  if (!integral) return false;
  AsmCommands& emit = *compiler.asmCommands;
  // x == c for c between 2^31 and 2^32: subtract the constant loaded into a
  // register rather than add its negated pattern.
  const double exact = integral->toDouble();
  if (branchOnZero && constantOnRight && exact > 2147483647.0 && exact < 4294967295.0) {
    append(result, emit.addi(d, var, Immediate(0)));
    const AsmRegister loaded = newRegister();
    append(result, emit.addi(loaded, R0, Immediate(emit.toInt32(*integral))));
    append(result, emit.subr(d, loaded));
    return true;
  }
  const std::int64_t k = emit.toInt32(*integral);
  const std::int64_t offset = form.difference == Difference::PlusOneMinusConstant ? 1 - k : -k;
  append(result, emit.addi(d, var, Immediate(wrap(offset))));
  return true;
}

ResultPtr compare(Compiler& compiler, const ResultPtr& left, const ResultPtr& right,
                  const Comparison& comparison, bool (*holds)(const Value&, const Value&),
                  bool foldsToCvar) {
  auto result = EvalResults::make();
  appendEntriesOf(*result, left);
  appendEntriesOf(*result, right);
  const Kind l = classify(*left);
  const Kind r = classify(*right);

  if (l == Kind::Number && r == Kind::Number) {
    const VarType type = foldsToCvar ? TYPE_CVAR : combine(kindOf(*left), kindOf(*right));
    const bool value = holds(valueOf(*left), valueOf(*right));
    result->setValue(type, SUBTYPE_BOOL, Value(std::int32_t{value ? 1 : 0}));
    return result;
  }
  const RegisterForm* form = nullptr;
  if (l == Kind::Var && r == Kind::Number) form = &comparison.varConstant;
  if (l == Kind::Number && r == Kind::Var) form = &comparison.constantVar;
  if (l == Kind::Var && r == Kind::Var) form = &comparison.varVar;
  if (!form) {
    compiler.errorMessage(
        ErrorMessages::format(kCantCompare, str(kindOf(*left)), str(kindOf(*right))));
    return result;
  }

  AsmCommands& emit = *compiler.asmCommands;
  const AsmRegister d = newRegister();
  bool canHold = true;
  EvalResults difference;
  if (form->difference == Difference::RegisterDifference) {
    const EvalResults& first = form->leftFirst ? *left : *right;
    const EvalResults& second = form->leftFirst ? *right : *left;
    append(difference, emit.addi(d, registerOf(first), Immediate(0)));
    append(difference, emit.subr(d, registerOf(second)));
  } else {
    const bool constantOnRight = r == Kind::Number;
    const EvalResults& var = constantOnRight ? *left : *right;
    const EvalResults& constant = constantOnRight ? *right : *left;
    canHold = computeDifference(compiler, difference, d, registerOf(var), valueOf(constant), *form,
                                comparison.branchOnZero, constantOnRight);
  }
  const std::string label = Resources::newLabel(form->startsFalse ? "false" : "true");
  const AsmRegister x = newRegister();
  result->setValue(TYPE_VAR, SUBTYPE_BOOL, Value(), static_cast<int>(x));
  if (!canHold) {
    append(*result, emit.asmZero(x));
    return result;
  }
  appendElements(result->asmEntries, difference.asmEntries, true);
  append(*result, form->startsFalse ? emit.asmZero(x) : emit.asmOne(x));
  append(*result, comparison.branchOnZero ? emit.brz(d, label, false) : emit.brgz(d, label, false));
  append(*result, form->startsFalse ? emit.asmOne(x) : emit.asmZero(x));
  append(*result, emit.asmLabel(label));
  return result;
}

}  // namespace

Compiler::ResultPtr Compiler::evalGreater(const ResultPtr& left, const ResultPtr& right,
                                          const ScopePtr& /*scope*/) {
  return compare(
      *this, left, right, kGreater,
      [](const Value& a, const Value& b) { return a.toDouble() > b.toDouble(); }, false);
}

Compiler::ResultPtr Compiler::evalLower(const ResultPtr& left, const ResultPtr& right,
                                        const ScopePtr& /*scope*/) {
  return compare(
      *this, left, right, kLower,
      [](const Value& a, const Value& b) { return a.toDouble() < b.toDouble(); }, false);
}

Compiler::ResultPtr Compiler::evalEqual(const ResultPtr& left, const ResultPtr& right,
                                        const ScopePtr& /*scope*/) {
  return compare(*this, left, right, kEqual, foldedEqual, true);
}

Compiler::ResultPtr Compiler::invertBool(const ResultPtr& value, const ScopePtr& scope) {
  if (!value) return EvalResults::make();
  ResultPtr truth = valueToBool(value, scope);
  const EvalResultValue* only = single(*truth);
  if (!only) {
    errorMessage(ErrorMessages::format(kCantInvert, "notype"));
    return truth;
  }
  if (only->varType == TYPE_VAR) {
    // NOT (r XOR -2) = r XOR 1 for a truth value r.
    const AsmRegister inverted = newRegister();
    append(*truth, asmCommands->xnori(inverted, only->reg, Immediate(-2)));
    truth->setValue(TYPE_VAR, static_cast<int>(inverted));
  } else if (isNumber(only->varType)) {
    truth->setValue(only->varType, Value(std::int32_t{only->value.toInt() ^ 1}));
  } else {
    errorMessage(ErrorMessages::format(kCantInvert, str(only->varType)));
  }
  return truth;
}

}  // namespace vexil
