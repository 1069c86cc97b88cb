// switch and case. A compile-time switch value selects one case at compile
// time and emits only its code; a run-time value becomes a chain of
// comparisons in front of the case bodies, each body starting with a wait for
// the trigger and ending with a jump to the end.

#include <cstdint>
#include <string>
#include <vector>

#include "codegen/AsmCommands.hpp"
#include "codegen/Assembler.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/MessageIds.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/FloatCompare.hpp"

namespace vexil {

namespace {

using flow::append;
using flow::child;

constexpr int kCaseNotConst = 23;
constexpr int kRedefinedCase = 24;
constexpr int kRedefinedDefault = 25;
constexpr int kStatementBeforeCase = 26;
constexpr int kNegativeCase = 27;
constexpr int kRoundedCase = 28;
using message_ids::kExpectsVarOrConst;
constexpr int kEmptySwitch = 213;
// The sequencer register the trigger wait of every case body is timed by.
constexpr AsmCommands::Address kCaseCyclesAddress = 26;

bool isCaseLabel(const Expression::Ptr& node) {
  return node && node->type == eCOMMAND && node->command == eCASE;
}

bool isCompileTimeNumber(const EvalResults& result) {
  return flow::holdsOne(result, {TYPE_CONST, TYPE_CVAR});
}

// A case record without a value is a default.
bool isDefault(const EvalResults& record) { return !isCompileTimeNumber(record); }

bool sameCase(const EvalResults& a, const EvalResults& b) {
  return a.values.front().value.toInt() == b.values.front().value.toInt();
}

// Evaluates `statement` in the switch scope, with dryRun cleared for a
// selected case and restored afterwards however the evaluation ends. The
// statements of a case not selected are checked only.
Compiler::ResultPtr evaluateInCase(Compiler& compiler, const Expression::Ptr& statement,
                                   const Compiler::ScopePtr& switchScope, bool selected) {
  struct DryRunRestorer {
    Resources& scope;
    bool saved;
    ~DryRunRestorer() { scope.dryRun = saved; }
  } restorer{*switchScope, switchScope->dryRun};
  if (selected) switchScope->dryRun = false;
  const flow::CheckOnly checkOnly(compiler.checkOnlyDepth, !selected);
  return compiler.evaluate(statement, switchScope);
}

// Whether a case label after position `from` of the body selects the
// compile-time switch value. Asked when a default comes before the cases, so
// that a default which is not the emitted case keeps no compile-time updates.
// The values are evaluated in the switch scope, which is in dry-run mode, and
// whatever they report is withdrawn: they are evaluated again in their turn.
bool laterCaseMatches(Compiler& compiler, const Expression::Children& body,
                      std::size_t from, const Compiler::ScopePtr& switchScope,
                      const EvalResults& switchValue) {
  const std::size_t messageCount = compiler.messages.size();
  const bool errorFlag = compiler.errorFlag;
  const std::uint64_t errorCount = compiler.errorCount;
  const int line = compiler.currentLine;
  bool matches = false;
  for (std::size_t i = from; i < body.size() && !matches; ++i) {
    const Expression::Ptr value = isCaseLabel(body[i]) ? child(body[i], 0) : nullptr;
    if (!value) continue;
    try {
      const Compiler::ResultPtr result = compiler.evaluate(value, switchScope);
      matches = result && flow::holdsOne(*result, {TYPE_CONST}) && sameCase(*result, switchValue);
    } catch (const CompilerLimitException&) {
      throw;
    } catch (const std::exception&) {
      // Reported when the label itself is evaluated.
    }
  }
  compiler.messages.erase(compiler.messages.begin() + static_cast<std::ptrdiff_t>(messageCount),
                          compiler.messages.end());
  compiler.errorFlag = errorFlag;
  compiler.errorCount = errorCount;
  compiler.setLineNr(line);
  return matches;
}

// Every case is evaluated, only the selected one's code is emitted, without
// any label or branch.
Compiler::ResultPtr compileTimeSwitch(Compiler& c, const Expression::Ptr& body,
                                      const Compiler::ScopePtr& switchScope,
                                      const Compiler::ResultPtr& value,
                                      Compiler::ResultPtr result) {
  switchScope->dryRun = true;
  if (!body) {
    c.warningMessage(errMsg[kEmptySwitch]);
    return result;
  }
  const Compiler::CaseList cases = c.evalCases(body, switchScope, value);
  switchScope->dryRun = false;

  // At a definition check the switch returns only when every case and a default return.
  result->returned = c.inFunctionDefinition;
  Compiler::ResultPtr match;
  Compiler::ResultPtr fallback;
  for (const Compiler::ResultPtr& record : cases) {
    if (isDefault(*record)) {
      fallback = record;
      continue;
    }
    if (sameCase(*record, *value)) match = record;
    result->returned = result->returned && record->returned;
  }
  const Compiler::ResultPtr emitted = match ? match : fallback;
  if (emitted) {
    append(*result, emitted->asmEntries);
    if (emitted->returned) {
      result->setValue(switchScope->getReturnValue());
      if (!c.inFunctionDefinition) {
        result->returned = true;
        return result;
      }
    } else {
      result->node = emitted->node;
    }
  }
  if (c.inFunctionDefinition) result->returned = result->returned && fallback && fallback->returned;
  return result;
}

// The head compares the value with each case in turn and jumps to its body;
// the branch placeholder's node holds the bodies' nodes for the load planner.
Compiler::ResultPtr runTimeSwitch(Compiler& c, const Expression::Ptr& body,
                                  const Compiler::ScopePtr& scope,
                                  const Compiler::ScopePtr& switchScope,
                                  const Compiler::ResultPtr& value, Compiler::ResultPtr result) {
  switchScope->setState(Resources::Branch);
  if (!body) {
    c.warningMessage(errMsg[kEmptySwitch]);
    return result;
  }
  const Compiler::CaseList cases = c.evalCases(body, switchScope, value);
  append(*result, value->asmEntries);
  const AsmList::Asm placeholder = c.newPlaceholder(Node::BRANCH);
  append(*result, placeholder);
  const std::shared_ptr<Node>& branchNode = placeholder.node;
  result->node = branchNode;
  branchNode->branchMaySkipAllBodies = true;

  const AsmRegister selector = value->values.front().reg;
  // Each case label costs one comparison step; the wait of every body is timed by it.
  const int stepCycles =
      Assembler::getCycles(Assembler::BRZ) + Assembler::getCycles(Assembler::ADDI);
  const auto caseCycles = static_cast<std::int32_t>((cases.size() + 1) * stepCycles - 4);
  EvalResults head;
  EvalResults bodies;
  EvalResults defaultPart;
  const AsmRegister cycles = operands::newRegister();
  append(head, c.asmCommands->addi(cycles, operands::R0, Immediate(caseCycles)));
  append(head, c.asmCommands->suser(cycles, kCaseCyclesAddress));

  result->returned = true;
  const std::string endLabel = Resources::newLabel("end");
  const Value waitTrigger = scope->readConst("AWG_WAIT_TRIGGER", eINOUT).value;
  const auto appendCaseBody = [&](EvalResults& to, const EvalResults& record) {
    const AsmRegister trigger = operands::newRegister();
    append(to, c.asmCommands->addi(trigger, operands::R0,
                                   Immediate(c.asmCommands->toInt32(waitTrigger))));
    append(to, c.asmCommands->wtrig(trigger, trigger));
    append(to, record.asmEntries);
    append(to, c.asmCommands->br(endLabel, true));
    branchNode->branches.push_back(record.node);
  };
  bool defaultReturned = false;
  for (const Compiler::ResultPtr& record : cases) {
    if (isDefault(*record)) {
      branchNode->branchMaySkipAllBodies = false;
      appendCaseBody(defaultPart, *record);
      defaultReturned = record->returned;
      continue;
    }
    const AsmRegister difference = operands::newRegister();
    const std::string caseLabel = Resources::newLabel("case");
    const std::int32_t caseValue = c.asmCommands->toInt32(record->values.front().value);
    append(head, c.asmCommands->addi(difference, selector, Immediate(-caseValue)));
    append(head, c.asmCommands->brz(difference, caseLabel, false));
    append(bodies, c.asmCommands->asmLabel(caseLabel));
    appendCaseBody(bodies, *record);
    result->returned = result->returned && record->returned;
  }
  append(head, c.asmCommands->nop());
  std::string defaultLabel;
  if (!defaultPart.asmEntries.empty()) {
    defaultLabel = Resources::newLabel("default");
    append(head, c.asmCommands->br(defaultLabel, false));
  } else {
    append(head, c.asmCommands->br(endLabel, false));
  }
  append(*result, head.asmEntries);
  append(*result, bodies.asmEntries);
  if (!defaultPart.asmEntries.empty()) {
    append(*result, c.asmCommands->asmLabel(defaultLabel));
    append(*result, defaultPart.asmEntries);
  }
  append(*result, c.asmCommands->asmLabel(endLabel));
  result->returned = result->returned && defaultReturned;
  return result;
}

}  // namespace

Compiler::ResultPtr Compiler::evalCase(const NodePtr& caseLabel, const ScopePtr& switchScope) {
  auto record = EvalResults::make();
  const ResultPtr value = evaluate(child(caseLabel, 0), switchScope);
  if (!value) return record;
  if (!flow::holdsOne(*value, {TYPE_CONST})) throw CompilerException(errMsg[kCaseNotConst]);
  const Value& number = value->values.front().value;
  const double exact = number.toDouble();
  const std::int32_t rounded = number.toInt();
  if (!floatEqual(exact, static_cast<double>(rounded))) {
    warningMessage(ErrorMessages::format(kRoundedCase, exact, rounded));
  }
  if (rounded < 0) throw CompilerException(ErrorMessages::format(kNegativeCase, rounded));
  record->setValue(number);
  return record;
}

void Compiler::evalCaseBody(const NodePtr& caseLabel, CaseList& caseList,
                            const ScopePtr& switchScope, const ResultPtr& switchValue) {
  const ResultPtr record = evalCase(caseLabel, switchScope);
  const int labelLine = caseLabel->line >= 0 ? caseLabel->line : -1;
  for (const ResultPtr& earlier : caseList) {
    if (!isDefault(*record) && !isDefault(*earlier) && sameCase(*record, *earlier)) {
      errorMessage(ErrorMessages::format(kRedefinedCase, record->values.front().value.toInt()),
                   labelLine);
      break;
    }
    if (isDefault(*record) && isDefault(*earlier)) {
      errorMessage(errMsg[kRedefinedDefault], labelLine);
      break;
    }
  }

  bool selected = true;
  if (isCompileTimeNumber(*switchValue)) {
    selected = isDefault(*record) ? !switchScope->caseMatched : sameCase(*record, *switchValue);
    if (selected) switchScope->caseMatched = true;
  }
  const ResultPtr body = evaluateInCase(*this, child(caseLabel, 1), switchScope, selected);
  if (body) {
    if (selected) {
      append(*record, body->asmEntries);
      record->node = body->node;
    }
    record->returned = body->returned;
  }
  caseList.push_back(record);
}

Compiler::CaseList Compiler::evalCases(const NodePtr& body, const ScopePtr& switchScope,
                                       const ResultPtr& switchValue) {
  CaseList caseList;
  if (!body) return caseList;
  if (body->type != eSTMTLIST) {
    if (isCaseLabel(body)) {
      evalCaseBody(body, caseList, switchScope, switchValue);
    } else {
      errorMessage(errMsg[kStatementBeforeCase]);
    }
    return caseList;
  }

  const bool compileTime = isCompileTimeNumber(*switchValue);
  // The statements after a case label belong to the last recorded case and
  // are evaluated in its mode; its node chain grows at its remembered end.
  bool lastSelected = false;
  flow::NodeChain lastChain;
  const Expression::Children& elements = body->children;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const NodePtr& element = elements[i];
    if (isCaseLabel(element)) {
      const bool defaultLabel = !child(element, 0);
      if (compileTime && defaultLabel && !switchScope->caseMatched &&
          laterCaseMatches(*this, elements, i + 1, switchScope, *switchValue)) {
        switchScope->caseMatched = true;
      }
      const bool matchedBefore = switchScope->caseMatched;
      const std::size_t recorded = caseList.size();
      try {
        evalCaseBody(element, caseList, switchScope, switchValue);
      } catch (const CompilerException& e) {
        errorMessage(e.what());
        continue;
      }
      if (caseList.size() == recorded) continue;
      const EvalResults& record = *caseList.back();
      lastSelected =
          !compileTime || (isDefault(record) ? !matchedBefore : sameCase(record, *switchValue));
      lastChain = flow::NodeChain(record.node);
      continue;
    }
    if (caseList.empty()) {
      errorMessage(errMsg[kStatementBeforeCase]);
      return caseList;
    }
    EvalResults& last = *caseList.back();
    const ResultPtr statement = evaluateInCase(*this, element, switchScope, lastSelected);
    if (!statement) continue;
    append(last, statement->asmEntries);
    lastChain.add(statement->node);
    last.node = lastChain.head();
    last.returned = last.returned || statement->returned;
  }
  return caseList;
}

Compiler::ResultPtr Compiler::evalSwitch(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  const ScopePtr switchScope = scope->createSubScope("switch");
  const ResultPtr value = evaluate(child(node, 0), switchScope);
  if (!value) {
    errorMessage(ErrorMessages::format(kExpectsVarOrConst, "switch"));
    return result;
  }
  result->name = "switch (" + value->name + ")";
  if (!flow::holdsOne(*value, {TYPE_VAR, TYPE_CONST, TYPE_CVAR})) {
    errorMessage(ErrorMessages::format(kExpectsVarOrConst, "switch"));
    return result;
  }
  const NodePtr body = child(node, 1);
  if (isCompileTimeNumber(*value))
    return compileTimeSwitch(*this, body, switchScope, value, result);
  return runTimeSwitch(*this, body, scope, switchScope, value, result);
}

}  // namespace vexil
