// Loops: for, while, do-while and repeat, each either unrolled at compile time
// (the body evaluated once per pass, in a scope of its own) or emitted as a
// run-time loop whose placeholder carries a loop node for the load planner.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/MessageIds.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/FloatCompare.hpp"

namespace vexil {

namespace {

using flow::append;
using flow::child;
using flow::lastValue;

using message_ids::kExpectsVarOrConst;
constexpr int kTooManyIterations = 123;
constexpr int kNegativeRepeat = 183;

// A condition known at compile time: exactly one cvar value. A const
// condition makes a run-time loop whose branch the condition folds away.
bool isCompileTimeCondition(const EvalResults& condition) {
  return flow::holdsOne(condition, {TYPE_CVAR});
}

// The truth of a compile-time condition as while compares it (by integer);
// a value that is not set ends the loop.
bool whileHolds(const EvalResults& condition) {
  const Value value = lastValue(condition);
  return value.valueType != Value::None && value.toInt() != 0;
}

// The truth of a compile-time condition as for and do-while compare it (exactly
// against 0.0, so 0.5 holds).
bool differsFromZero(const EvalResults& condition) {
  const Value value = lastValue(condition);
  return value.valueType != Value::None && !floatEqual(value.toDouble(), 0.0);
}

// The nodes of a controlling expression hang at the loop node's own
// instruction, or at that of the node before them.
void loopArgNodeAppend(const std::shared_ptr<Node>& loopNode, const std::shared_ptr<Node>& node) {
  if (!loopNode || !node) return;
  if (!loopNode->loop) {
    loopNode->loop = node;
    node->asmId = loopNode->asmId;
    return;
  }
  const std::shared_ptr<Node> last = Node::last(loopNode->loop);
  node->asmId = last->asmId;
  last->next = node;
}

void loopBodyNodeAppend(const std::shared_ptr<Node>& loopNode, const std::shared_ptr<Node>& node) {
  if (!loopNode || !node) return;
  if (!loopNode->loop) {
    loopNode->loop = node;
    return;
  }
  Node::last(loopNode->loop)->next = node;
}

// The unrolled form of a loop: passes of the body, each in a fresh scope
// "unroll" below the loop scope, their entries one after the other and their
// play/load nodes in one chain. Every pass is charged to the compilation's
// work budget, so nested unrolled loops cannot multiply into hours of work.
class UnrolledLoop {
 public:
  // `errorsBefore`: the compilation's error count when the loop statement was entered.
  UnrolledLoop(Compiler& compiler, Expression::Ptr body, Compiler::ScopePtr loopScope,
               EvalResults& result, std::uint64_t errorsBefore)
      : compiler_(compiler),
        body_(std::move(body)),
        loopScope_(std::move(loopScope)),
        result_(result),
        limit_(static_cast<std::int32_t>(compiler.config.maxUnrollIterations)),
        errorsBefore_(errorsBefore) {}

  // Whether the loop may go on to its next step. Not once the loop (its head,
  // condition, step or a pass) has reported an error: the program fails, and
  // further passes would repeat the error, or run on without end when the
  // error left the condition stuck. Not after the first pass in code that is
  // only checked: its instructions are dropped, and its compile-time updates
  // may not even be kept, so unrolling it could never end.
  bool mayContinue() const {
    if (reportedError()) return false;
    return compiler_.checkOnlyDepth == 0 || passes_ == 0;
  }

  // Whether an error was reported since the loop statement was entered.
  bool reportedError() const { return compiler_.errorCount != errorsBefore_; }

  // One more pass. True when it returned: the loop is then complete.
  bool runPass() {
    compiler_.chargeWork();
    const Compiler::ResultPtr pass = compiler_.evaluate(body_, passScope());
    if (pass) {
      makeRoomFor(pass->asmEntries.size());
      flow::appendEntriesOf(result_, pass);
    }
    return adopt(pass);
  }

  // The passes of a long loop make a long list. Once it is long, it grows
  // fourfold, so that its moves into fresh memory stay few and cheap; a short
  // one grows as any list, without taking memory ahead.
  void makeRoomFor(std::size_t incoming) {
    constexpr std::size_t kLongList = std::size_t{1} << 16;
    AsmList::Entries& entries = result_.asmEntries;
    const std::size_t needed = entries.size() + incoming;
    if (needed <= entries.capacity() || entries.capacity() < kLongList) return;
    entries.reserve(std::max(needed, 4 * entries.capacity()));
  }

  // A pass's own scope. It is not kept among the loop scope's sub-scopes: an
  // unrolled loop makes one per pass, and keeping them would hold the scopes
  // of every pass (and of everything nested in them) until the compilation ends.
  Compiler::ScopePtr passScope() const {
    return std::make_shared<Resources>(loopScope_->name + ":unroll", loopScope_);
  }

