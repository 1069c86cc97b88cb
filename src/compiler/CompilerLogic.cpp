// Shifts, bitwise and/or and the logical operators. Numbers known at compile
// time fold to an int; registers get short instruction sequences whose result
// lands in a new register. There is no run-time short circuit.

#include <cstdint>
#include <string>

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/OperandKinds.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil {

using namespace operands;

namespace {

// These are message numbers passed to ErrorMessages::format for refused `&`, `|` and shifts, and
// for negative folded bitwise operands.
constexpr int kCantAnd = 143;
constexpr int kCantOr = 144;
constexpr int kCantShift = 211;
constexpr int kNegativeBitwiseOperand = 254;
// Only the low five bits of a shift count are used.
constexpr std::uint32_t kShiftMask = 31;

using ResultPtr = Compiler::ResultPtr;
using ScopePtr = Compiler::ScopePtr;

// |n| on 32 bits, so the most negative int keeps its bit pattern.
std::uint32_t magnitude(std::int32_t n) {
  const auto bits = static_cast<std::uint32_t>(n);
  // Negating in unsigned arithmetic avoids signed overflow: -5 gives 5, and INT32_MIN gives
  // 0x80000000.
  return n < 0 ? 0u - bits : bits;
}

// A negative count shifts the other way by its magnitude.
bool shiftsRight(std::int32_t count, bool shiftRight) { return (count < 0) != shiftRight; }

std::int32_t foldShift(std::int32_t value, std::int32_t count, bool shiftRight) {
  // A count of 33 shifts by 1 after masking. foldShift(-8, 2, true) is -2, and foldShift(1, -3,
  // false) shifts right by 3, giving 0.
  const std::uint32_t k = magnitude(count) & kShiftMask;
  if (shiftsRight(count, shiftRight)) return value >> k;  // arithmetic on signed ints
  // Left shifts go through unsigned, so bits pushed past bit 31 drop out: 0x40000000 << 1 gives
  // INT32_MIN.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << k);
}

// What distinguishes `&` from `|` in the common steps.
struct BitwiseOperator {
  int refusal;
  // These are member pointers to the register-and-constant form and the two-register form, both
  // called through compiler.asmCommands.
  AsmList (AsmCommands::*withConstant)(AsmRegister, AsmRegister, const Value&);
  AsmList::Asm (AsmCommands::*withRegister)(AsmRegister, AsmRegister);
  std::int32_t (*fold)(std::int32_t, std::int32_t);
  // The boolean constant that decides the result alone (false for `&`, true for `|`).
  bool decidingConstant;
};

const BitwiseOperator kAnd{kCantAnd, &AsmCommands::andi, &AsmCommands::andr,
                           [](std::int32_t a, std::int32_t b) { return a & b; }, false};
const BitwiseOperator kOr{kCantOr, &AsmCommands::ori, &AsmCommands::orr,
                          [](std::int32_t a, std::int32_t b) { return a | b; }, true};

ResultPtr bitwiseWithConstant(Compiler& compiler, const ResultPtr& var, const ResultPtr& constant,
                              const ScopePtr& scope, const BitwiseOperator& op);

// Picks one of four shapes by operand kind: variable with number in either order, two variables,
// or two numbers. Anything else is refused with both kinds named, and an empty result is returned.
ResultPtr evalBitwise(Compiler& compiler, const ResultPtr& left, const ResultPtr& right,
                      const ScopePtr& scope, const BitwiseOperator& op) {
  auto result = EvalResults::make();
  const Kind l = classify(*left);
  const Kind r = classify(*right);
  const auto refuse = [&] {
    compiler.errorMessage(
        ErrorMessages::format(op.refusal, str(kindOf(*left)), str(kindOf(*right))));
    return result;
  };

  // A left operand that does not hold a single value is refused before any kind is compared.
  if (!single(*left)) return refuse();
  if (l == Kind::Var && r == Kind::Number)
    return bitwiseWithConstant(compiler, left, right, scope, op);
  if (l == Kind::Number && r == Kind::Var)
    return bitwiseWithConstant(compiler, right, left, scope, op);
  if (l == Kind::Var && r == Kind::Var) {
    appendEntriesOf(*result, left);
    appendEntriesOf(*result, right);
    // The result lives in a fresh register, typed as a variable with the operands' combined
    // subkinds.
    const AsmRegister d = newRegister();
    result->setValue(TYPE_VAR, combine(subKindOf(*left), subKindOf(*right)), Value(),
                     static_cast<int>(d));
    // The left register is copied into d first, so the two-register instruction then combines d
    // with the right register.
    append(*result, compiler.asmCommands->addi(d, registerOf(*left), Immediate(0)));
    append(*result, ((*compiler.asmCommands).*op.withRegister)(d, registerOf(*right)));
    return result;
  }
  if (l == Kind::Number && r == Kind::Number) {
    const std::int32_t a = valueOf(*left).toInt();
    const std::int32_t b = valueOf(*right).toInt();
    // Negative operands are reported but still folded. For example, 6 & 3 folds to 2 and 6 | 3
    // folds to 7.
    if (a < 0 || b < 0) compiler.errorMessage(ErrorMessages::format(kNegativeBitwiseOperand, a, b));
    result->setValue(combine(kindOf(*left), kindOf(*right)),
                     combine(subKindOf(*left), subKindOf(*right)), Value(op.fold(a, b)));
    return result;
  }
  return refuse();
}

ResultPtr bitwiseWithConstant(Compiler& compiler, const ResultPtr& var, const ResultPtr& constant,
                              const ScopePtr& scope, const BitwiseOperator& op) {
  auto result = EvalResults::make();
  // Only a boolean constant is treated as a truth value; any other number becomes an immediate
  // operand.
  if (hasSubKind(*constant, SUBTYPE_BOOL)) {
    // A truth value: one value decides alone and drops the register's code,
    // the other leaves the register's truth.
    if (valueOf(*constant).toBool() == op.decidingConstant) {
      result->setValue(kindOf(*constant), SUBTYPE_BOOL, valueOf(*constant));
      return result;
    }
    // Otherwise x & true or x | false reduces to the variable's truth.
    const ResultPtr truth = compiler.valueToBool(var, scope);
    appendEntriesOf(*result, truth);
    // When the truth does not hold a single value, its entries are kept but no value is set.
    if (single(*truth)) {
      result->setValue(TYPE_VAR, combine(subKindOf(*truth), subKindOf(*constant)), Value(),
                       static_cast<int>(registerOf(*truth)));
    }
    return result;
  }
  // The variable's code comes first, then one immediate instruction writing d from its register
  // and the constant.
  appendEntriesOf(*result, var);
  const AsmRegister d = newRegister();
  result->setValue(TYPE_VAR, combine(subKindOf(*var), subKindOf(*constant)), Value(),
                   static_cast<int>(d));
  append(*result,
         ((*compiler.asmCommands).*op.withConstant)(d, registerOf(*var), valueOf(*constant)));
  return result;
}

}  // namespace

// Folds two numbers. Otherwise at least one side must be a variable, and the result lands in a
// fresh register, shifted by unrolled single-bit steps for a number count or by a run-time loop
// for a variable count.
Compiler::ResultPtr Compiler::evalShift(const ResultPtr& left, const ResultPtr& right,
                                        const ScopePtr& /*scope*/, bool shiftRight) {
  auto result = EvalResults::make();
  const Kind l = classify(*left);
  const Kind r = classify(*right);
  const auto refuse = [&] {
    errorMessage(ErrorMessages::format(kCantShift, str(kindOf(*left)), str(kindOf(*right))));
    return result;
  };

  if (l == Kind::Number && r == Kind::Number) {
    result->setValue(combine(kindOf(*left), kindOf(*right)),
                     combine(subKindOf(*left), subKindOf(*right)),
                     Value(foldShift(valueOf(*left).toInt(), valueOf(*right).toInt(), shiftRight)));
    return result;
  }
  if (l != Kind::Var && r != Kind::Var) return refuse();

  appendEntriesOf(*result, left);
  appendEntriesOf(*result, right);
  const AsmRegister d = newRegister();
  result->setValue(TYPE_VAR, combine(subKindOf(*left), subKindOf(*right)), Value(),
                   static_cast<int>(d));

  AsmRegister source;
  if (l == Kind::Var) {
    source = registerOf(*left);
  } else if (l == Kind::Number) {
    source = newRegister();
    append(*result, asmCommands->addi(source, R0, Immediate(asmCommands->toInt32(valueOf(*left)))));
  } else {
    // A left side that is neither variable nor number is refused, after its entries were already
    // appended.
    return refuse();
  }

  if (l == Kind::Var && r == Kind::Number) {
    const std::int32_t count = valueOf(*right).toInt();
    // The source is copied into d and shifted in place, leaving a variable's own register intact.
    append(*result, asmCommands->addi(d, source, Immediate(0)));
    const bool toRight = shiftsRight(count, shiftRight);
    // Emits one ssr or ssl per bit. Count 35 emits 3, count -2 on `<<` emits 2 right shifts, and
    // count 32 emits none.
    for (std::uint32_t i = magnitude(count) & kShiftMask; i > 0; --i) {
      append(*result, toRight ? asmCommands->ssr(d) : asmCommands->ssl(d));
    }
    return result;
  }
  if (r != Kind::Var) return refuse();

  // The count is known at run time only: a loop for a negative count, which
  // shifts the other way, and one for a positive count. Each tests its counter
  // after the shift.
  const AsmRegister count = registerOf(*right);
  AsmCommands& emit = *asmCommands;
  append(*result, emit.addi(d, source, Immediate(0)));
  const std::string positive = Resources::newLabel("shift");
  const std::string end = Resources::newLabel("end");
  // Positive counts jump to the positive loop. Zero jumps to the end with d holding the unshifted
  // source. Only negative counts fall through.
  append(*result, emit.brgz(count, positive, false));
  append(*result, emit.brz(count, end, false));
  const AsmRegister remaining = newRegister();
  append(*result, emit.asmZero(remaining));
  // remaining starts at zero and has the count subtracted, then is masked to 0..31 as constant
  // counts are.
  append(*result, emit.subr(remaining, count));
  append(*result, emit.andi(remaining, remaining, Immediate(std::int32_t{kShiftMask})));
  const std::string negativeLoop = Resources::newLabel("iloop");
  append(*result, emit.asmLabel(negativeLoop));
  append(*result, shiftRight ? emit.ssl(d) : emit.ssr(d));
  append(*result, emit.addi(remaining, remaining, Immediate(-1)));
  append(*result, emit.brgz(remaining, negativeLoop, false));
  // R0 is the zero base of the constant load above, so this branch always skips the positive loop.
  append(*result, emit.brz(R0, end, false));
  append(*result, emit.asmLabel(positive));
  // The positive path masks the count directly; for example, count 3 runs the loop three times.
  append(*result, emit.andi(remaining, count, Immediate(std::int32_t{kShiftMask})));
  const std::string positiveLoop = Resources::newLabel("loop");
  append(*result, emit.asmLabel(positiveLoop));
  append(*result, shiftRight ? emit.ssr(d) : emit.ssl(d));
  append(*result, emit.addi(remaining, remaining, Immediate(-1)));
  append(*result, emit.brgz(remaining, positiveLoop, false));
  append(*result, emit.asmLabel(end));
  return result;
}

Compiler::ResultPtr Compiler::evalAnd(const ResultPtr& left, const ResultPtr& right,
                                      const ScopePtr& scope) {
  return evalBitwise(*this, left, right, scope, kAnd);
}

Compiler::ResultPtr Compiler::evalOr(const ResultPtr& left, const ResultPtr& right,
                                     const ScopePtr& scope) {
  return evalBitwise(*this, left, right, scope, kOr);
}

// Both sides are evaluated already; only a boolean constant on one side lets
// `&`/`|` drop the other side's code.
Compiler::ResultPtr Compiler::evalLogAnd(const ResultPtr& left, const ResultPtr& right,
                                         const ScopePtr& scope) {
  // Converting the left side in its own statement fixes its conversion before the right one's,
  // since C++ leaves argument evaluation order unspecified.
  const ResultPtr leftTruth = valueToBool(left, scope);
  return evalAnd(leftTruth, valueToBool(right, scope), scope);
}

Compiler::ResultPtr Compiler::evalLogOr(const ResultPtr& left, const ResultPtr& right,
                                        const ScopePtr& scope) {
  const ResultPtr leftTruth = valueToBool(left, scope);
  return evalOr(leftTruth, valueToBool(right, scope), scope);
}

}  // namespace vexil
