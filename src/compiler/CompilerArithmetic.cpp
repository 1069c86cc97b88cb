// Operator dispatch and the five arithmetic operators. Each operator decides
// per pairing of operand kinds whether the result folds at compile time, is
// computed at run time into a new register, or is a new waveform.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/OperandKinds.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/FloatCompare.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

using namespace operands;

namespace {

constexpr int kDivisionByZero = 41;
constexpr int kConstDividedByWave = 42;
constexpr int kEmptyOperation = 44;
constexpr int kCantAdd = 115;
constexpr int kCantSubtract = 116;
constexpr int kNoOperator = 125;
constexpr int kNotNatural = 138;
constexpr int kCantMultiply = 140;
constexpr int kCantDivide = 141;
constexpr int kCantModulo = 142;
constexpr int kNoOperationType = 147;
constexpr int kVarDivision = 222;
constexpr int kXorUnsupported = 241;

using ResultPtr = Compiler::ResultPtr;
using ScopePtr = Compiler::ScopePtr;
using NodePtr = Compiler::NodePtr;

// ---- Operator dispatch ----

// How the dispatch names its result.
enum class Naming { Infix, Postfix, None };

// The operands of one operator node, evaluated.
struct Operands {
  const ResultPtr& left;
  const ResultPtr& right;
  const NodePtr& node;
  const ScopePtr& scope;
};

struct OperatorRoute {
  // Null: the dispatch refuses the operator itself.
  ResultPtr (*apply)(Compiler&, const Operands&);
  const char* text;
  Naming naming;
};

// Indexed by EOperator. a <= b is the inversion of a > b, a >= b of a < b and
// a != b of a == b.
const OperatorRoute kOperatorRoutes[] = {
    {[](Compiler& c, const Operands& o) { return c.evalPlus(o.left, o.right, o.scope); }, " + ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalMinus(o.left, o.right, o.scope); }, " - ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalMult(o.left, o.right, o.scope); }, " * ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalDiv(o.left, o.right); }, " / ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalMod(o.left, o.right); }, " % ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalShift(o.left, o.right, o.scope, true); },
     " >> ", Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalShift(o.left, o.right, o.scope, false); },
     " << ", Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalGreater(o.left, o.right, o.scope); }, " > ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalLower(o.left, o.right, o.scope); }, " < ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) {
       return c.invertBool(c.evalGreater(o.left, o.right, o.scope), o.scope);
     },
     " <= ", Naming::Infix},
    {[](Compiler& c, const Operands& o) {
       return c.invertBool(c.evalLower(o.left, o.right, o.scope), o.scope);
     },
     " >= ", Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalEqual(o.left, o.right, o.scope); },
     " == ", Naming::Infix},
    {[](Compiler& c, const Operands& o) {
       return c.invertBool(c.evalEqual(o.left, o.right, o.scope), o.scope);
     },
     " != ", Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalInc(o.left, o.right, o.scope); }, "++",
     Naming::Postfix},
    {[](Compiler& c, const Operands& o) { return c.evalDec(o.left, o.right, o.scope); }, "--",
     Naming::Postfix},
    {[](Compiler& c, const Operands& o) { return c.evalAnd(o.left, o.right, o.scope); }, " & ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalOr(o.left, o.right, o.scope); }, " | ",
     Naming::Infix},
    {nullptr, "", Naming::None},  // eXOR
    {[](Compiler& c, const Operands& o) { return c.evalLogAnd(o.left, o.right, o.scope); }, " && ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalLogOr(o.left, o.right, o.scope); }, " || ",
     Naming::Infix},
    {[](Compiler& c, const Operands& o) { return c.evalAssign(o.left, o.right, o.node, o.scope); },
     " = ", Naming::Infix},
    {nullptr, "", Naming::None},  // eNOOP
};
static_assert(std::size(kOperatorRoutes) == eNOOP + 1);

// The operand record of a child; a missing child stands for an empty record.
ResultPtr evaluateOperand(Compiler& compiler, const NodePtr& node, std::size_t index,
                          const ScopePtr& scope) {
  static const NodePtr none;
  const NodePtr& child = index < node->children.size() ? node->children[index] : none;
  if (!child) return EvalResults::make();
  return compiler.evaluate(child, scope);
}

// ---- Arithmetic helpers ----

ResultPtr runTimeResult(AsmRegister reg) {
  auto result = EvalResults::make();
  result->setValue(TYPE_VAR, static_cast<int>(reg));
  return result;
}

