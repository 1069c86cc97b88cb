// if, if-else and the conditional expression, and the truth value and
// conditional branch of a condition that the loops and operators share.

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/MessageIds.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil {

namespace {

// Message ids used with errMsg and ErrorMessages::format in this file.
constexpr int kNotBoolean = 17;
constexpr int kCondExpressionArgument = 31;
using message_ids::kExpectsVarOrConst;
constexpr int kNoBranchArgument = 126;
constexpr int kDependsOnVar = 227;

using flow::append;
using flow::appendEntriesOf;
using flow::child;
using operands::isNumber;

// The regime a condition selects.
enum class Regime { Invalid, RunTime, CompileTime };

// Only a single value has a regime. A var is decided at run time, a number folds at compile time,
// and everything else is invalid, including a missing condition, several values or a string.
Regime regimeOf(const Compiler::ResultPtr& condition) {
  if (!condition || condition->values.size() != 1) return Regime::Invalid;
  const VarType type = condition->values[0].varType;
  if (type == TYPE_VAR) return Regime::RunTime;
  return isNumber(type) ? Regime::CompileTime : Regime::Invalid;
}

// Precondition: exactly one value, which regimeOf already checked. The value is true when toInt
// gives a nonzero result.
bool isTrue(const Compiler::ResultPtr& condition) {
  return condition->values[0].value.toInt() != 0;
}

// The taken body's last value as the construct's one const value.
void takeLastValue(EvalResults& result, const EvalResults& body) {
  result.setValue(flow::lastValue(body));
}

// Returns the node's line when it is known (not negative), otherwise the fallback. Errors use it
// to point at the condition.
int lineOf(const Compiler::NodePtr& node, int fallback) {
  return node && node->line >= 0 ? node->line : fallback;
}

// Sets a scope's dry-run flag for the lifetime of the guard and gives it back
// its earlier value afterwards, also when an exception passes.
class DryRun {
 public:
  // The old flag is saved before it is set, so nested guards each restore the value they found.
  // Copying is disabled so that only one destructor restores the flag.
  explicit DryRun(Resources& scope) : scope_(scope), saved_(scope.dryRun) { scope_.dryRun = true; }
  ~DryRun() { scope_.dryRun = saved_; }
  DryRun(const DryRun&) = delete;
  DryRun& operator=(const DryRun&) = delete;

 private:
  Resources& scope_;
  bool saved_;
};

}  // namespace

// ---- Truth values and conditional branches ----

Compiler::ResultPtr Compiler::valueToBool(const ResultPtr& value, const ScopePtr& /*scope*/) {
  // A null value gives an empty result and reports no error.
  if (!value) return EvalResults::make();
  // A single value already of bool subtype is returned as it is: the same pointer, with no new
  // entries.
  if (value->values.size() == 1 && value->values[0].subType == SUBTYPE_BOOL) return value;
  auto result = EvalResults::make();
  // The value's instructions go first, so its register is computed before it is tested.
  flow::appendEntriesOf(*result, value);
  if (value->values.size() != 1) {
    errorMessage(ErrorMessages::format(kNotBoolean, "notype"));
    return result;
  }
  const EvalResultValue& v = value->values[0];
  switch (v.varType) {
    case TYPE_VAR: {
      // truth := 0, skip the next step when the register is zero, then truth := 1. The new
      // register holds 1 exactly when v is nonzero, for example 1 for 7 and 0 for 0.
      const AsmRegister truth(Resources::getRegisterNumber());
      const std::string label = Resources::newLabel("bool");
      result->addAssembler(asmCommands->asmZero(truth));
      result->addAssembler(asmCommands->brz(v.reg, label, false));
      result->addAssembler(asmCommands->asmOne(truth));
      result->addAssembler(asmCommands->asmLabel(label));
      result->setValue(TYPE_VAR, SUBTYPE_BOOL, Value(), int(truth));
      break;
    }
    case TYPE_STRING:
      // A string folds to 1 when it is non-empty and to 0 when it is empty.
      result->setValue(Value(std::int32_t{v.value.toString().empty() ? 0 : 1}));
      break;
    case TYPE_CONST:
    case TYPE_CVAR:
      // Numbers keep their kind (const or cvar) and become 1 or 0.
      result->setValue(v.varType, Value(std::int32_t{v.value.toInt() != 0 ? 1 : 0}));
      break;
    default: errorMessage(ErrorMessages::format(kNotBoolean, str(v.varType))); break;
  }
  return result;
}

// Returns the entries rather than appending them. A null or empty value gives no entries and no
// error. More than one value is an error.
AsmList::Entries Compiler::conditionalJump(const ResultPtr& value,
                                                    const std::string& label, bool jumpWhenZero) {
  AsmList::Entries entries;
  if (!value || value->values.empty()) return entries;
  if (value->values.size() > 1) {
    errorMessage(errMsg[kNoBranchArgument]);
    return entries;
  }
  const EvalResultValue& v = value->values[0];
  if (v.varType == TYPE_VAR) {
    entries.push_back(jumpWhenZero ? asmCommands->brz(v.reg, label, false)
                                   : asmCommands->brnz(v.reg, label, false));
  } else if (isNumber(v.varType)) {
    // A folded number gets an unconditional jump only when its zero-ness matches jumpWhenZero.
    // Otherwise no jump is emitted at all: jumpIfZero on 0 gives br, and on 3 it gives nothing, so
    // control falls through.
    const bool zero = v.value.toInt() == 0;
    if (zero == jumpWhenZero) entries.push_back(asmCommands->br(label, false));
  } else {
    errorMessage(errMsg[kNoBranchArgument]);
  }
  return entries;
}

AsmList::Entries Compiler::jumpIfZero(const ResultPtr& value, const std::string& label) {
  return conditionalJump(value, label, true);
}

AsmList::Entries Compiler::jumpIfNotZero(const ResultPtr& value,
                                                  const std::string& label) {
  return conditionalJump(value, label, false);
}

// ---- if ----

Compiler::ResultPtr Compiler::evalIf(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  const std::string endLabel = Resources::newLabel("end");
  // The condition is evaluated in its own "if-args" subscope.
  const ResultPtr condition = evaluate(child(node, 0), scope->createSubScope("if-args"));
  if (!condition) {
    errorMessage(ErrorMessages::format(kExpectsVarOrConst, "if"));
    return result;
  }
  result->name = "if (" + condition->name + ")";
  const ScopePtr ifScope = scope->createSubScope("if");
  switch (regimeOf(condition)) {
    case Regime::Invalid:
      errorMessage(ErrorMessages::format(kExpectsVarOrConst, "if"),
                   lineOf(child(node, 0), currentLine));
      return result;
    case Regime::RunTime: {
      appendEntriesOf(*result, condition);
      AsmList::Asm branch = asmCommands->asmBranchNode();
      const std::shared_ptr<Node> branchNode = branch.node;
      // Without an else, the body may be skipped entirely, so the branch node is flagged before
      // the body is known.
      branchNode->branchMaySkipAllBodies = true;
      result->node = branchNode;
      result->addAssembler(std::move(branch));
      // Layout: condition code, branch node, jump to end when zero, "if" label, body in a
      // Branch-state scope, end label.
      append(*result, jumpIfZero(condition, endLabel));
      result->addAssembler(asmCommands->asmLabel(Resources::newLabel("if")));
      ifScope->setState(Resources::Branch);
      const ResultPtr body = evaluate(child(node, 1), ifScope->createSubScope("if-body"));
      if (body) {
        appendEntriesOf(*result, body);
        // The body's node becomes the branch node's only branch.
        branchNode->branches.push_back(body->node);
      }
      result->addAssembler(asmCommands->asmLabel(endLabel));
      return result;
    }
    case Regime::CompileTime: break;
  }
  // A false compile-time condition returns at once. The body is never evaluated and gives no
  // diagnostics, unlike if-else, which checks the untaken body.
  if (!isTrue(condition)) return result;
  // A true condition evaluates the body straight in ifScope, with no body subscope or Branch
  // state. The body's last value, node and returned flag become the if's.
  const ResultPtr body = evaluate(child(node, 1), ifScope);
  if (body) {
    appendEntriesOf(*result, body);
    takeLastValue(*result, *body);
    result->node = body->node;
    result->returned = body->returned;
  }
  return result;
}

// ---- if-else ----

Compiler::ResultPtr Compiler::evalIfElse(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  const ResultPtr condition = evaluate(child(node, 0), scope->createSubScope("if-args"));
  if (!condition) {
    errorMessage(ErrorMessages::format(kExpectsVarOrConst, "if"));
    return result;
  }
  result->name = "if (" + condition->name + ")";
  switch (regimeOf(condition)) {
    case Regime::Invalid:
      errorMessage(ErrorMessages::format(kExpectsVarOrConst, "if"),
                   lineOf(child(node, 0), currentLine));
      return result;
    // Both helpers receive the result that already carries the name, and fill it in.
    case Regime::RunTime: return evalIfElseRunTime(node, scope, condition, result);
    case Regime::CompileTime: return evalIfElseCompileTime(node, scope, condition, result);
  }
  return result;
}

Compiler::ResultPtr Compiler::evalIfElseRunTime(const NodePtr& node, const ScopePtr& scope,
                                                const ResultPtr& condition, ResultPtr result) {
  // Layout: condition, branch node, jump to else when zero, if label, then-body, jump to end, else
  // label, else-body, end label. Both bodies are evaluated, each in its own Branch-state scope,
  // before either is appended.
  appendEntriesOf(*result, condition);
  const std::string ifLabel = Resources::newLabel("if");
  const std::string elseLabel = Resources::newLabel("else");
  const std::string endLabel = Resources::newLabel("end");
  AsmList::Asm branch = asmCommands->asmBranchNode();
  const std::shared_ptr<Node> branchNode = branch.node;
  result->node = branchNode;
  result->addAssembler(std::move(branch));
  append(*result, jumpIfZero(condition, elseLabel));

  const ScopePtr trueScope = scope->createSubScope("if-true");
  trueScope->setState(Resources::Branch);
  const ResultPtr thenBody = evaluate(child(node, 1), trueScope->createSubScope("if-true-body"));
  const ScopePtr falseScope = scope->createSubScope("if-false");
  falseScope->setState(Resources::Branch);
  const ResultPtr elseBody = evaluate(child(node, 2), falseScope->createSubScope("if-false-body"));

  // Both bodies and the four labels and jumps around them, in one allocation.
  const auto sizeOf = [](const ResultPtr& body) { return body ? body->asmEntries.size() : 0; };
  result->asmEntries.reserve(result->asmEntries.size() + sizeOf(thenBody) + sizeOf(elseBody) + 4);
  auto appendBody = [&](const ResultPtr& body) {
    // A missing body adds no branch and flags the branch node, since that path runs no body code.
    if (!body) {
      branchNode->branchMaySkipAllBodies = true;
      return;
    }
    appendEntriesOf(*result, body);
    branchNode->branches.push_back(body->node);
  };
  result->addAssembler(asmCommands->asmLabel(ifLabel));
  appendBody(thenBody);
  // The jump over the else part belongs to the condition's line.
  asmCommands->lineNr = child(node, 0) ? child(node, 0)->line : asmCommands->lineNr;
  result->addAssembler(asmCommands->br(endLabel, false));
  result->addAssembler(asmCommands->asmLabel(elseLabel));
  appendBody(elseBody);
  result->addAssembler(asmCommands->asmLabel(endLabel));
  // Counts as returning only when both bodies exist and both return.
  result->returned = thenBody && elseBody && thenBody->returned && elseBody->returned;
  return result;
}

Compiler::ResultPtr Compiler::evalIfElseCompileTime(const NodePtr& node, const ScopePtr& scope,
                                                    const ResultPtr& condition,
                                                    ResultPtr result) {
  const bool taken = isTrue(condition);
  const char* takenScope = taken ? "if-true" : "if-false";
  const char* untakenScope = taken ? "if-false" : "if-true";
  ResultPtr untaken;
  {
    // The untaken body is checked only: its diagnostics count, nothing else.
    DryRun dryRun(*scope);
    const flow::CheckOnly checkOnly(checkOnlyDepth);
    // With a true condition the else body (child 2) is the one checked, and with a false one the
    // then body (child 1).
    untaken = evaluate(child(node, taken ? 2 : 1), scope->createSubScope(untakenScope));
  }
  // The taken body runs after the guard has restored the scope's dry-run flag, so its updates take
  // effect.
  const ResultPtr body = evaluate(child(node, taken ? 1 : 2), scope->createSubScope(takenScope));
  if (body) {
    appendEntriesOf(*result, body);
    takeLastValue(*result, *body);
    result->returned = body->returned;
    result->node = body->node;
  }
  // Inside a function definition this overrides the taken body's flag: both bodies must exist and
  // return.
  if (inFunctionDefinition) {
    result->returned = untaken && body && untaken->returned && body->returned;
  }
  return result;
}

// ---- Conditional expression ----

Compiler::ResultPtr Compiler::evalCondExpression(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  // Unlike if, the condition is evaluated directly in the current scope.
  const ResultPtr condition = evaluate(child(node, 0), scope);
  switch (regimeOf(condition)) {
    // Invalid also covers a condition that could not be evaluated.
    case Regime::Invalid: errorMessage(errMsg[kCondExpressionArgument]); return result;
    case Regime::RunTime: return evalCondRunTime(node, scope, condition, result);
    case Regime::CompileTime: return evalCondCompileTime(node, scope, condition, result);
  }
  return result;
}

namespace {

std::string condName(const Compiler::ResultPtr& condition, const Compiler::ResultPtr& a,
                     const Compiler::ResultPtr& b) {
  // Example: condition "x" with operands "1" and "2" gives "(x) ? 1 : 2". A missing operand
  // contributes empty text.
  return "(" + condition->name + ") ? " + (a ? a->name : "") + " : " + (b ? b->name : "");
}

}  // namespace

Compiler::ResultPtr Compiler::evalCondRunTime(const NodePtr& node, const ScopePtr& scope,
                                              const ResultPtr& condition, ResultPtr result) {
  const std::string elseLabel = Resources::newLabel("else");
  const std::string endLabel = Resources::newLabel("end");
  appendEntriesOf(*result, condition);
  AsmList::Asm branch = asmCommands->asmBranchNode();
  result->node = branch.node;
  result->addAssembler(std::move(branch));
  append(*result, jumpIfZero(condition, elseLabel));
  // Both operands are evaluated up front. Each path loads its operand into the same target
  // register, so the result is that register whichever path runs.
  const ResultPtr a = evaluate(child(node, 1), scope->createSubScope("if"));
  const ResultPtr b = evaluate(child(node, 2), scope->createSubScope("else"));
  const AsmRegister target(Resources::getRegisterNumber());
  result->setValue(TYPE_VAR, int(target));

  // Loads one operand into the result register; false after error 227.
  auto load = [&](const ResultPtr& operand) {
    // A missing operand loads nothing yet counts as success, which leaves the target unset on that
    // path.
    if (!operand) return true;
    const VarType type = operand->values.size() == 1 ? operand->values[0].varType : TYPE_NOTYPE;
    if (type == TYPE_VAR) {
      appendEntriesOf(*result, operand);
      append(*result, asmCommands->addi(target, operand->values[0].reg, Immediate(0)));
    } else if (isNumber(type)) {
      append(*result, asmCommands->addi(target, AsmRegister(0),
                                        Immediate(asmCommands->toInt32(operand->values[0].value))));
    } else {
      // A type that cannot live in a register, such as a string, is reported. The caller then
      // discards every entry built so far and returns an empty result.
      errorMessage(ErrorMessages::format(kDependsOnVar, str(type)));
      return false;
    }
    return true;
  };
  if (!load(a)) return EvalResults::make();
  // After the true operand, control jumps over the false one.
  result->addAssembler(asmCommands->br(endLabel, false));
  result->addAssembler(asmCommands->asmLabel(elseLabel));
  if (!load(b)) return EvalResults::make();
  result->addAssembler(asmCommands->asmLabel(endLabel));
  result->name = condName(condition, a, b);
  return result;
}

Compiler::ResultPtr Compiler::evalCondCompileTime(const NodePtr& node, const ScopePtr& scope,
                                                  const ResultPtr& condition, ResultPtr result) {
  const bool taken = isTrue(condition);
  ResultPtr untaken;
  {
    // Only the chosen operand may change compile-time variables.
    DryRun dryRun(*scope);
    const flow::CheckOnly checkOnly(checkOnlyDepth);
    untaken = evaluate(child(node, taken ? 2 : 1), scope->createSubScope(taken ? "else" : "if"));
  }
  const ResultPtr chosen =
      evaluate(child(node, taken ? 1 : 2), scope->createSubScope(taken ? "if" : "else"));
  // A missing chosen operand leaves the result without a value or name.
  if (!chosen) return result;
  // No values gives NOTYPE. Several values give NOTYPE carrying the last value. A var is copied
  // with its code into a fresh register. A number or other single value is passed through.
  if (chosen->values.empty()) {
    result->setValue(TYPE_NOTYPE);
  } else if (chosen->values.size() > 1) {
    result->setValue(TYPE_NOTYPE, SUBTYPE_NONE, chosen->values.back().value);
  } else if (chosen->values[0].varType == TYPE_VAR) {
    appendEntriesOf(*result, chosen);
    const AsmRegister target(Resources::getRegisterNumber());
    result->setValue(TYPE_VAR, int(target));
    append(*result, asmCommands->addi(target, chosen->values[0].reg, Immediate(0)));
  } else {
    const EvalResultValue& v = chosen->values[0];
    result->setValue(v.varType, v.subType, v.value);
  }
  // The name lists the operands in source order, whichever one was taken.
  result->name = taken ? condName(condition, chosen, untaken) : condName(condition, untaken, chosen);
  return result;
}

}  // namespace vexil