  // Counts a pass evaluated by the loop itself (the first pass of a do-while loop).
  bool adopt(const Compiler::ResultPtr& pass) {
    ++passes_;
    last_ = pass;
    if (!pass) return false;
    chain_.add(pass->node);
    if (!pass->returned) return false;
    result_.setValue(lastValue(*pass));
    finish();
    return true;
  }

  // The iteration limit, checked after every pass that did not return. False,
  // after error 123, once one pass more than the limit allows has been made.
  bool withinLimit() {
    if (counted_ > limit_) {
      compiler_.errorMessage(errMsg[kTooManyIterations]);
      return false;
    }
    ++counted_;
    return true;
  }

  // The normal end: the chain of the passes and whether the last one returned.
  void finish() {
    if (passes_ == 0) return;
    result_.node = chain_.head();
    result_.returned = last_ && last_->returned;
  }

 private:
  Compiler& compiler_;
  Expression::Ptr body_;
  Compiler::ScopePtr loopScope_;
  EvalResults& result_;
  std::int64_t limit_;
  std::uint64_t errorsBefore_;
  std::int64_t counted_ = 0;
  std::uint64_t passes_ = 0;
  Compiler::ResultPtr last_;
  flow::NodeChain chain_;
};

// The placeholder of a run-time loop, appended; its node becomes the result's node.
std::shared_ptr<Node> appendLoopPlaceholder(Compiler& compiler, EvalResults& result,
                                            bool bodyRunsAtLeastOnce) {
  const AsmList::Asm placeholder = compiler.newPlaceholder(Node::LOOP);
  placeholder.node->loopBodyRunsAtLeastOnce = bodyRunsAtLeastOnce;
  append(result, placeholder);
  result.node = placeholder.node;
  return placeholder.node;
}

void appendLabel(Compiler& compiler, EvalResults& result, const std::string& label) {
  append(result, compiler.asmCommands->asmLabel(label));
}

// Node appends and `returned` after the last label of a run-time loop.
void finishRunTimeLoop(EvalResults& result, const std::shared_ptr<Node>& loopNode,
                       std::initializer_list<const EvalResults*> controls,
                       const Compiler::ResultPtr& body) {
  for (const EvalResults* control : controls) {
    if (control) loopArgNodeAppend(loopNode, control->node);
  }
  if (body) loopBodyNodeAppend(loopNode, body->node);
  result.returned = body && body->returned;
}

}  // namespace

Compiler::ResultPtr Compiler::evalWhile(const NodePtr& node, const ScopePtr& scope) {
  const std::uint64_t errorsBefore = errorCount;
  auto result = EvalResults::make();
  const NodePtr conditionNode = child(node, 0);
  const NodePtr bodyNode = child(node, 1);
  const ScopePtr loopScope = scope->createSubScope("while");
  ResultPtr condition = evaluate(conditionNode, loopScope);
  if (!condition) {
    errorMessage(ErrorMessages::format(kExpectsVarOrConst, "while"));
    return result;
  }
  const std::string whileLabel = Resources::newLabel("while");
  appendLabel(*this, *result, whileLabel);
  append(*result, condition->asmEntries);
  result->name = "while (" + condition->name + ")";

  if (isCompileTimeCondition(*condition)) {
    UnrolledLoop loop(*this, bodyNode, loopScope, *result, errorsBefore);
    while (whileHolds(*condition) && loop.mayContinue()) {
      if (loop.runPass()) return result;
      if (!loop.mayContinue()) break;
      condition = evaluate(conditionNode, loopScope);
      if (!condition) {
        errorMessage(ErrorMessages::format(kExpectsVarOrConst, "while"),
                     conditionNode && conditionNode->line >= 0 ? conditionNode->line : -1);
        return result;
      }
      if (!loop.withinLimit()) return result;
    }
    loop.finish();
    return result;
  }

  const std::string loopLabel = Resources::newLabel("loop");
  const std::string endLabel = Resources::newLabel("end");
  const AsmList::Entries exitJump = jumpIfZero(condition, endLabel);
  append(*result, exitJump);
  const std::shared_ptr<Node> loopNode = appendLoopPlaceholder(*this, *result, exitJump.empty());
  appendLabel(*this, *result, loopLabel);
  loopScope->setState(Resources::Loop);
  const ResultPtr body = evaluate(bodyNode, loopScope->createSubScope("while-body"));
  if (body) append(*result, body->asmEntries);
  append(*result, asmCommands->br(whileLabel, false));
  appendLabel(*this, *result, endLabel);
  finishRunTimeLoop(*result, loopNode, {condition.get()}, body);
  return result;
}

Compiler::ResultPtr Compiler::evalFor(const NodePtr& node, const ScopePtr& scope) {
  const std::uint64_t errorsBefore = errorCount;
  auto result = EvalResults::make();
  const NodePtr initNode = child(node, 0);
  const NodePtr conditionNode = child(node, 1);
  const NodePtr stepNode = child(node, 2);
  const NodePtr bodyNode = child(node, 3);
  const auto orEmpty = [](ResultPtr part) { return part ? part : EvalResults::make(); };

  const ScopePtr loopScope = scope->createSubScope("for");
  const ResultPtr init = orEmpty(evaluate(initNode, loopScope));
  append(*result, init->asmEntries);
  const std::string forLabel = Resources::newLabel("for");
  appendLabel(*this, *result, forLabel);
  ResultPtr condition = evaluate(conditionNode, loopScope);
  const bool hasCondition = condition != nullptr;
  condition = orEmpty(condition);

  const std::string conditionName = condition->name;
  if (isCompileTimeCondition(*condition)) {
    // Unrolled: nothing of the head is emitted. The step runs only after a
    // pass, so the initialisation is evaluated once and the first pass sees
    // the initial values.
    result->asmEntries.clear();
    UnrolledLoop loop(*this, bodyNode, loopScope, *result, errorsBefore);
    ResultPtr firstStep;
    while (differsFromZero(*condition) && loop.mayContinue()) {
      if (loop.runPass()) break;
      // A pass that reported an error ends the loop before its step; a
      // checked-only pass is followed by its step, which is checked too.
      if (loop.reportedError()) break;
      const ResultPtr step = evaluate(stepNode, loopScope);
      if (!firstStep) firstStep = step;
      if (!loop.mayContinue()) break;
      if (!loop.withinLimit()) return result;
      condition = evaluate(conditionNode, loopScope);
      if (!condition) return result;
    }
    loop.finish();
    result->name = "for (" + init->name + "; " + conditionName + "; " +
                   (firstStep ? firstStep->name : std::string()) + ")";
    return result;
  }

  const ResultPtr step = orEmpty(evaluate(stepNode, loopScope));
  result->name = "for (" + init->name + "; " + condition->name + "; " + step->name + ")";
  const std::string bodyLabel = Resources::newLabel("body");
  const std::string endLabel = Resources::newLabel("end");
  append(*result, condition->asmEntries);
  const AsmList::Entries exitJump = jumpIfZero(condition, endLabel);
  append(*result, exitJump);
  appendLabel(*this, *result, bodyLabel);
  loopScope->setState(Resources::Loop);
  const std::shared_ptr<Node> loopNode =
      appendLoopPlaceholder(*this, *result, !hasCondition || exitJump.empty());
  const ResultPtr body = evaluate(bodyNode, loopScope->createSubScope("for-body"));
  if (body) append(*result, body->asmEntries);
  append(*result, step->asmEntries);
  append(*result, asmCommands->br(forLabel, false));
  appendLabel(*this, *result, endLabel);
  finishRunTimeLoop(*result, loopNode, {init.get(), condition.get(), step.get()}, body);
  return result;
}

Compiler::ResultPtr Compiler::evalDoWhile(const NodePtr& node, const ScopePtr& scope) {
  const std::uint64_t errorsBefore = errorCount;
  auto result = EvalResults::make();
  const NodePtr bodyNode = child(node, 0);
  const NodePtr conditionNode = child(node, 1);
  const std::string doLabel = Resources::newLabel("do");
  const std::string whileLabel = Resources::newLabel("while");
  const std::string endLabel = Resources::newLabel("end");
  appendLabel(*this, *result, doLabel);

  // The condition is probed first, without keeping its compile-time updates,
  // to learn whether the loop can be unrolled before the body is evaluated.
  const ScopePtr loopScope = scope->createSubScope("dowhile");
  loopScope->dryRun = true;
  const ResultPtr probe = evaluate(conditionNode, loopScope);
  if (!probe) {
    errorMessage(ErrorMessages::format(kExpectsVarOrConst, "do/while"));
    return result;
  }
  const bool unrolled = isCompileTimeCondition(*probe);
  if (!unrolled) loopScope->setState(Resources::Loop);
  loopScope->dryRun = false;

  const ResultPtr first = evaluate(bodyNode, loopScope->createSubScope("dowhile-body"));
  if (first) append(*result, first->asmEntries);
  ResultPtr condition = evaluate(conditionNode, loopScope);
  appendLabel(*this, *result, whileLabel);

  if (!unrolled) {
    append(*result, probe->asmEntries);
    const std::shared_ptr<Node> loopNode = appendLoopPlaceholder(*this, *result, true);
    append(*result, jumpIfNotZero(probe, doLabel));
    appendLabel(*this, *result, endLabel);
    finishRunTimeLoop(*result, loopNode, {probe.get()}, first);
    result->name = "while (" + probe->name + ")";
    return result;
  }

  UnrolledLoop loop(*this, bodyNode, loopScope, *result, errorsBefore);
  if (!loop.adopt(first)) {
    if (!condition) {
      errorMessage(ErrorMessages::format(kExpectsVarOrConst, "do/while"));
      return result;
    }
    while (differsFromZero(*condition) && loop.mayContinue()) {
      if (loop.runPass()) break;
      if (!loop.mayContinue()) break;
      condition = evaluate(conditionNode, loopScope);
      if (!condition) {
        errorMessage(ErrorMessages::format(kExpectsVarOrConst, "do/while"));
        return result;
      }
      if (!loop.withinLimit()) return result;
    }
  }
  loop.finish();
  result->name = "while (" + (condition ? condition->name : probe->name) + ")";
  return result;
}

Compiler::ResultPtr Compiler::evalRepeat(const NodePtr& node, const ScopePtr& scope) {
  const std::uint64_t errorsBefore = errorCount;
  auto result = EvalResults::make();
  const NodePtr countNode = child(node, 0);
  const NodePtr bodyNode = child(node, 1);
  const ScopePtr loopScope = scope->createSubScope("repeat");
  const ResultPtr count = evaluate(countNode, loopScope);
  // A count must be one number: a string, a wave or a list would leave the
  // counter register without a value.
  if (!count || !flow::holdsOne(*count, {TYPE_VAR, TYPE_CONST, TYPE_CVAR})) {
    errorMessage(ErrorMessages::format(kExpectsVarOrConst, "repeat"));
    return result;
  }
  const EvalResultValue& countValue = count->values.front();
  const bool compileTimeCount = countValue.varType != TYPE_VAR;
  const std::int32_t passes = compileTimeCount ? countValue.value.toInt() : 0;
  if (compileTimeCount && passes < 0) {
    errorMessage(errMsg[kNegativeRepeat]);
    return result;
  }
  append(*result, count->asmEntries);
  result->name = "repeat(" + count->name + ")";
  const AsmRegister counter = operands::newRegister();

  const bool zeroTest = !compileTimeCount;
  if (!compileTimeCount) {
    append(*result, asmCommands->addi(counter, countValue.reg, Immediate(0)));
  } else {
    const auto limit = static_cast<std::int32_t>(config.maxUnrollIterations);
    bool unroll = passes < 2;
    bool tried = false;
    if (!unroll && passes <= limit) {
      // Trial: a body that emits nothing (it only changes compile-time
      // values) is unrolled; its diagnostics stay, its instructions go.
      const int line = currentLine;
      loopScope->dryRun = true;
      ResultPtr trial;
      {
        const flow::CheckOnly checkOnly(checkOnlyDepth);
        trial = evaluate(bodyNode, loopScope->createSubScope("maybe_unroll"));
      }
      loopScope->dryRun = false;
      setLineNr(line);
      unroll = !trial || trial->asmEntries.empty();
      tried = true;
    }
    if (unroll) {
      UnrolledLoop loop(*this, bodyNode, loopScope, *result, errorsBefore);
      // In code that is only checked, the trial was the loop's one check.
      const std::int32_t unrolled = tried && checkOnlyDepth > 0 ? 0 : passes;
      for (std::int32_t remaining = unrolled; remaining > 0 && loop.mayContinue(); --remaining) {
        if (loop.runPass()) return result;
      }
      loop.finish();
      return result;
    }
    append(*result, asmCommands->addi(counter, operands::R0, Immediate(passes)));
  }

  const std::string loopLabel = Resources::newLabel("loop");
  std::string endLabel;
  if (zeroTest) {
    endLabel = Resources::newLabel("end");
    append(*result, asmCommands->brz(counter, endLabel, false));
  }
  appendLabel(*this, *result, loopLabel);
  const std::shared_ptr<Node> loopNode = appendLoopPlaceholder(*this, *result, !zeroTest);
  loopScope->setState(Resources::Loop);
  const ResultPtr body = evaluate(bodyNode, loopScope);
  if (body) {
    append(*result, body->asmEntries);
    result->setValue(lastValue(*body));
  }
  append(*result, asmCommands->addi(counter, counter, Immediate(-1)));
  append(*result, asmCommands->brgz(counter, loopLabel, false));
  if (zeroTest) appendLabel(*this, *result, endLabel);
  finishRunTimeLoop(*result, loopNode, {count.get()}, body);
  return result;
}

}  // namespace vexil