// Both operands are numbers: the value of `a op b` as a double, with the
// combined kind and sub-kind.
template <typename Op>
ResultPtr fold(const EvalResults& a, const EvalResults& b, Op op) {
  auto result = EvalResults::make();
  result->setValue(combine(kindOf(a), kindOf(b)), combine(subKindOf(a), subKindOf(b)),
                   Value(op(valueOf(a).toDouble(), valueOf(b).toDouble())));
  return result;
}

// var + constant: the register's entries, then n := reg + k.
ResultPtr addImmediate(Compiler& compiler, const ResultPtr& var, std::int32_t k) {
  const AsmRegister n = newRegister();
  auto result = runTimeResult(n);
  appendEntriesOf(*result, var);
  append(*result, compiler.asmCommands->addi(n, registerOf(*var), Immediate(k)));
  return result;
}

// var op var: both operands' entries, then n := a, n := n op b.
ResultPtr combineRegisters(Compiler& compiler, const ResultPtr& a, const ResultPtr& b,
                           bool subtract) {
  const AsmRegister n = newRegister();
  auto result = runTimeResult(n);
  appendEntriesOf(*result, a);
  appendEntriesOf(*result, b);
  AsmCommands& emit = *compiler.asmCommands;
  append(*result, emit.addi(n, registerOf(*a), Immediate(0)));
  append(*result, subtract ? emit.subr(n, registerOf(*b)) : emit.addr(n, registerOf(*b)));
  return result;
}

std::int32_t immediateOf(Compiler& compiler, const EvalResults& number) {
  return compiler.asmCommands->toInt32(valueOf(number));
}

// Negation on 32 bits: the most negative int stays itself.
std::int32_t negate32(std::int32_t k) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(k));
}

int sampleLengthOf(Compiler& compiler, const EvalResults& wave) {
  return static_cast<int>(
      compiler.wavetableFront->getWaveformSampleLength(valueOf(wave).toString()));
}

double numberOf(const EvalResults& operand) { return valueOf(operand).toDouble(); }

// A const parameter reads as 0 while its function is checked at the
// definition, where the argument is not known yet: as a divisor it stands for
// 1, so that a function dividing by its parameter is not refused there.
double divisorOf(const EvalResults& number) { return isParameter(number) ? 1.0 : numberOf(number); }
bool dividesByZero(const EvalResults& number) { return floatEqual(divisorOf(number), 0.0); }

// A refused pair of operand kinds: the operator's message with both kind names.
ResultPtr refuse(Compiler& compiler, int id, const EvalResults& a, const EvalResults& b) {
  compiler.errorMessage(ErrorMessages::format(id, str(kindOf(a)), str(kindOf(b))));
  return EvalResults::make();
}

using ArithmeticHandler = ResultPtr (*)(Compiler&, const ResultPtr& a, const ResultPtr& b,
                                        const ScopePtr& scope);
using ArithmeticRule = PairRule<ArithmeticHandler>;

const ArithmeticRule kPlusRules[] = {
    {Kind::Var, Kind::Number,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return addImmediate(c, a, immediateOf(c, *b));
     }},
    {Kind::Number, Kind::Var,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return addImmediate(c, b, immediateOf(c, *a));
     }},
    {Kind::Var, Kind::Var,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return combineRegisters(c, a, b, false);
     }},
    {Kind::Number, Kind::Number,
     [](Compiler&, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return fold(*a, *b, [](double x, double y) { return x + y; });
     }},
    {Kind::String, Kind::String,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       auto result = EvalResults::make();
       const std::string left = valueOf(*a).toString();
       const std::string right = valueOf(*b).toString();
       // Charged before it is made: a text doubled in a loop grows without
       // bound, and every stage after copies it again.
       const Compiler::WorkRate rate = c.limits().textRate;
       c.chargeWork((left.size() + right.size()) / std::max<std::uint64_t>(rate.per, 1) *
                    rate.units);
       result->setValue(TYPE_STRING, combine(subKindOf(*a), subKindOf(*b)), Value(left + right));
       return result;
     }},
    {Kind::Wave, Kind::Wave,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return c.combineWaveforms("add", a, b);
     }},
    {Kind::Wave, Kind::Number,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       if (isParameter(*a)) return a;
       const int length = sampleLengthOf(c, *a);
       return c.combineWaveforms("add", a, c.constWaveform(length, numberOf(*b)));
     }},
    {Kind::Number, Kind::Wave,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       if (isParameter(*b)) return b;
       const int length = sampleLengthOf(c, *b);
       return c.combineWaveforms("add", c.constWaveform(length, numberOf(*a)), b);
     }},
};

const ArithmeticRule kMinusRules[] = {
    {Kind::Var, Kind::Number,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return addImmediate(c, a, negate32(immediateOf(c, *b)));
     }},
    {Kind::Number, Kind::Var,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       const AsmRegister n = newRegister();
       auto result = runTimeResult(n);
       appendEntriesOf(*result, b);
       append(*result, c.asmCommands->addi(n, R0, valueOf(*a)));
       append(*result, c.asmCommands->subr(n, registerOf(*b)));
       return result;
     }},
    {Kind::Var, Kind::Var,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return combineRegisters(c, a, b, true);
     }},
    {Kind::Number, Kind::Number,
     [](Compiler&, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return fold(*a, *b, [](double x, double y) { return x - y; });
     }},
    {Kind::Wave, Kind::Wave,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return c.combineWaveforms("add", a, c.scaleWaveform(-1, b));
     }},
    {Kind::Wave, Kind::Number,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       if (isParameter(*a)) return a;
       const int length = sampleLengthOf(c, *a);
       return c.combineWaveforms("add", a, c.constWaveform(length, -numberOf(*b)));
     }},
    {Kind::Number, Kind::Wave,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       if (isParameter(*b)) return b;
       const int length = sampleLengthOf(c, *b);
       // The constant wave is made before the negated one, in operand order.
       auto constant = c.constWaveform(length, numberOf(*a));
       return c.combineWaveforms("add", constant, c.scaleWaveform(-1, b));
     }},
};

const ArithmeticRule kMultRules[] = {
    {Kind::Var, Kind::Number,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr& s) {
       return c.computeMult(a, b, s);
     }},
    {Kind::Number, Kind::Var,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr& s) {
       return c.computeMult(b, a, s);
     }},
    {Kind::Number, Kind::Number,
     [](Compiler&, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return fold(*a, *b, [](double x, double y) { return x * y; });
     }},
    {Kind::Wave, Kind::Wave,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return c.combineWaveforms("multiply", a, b);
     }},
    {Kind::Number, Kind::Wave,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return c.scaleWaveform(a, b);
     }},
    {Kind::Wave, Kind::Number,
     [](Compiler& c, const ResultPtr& a, const ResultPtr& b, const ScopePtr&) {
       return c.scaleWaveform(b, a);
     }},
};

template <std::size_t N>
ResultPtr applyArithmetic(Compiler& compiler, const ArithmeticRule (&rules)[N], int refusal,
                          const ResultPtr& a, const ResultPtr& b, const ScopePtr& scope) {
  if (const ArithmeticRule* rule = findRule(rules, *a, *b)) {
    return rule->apply(compiler, a, b, scope);
  }
  return refuse(compiler, refusal, *a, *b);
}

}  // namespace

Compiler::ResultPtr Compiler::evalOperation(const NodePtr& node, const ScopePtr& scope) {
  if (!node) {
    errorMessage(errMsg[kEmptyOperation]);
    return EvalResults::make();
  }
  if (node->type != eOPERATOR) {
    errorMessage(errMsg[kNoOperationType], node->line);
    return EvalResults::make();
  }
  // A declaration with an initial value gives its declared type to the declared name.
  if (node->varType != TYPE_NOTYPE && node->op == eASSIGN && !node->children.empty() &&
      node->children[0]) {
    node->children[0]->varType = node->varType;
  }

  // The left operand is always evaluated first.
  const ResultPtr left = evaluateOperand(*this, node, 0, scope);
  const ResultPtr right = evaluateOperand(*this, node, 1, scope);
  if (!left || !right) return EvalResults::make();

  VarType combined = TYPE_NOTYPE;
  try {
    combined = combine(kindOf(*left), kindOf(*right));
  } catch (const VarTypeException& e) {
    errorMessage(e.what(), node->line);
    return EvalResults::make();
  }
  // The operator's own result replaces this one; it is made only when the
  // dispatch ends without an operator.
  const auto unapplied = [combined] { return EvalResults::make(combined); };

  if (node->op < ePLUS || node->op > eNOOP) return unapplied();
  const OperatorRoute& route = kOperatorRoutes[node->op];
  if (!route.apply) {
    if (node->op == eXOR) errorMessage(errMsg[kXorUnsupported]);
    if (node->op == eNOOP) errorMessage(errMsg[kNoOperator], node->line);
    return unapplied();
  }

  ResultPtr result = route.apply(*this, Operands{left, right, node, scope});
  if (!result) result = EvalResults::make();
  // Made in one string: every operation of a program names its result, and
  // the concatenation made a string for each step. The result may be one of
  // the operands, so its name is only replaced at the end.
  const std::string_view op = route.text;
  const std::string_view second = route.naming == Naming::Postfix ? right->name : op;
  const std::string_view third = route.naming == Naming::Postfix ? op : right->name;
  std::string name;
  name.reserve(left->name.size() + second.size() + third.size());
  name.append(left->name).append(second).append(third);
  result->name = std::move(name);
  return result;
}

Compiler::ResultPtr Compiler::evalPlus(const ResultPtr& a, const ResultPtr& b,
                                       const ScopePtr& scope) {
  return applyArithmetic(*this, kPlusRules, kCantAdd, a, b, scope);
}

Compiler::ResultPtr Compiler::evalMinus(const ResultPtr& a, const ResultPtr& b,
                                        const ScopePtr& scope) {
  return applyArithmetic(*this, kMinusRules, kCantSubtract, a, b, scope);
}

Compiler::ResultPtr Compiler::evalMult(const ResultPtr& a, const ResultPtr& b,
                                       const ScopePtr& scope) {
  return applyArithmetic(*this, kMultRules, kCantMultiply, a, b, scope);
}

Compiler::ResultPtr Compiler::evalDiv(const ResultPtr& a, const ResultPtr& b) {
  auto empty = EvalResults::make();
  const Kind left = classify(*a);
  const Kind right = classify(*b);
  if (left == Kind::Var || right == Kind::Var) {
    errorMessage(errMsg[kVarDivision]);
    return empty;
  }
  if (!single(*a)) return refuse(*this, kCantDivide, *a, *b);
  if (right == Kind::Number && (left == Kind::Number || left == Kind::Wave) && dividesByZero(*b)) {
    errorMessage(errMsg[kDivisionByZero]);
    return empty;
  }
  if (left == Kind::Number && right == Kind::Number) {
    const double divisor = divisorOf(*b);
    return fold(*a, *b, [divisor](double x, double) { return x / divisor; });
  }
  if (left == Kind::Number && right == Kind::Wave) {
    errorMessage(errMsg[kConstDividedByWave]);
    return empty;
  }
  if (left == Kind::Wave && right == Kind::Number) {
    if (isParameter(*b)) return a;
    b->setValue(1.0 / numberOf(*b));
    return scaleWaveform(b, a);
  }
  return refuse(*this, kCantDivide, *a, *b);
}

Compiler::ResultPtr Compiler::evalMod(const ResultPtr& a, const ResultPtr& b) {
  if (classify(*a) != Kind::Number || classify(*b) != Kind::Number) {
    return refuse(*this, kCantModulo, *a, *b);
  }
  // A remainder by zero is refused like a division by zero, not folded to NaN.
  if (dividesByZero(*b)) {
    errorMessage(errMsg[kDivisionByZero]);
    return EvalResults::make();
  }
  const double divisor = divisorOf(*b);
  return fold(*a, *b, [divisor](double x, double) { return std::fmod(x, divisor); });
}

Compiler::ResultPtr Compiler::computeMult(const ResultPtr& var, const ResultPtr& number,
                                          const ScopePtr&) {
  const double factor = numberOf(*number);
  if (!floatEqual(factor, std::floor(factor)) || factor < 0) {
    errorMessage(errMsg[kNotNatural]);
    return EvalResults::make();
  }
  if (isParameter(*var) || isParameter(*number)) return var;

  // Shifts and additions along the binary expansion of the factor, from its
  // highest set bit: copy for that bit, then per lower bit a shift and, for a
  // set bit, an addition.
  const auto m = static_cast<std::uint32_t>(valueOf(*number).toInt());
  const AsmRegister n = newRegister();
  const AsmRegister v = registerOf(*var);
  auto result = runTimeResult(n);
  appendEntriesOf(*result, var);
  if (m == 0) {
    append(*result, asmCommands->asmZero(n));
    return result;
  }
  bool started = false;
  for (int bit = 31; bit >= 0; --bit) {
    const bool set = ((m >> bit) & 1u) != 0;
    if (started) {
      append(*result, asmCommands->ssl(n));
      if (set) append(*result, asmCommands->addr(n, v));
    } else if (set) {
      append(*result, asmCommands->addi(n, v, Immediate(0)));
      started = true;
    }
  }
  return result;
}

}  // namespace vexil
