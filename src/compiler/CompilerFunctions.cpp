// User functions: their definitions (registration and the definition pass),
// the return statement, and calls, which inline the stored body or hand the
// call to the built-in library.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "builtins/CustomFunctions.hpp"
#include "codegen/AsmCommands.hpp"
#include "compiler/Compiler.hpp"
#include "compiler/MessageIds.hpp"
#include "compiler/StatementParts.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/ScopedSetting.hpp"
#include "frontend/Function.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

using flow::append;
using flow::child;

constexpr int kNotFunctionEmpty = 60;
constexpr int kBadArgumentType = 70;
constexpr int kFunctionWithoutName = 71;
constexpr int kNoReturnAtEnd = 72;
constexpr int kPredefinedFunction = 75;
constexpr int kNoFittingFunction = 76;
constexpr int kArgumentCount = 77;
constexpr int kMissingReturnValue = 178;
constexpr int kReturnLabelStackEmpty = 179;
constexpr int kUnexpectedReturnValue = 180;
constexpr int kWrongReturnValue = 181;
constexpr int kInvalidReturnArgument = 182;
using message_ids::kNoSuchWaveform;
// The text of a generated wave's call names at most this many comma-separated items.
constexpr std::size_t kFunctionArgsCommas = 10;

int lineOr(const Expression::Ptr& node, int fallback) {
  return node && node->line >= 0 ? node->line : fallback;
}

// "(" + the kinds joined by ", " + ")", as a definition's parameters or a call's values give them.
template <typename Range, typename KindOf>
std::string typeText(const Range& items, KindOf kindOf) {
  std::string text = "(";
  bool first = true;
  for (const auto& item : items) {
    text += (first ? "" : ", ") + str(kindOf(item));
    first = false;
  }
  return text + ")";
}

std::string parameterTypeText(const Expression::Ptr& parameters) {
  if (!parameters) return "()";
  if (parameters->type != ePARAMLIST) return "(" + str(parameters->varType) + ")";
  return typeText(parameters->children,
                  [](const Expression::Ptr& p) { return p ? p->varType : TYPE_NOTYPE; });
}

std::string callText(const std::string& name, const Compiler::ResultPtr& arguments) {
  return name + "(" + (arguments ? arguments->name : std::string()) + ")";
}

// The call text recorded with a generated wave: cut before the tenth comma.
std::string waveCallText(const std::string& text) {
  std::size_t commas = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' && ++commas == kFunctionArgsCommas) return text.substr(0, i) + " ...)";
  }
  return text;
}

// The nodes of a subtree as copying it visits them, counted without recursion
// and only up to `cap`: a tree whose nodes share children (as compound
// assignments do) counts every path, and so may count far beyond its size.
std::uint64_t countNodes(const Expression::Ptr& root, std::uint64_t cap) {
  std::uint64_t count = 0;
  std::vector<const Expression*> pending{root.get()};
  while (!pending.empty() && count < cap) {
    const Expression* node = pending.back();
    pending.pop_back();
    if (!node) continue;
    ++count;
    for (const Expression::Ptr& c : node->children) pending.push_back(c.get());
  }
  return count;
}

// Charges the copy of a function body before it is made, so that a body too
// large to copy ends with the work-budget error instead of exhausting memory.
void chargeCopy(Compiler& compiler, const Expression::Ptr& body) {
  const std::uint64_t budget = compiler.limits().workBudget;
  const std::uint64_t spent = compiler.workSpent();
  compiler.chargeWork(countNodes(body, spent < budget ? budget - spent + 1 : 1));
}

// The element of a call's argument names at `index`; empty when the call has
// no plain variable there, or no argument at all at that position.
std::string argumentNameAt(const std::vector<std::string>& names, std::uint64_t index) {
  return index < names.size() ? names[index] : std::string();
}

// Keeps the return-label stack of the inlined calls balanced on every way out of a call.
class ReturnLabelScope {
 public:
  ReturnLabelScope(std::vector<std::string>& labels, std::string label)
      : labels_(labels), depth_(labels.size()) {
    labels_.push_back(std::move(label));
  }
  ~ReturnLabelScope() { labels_.resize(std::min(labels_.size(), depth_)); }
  ReturnLabelScope(const ReturnLabelScope&) = delete;
  ReturnLabelScope& operator=(const ReturnLabelScope&) = delete;

 private:
  std::vector<std::string>& labels_;
  std::size_t depth_;
};

// How a call binds a compile-time parameter: the values it accepts (a mask
// of kinds), the kind a refusal names and the scope update that binds it.
struct ParameterRule {
  VarType parameter;
  unsigned accepts;
  const char* expected;
  void (*bind)(Resources& scope, const std::string& name, const EvalResultValue& value);
};

constexpr unsigned kindBit(VarType type) { return 1u << static_cast<unsigned>(type); }
constexpr unsigned kNumbers = kindBit(TYPE_CONST) | kindBit(TYPE_CVAR);

const ParameterRule kParameterRules[] = {
    {TYPE_STRING, kindBit(TYPE_STRING), "string",
     [](Resources& s, const std::string& p, const EvalResultValue& v) {
       s.updateString(p, v.value.toString(), v.subType);
     }},
    {TYPE_CONST, kNumbers, "const",
     [](Resources& s, const std::string& p, const EvalResultValue& v) {
       // Forced: the parameter counts as set since the scope was rebuilt.
       s.updateConst(p, v.value.toDouble(), v.subType, true);
     }},
    {TYPE_WAVE, kindBit(TYPE_WAVE), "wave",
     [](Resources& s, const std::string& p, const EvalResultValue& v) {
       s.updateWave(p, v.value.toString(), v.subType);
     }},
    {TYPE_CVAR, kNumbers, "const",
     [](Resources& s, const std::string& p, const EvalResultValue& v) {
       s.updateCvar(p, v.value.toDouble(), v.subType);
     }},
};

const ParameterRule* parameterRule(VarType parameter) {
  for (const ParameterRule& rule : kParameterRules) {
    if (rule.parameter == parameter) return &rule;
  }
  return nullptr;
}

// One inlined call of a user function: the call's arguments bound to a fresh
// scope of the function, the stored body evaluated in it, the return label
// behind the body's code.
class InlinedCall {
 public:
  InlinedCall(Compiler& compiler, const Expression::Ptr& node, std::string name,
              const Compiler::ScopePtr& scope)
      : c_(compiler),
        arguments_(child(node, 1)),
        name_(std::move(name)),
        scope_(scope),
        result_(EvalResults::make()) {}

  Compiler::ResultPtr run() {
    const ReturnLabelScope returnLabel(c_.returnLabels, Resources::newLabel("ret"));
    // The line of the call, entered just before: what the calling statement
    // emits after the body belongs to it, not to the body's last line.
    const int callLine = c_.currentLine;
    evaluated_ = c_.evaluate(arguments_, scope_);
    const std::string argumentTypes =
        evaluated_
            ? typeText(evaluated_->values, [](const EvalResultValue& v) { return v.varType; })
            : std::string();
    function_ = scope_->getFunction(name_, argumentTypes);
    if (!function_) {
      reportNoFit(argumentTypes);
      return result_;
    }
    function_->resetScope();
    // Held by the call: a recursive call inside the body gives the record a
    // fresh scope of its own, and this call must go on in the one it bound.
    functionScope_ = function_->scope;
    if (evaluated_) flow::appendEntriesOf(*result_, evaluated_);
    const std::size_t given = evaluated_ ? evaluated_->values.size() : 0;
    if (given != function_->arguments.size()) {
      c_.errorMessage(
          ErrorMessages::format(kArgumentCount, name_, function_->arguments.size(), given));
      return EvalResults::make();
    }
    if (!bindParameters()) return EvalResults::make();
    if (function_->returnType == TYPE_VAR) {
      functionScope_->setReturnReg(Resources::getRegisterNumber());
    }
    const Compiler::ResultPtr body = inlineBody();
    c_.setLineNr(callLine);
    if (!body) return result_;

    flow::appendEntriesOf(*result_, body);
    result_->node = body->node;
    result_->name = callText(name_, evaluated_);
    if (c_.returnLabels.empty()) throw CompilerException(errMsg[kReturnLabelStackEmpty]);
    append(*result_, c_.asmCommands->asmLabel(c_.returnLabels.back()));
    const VarType returnType = function_->returnType;
    if (returnType == TYPE_VOID || body->returned) {
      result_->setValue(returnType, functionScope_->getReturnValue(),
                        functionScope_->getReturnReg());
    }
    return result_;
  }

 private:
  void reportNoFit(const std::string& argumentTypes) {
    c_.errorMessage(ErrorMessages::format(kNoFittingFunction, name_ + argumentTypes));
    for (const std::string& alternative : scope_->getPossibleFunctions(name_)) {
      c_.errorMessage("\t" + alternative);
    }
  }

  // Binds each parameter to its value; false after error 70, which ends the call.
  bool bindParameters() {
    Resources& functionScope = *functionScope_;
    for (std::size_t i = 0; i < function_->arguments.size(); ++i) {
      const Resources::Variable& parameter = function_->arguments[i];
      const EvalResultValue& value = evaluated_->values[i];
      boundNames_.push_back(parameter.name);
      const ParameterRule* rule = parameterRule(parameter.varType);
      if (rule && (rule->accepts & kindBit(value.varType)) == 0) {
        c_.errorMessage(ErrorMessages::format(kBadArgumentType, str(value.varType), name_,
                                              parameter.name, rule->expected));
        return false;
      }
      try {
        if (rule) {
          rule->bind(functionScope, parameter.name, value);
        } else if (parameter.varType == TYPE_VAR) {
          bindVarParameter(functionScope, parameter.name, value);
        }
      } catch (const ResourcesException& e) {
        c_.errorMessage(e.what());
      }
    }
    return true;
  }

  // A var parameter is a copy in a register of its own, fresh for every call.
  void bindVarParameter(Resources& functionScope, const std::string& name,
                        const EvalResultValue& value) {
    const AsmRegister reg(functionScope.getRegister(name));
    if (operands::isNumber(value.varType)) {
      append(*result_, c_.asmCommands->addi(reg, operands::R0, value.value));
    } else {
      append(*result_, c_.asmCommands->addi(reg, value.reg, Immediate(0)));
    }
  }

  Compiler::ResultPtr inlineBody() {
    c_.chargeWork();
    const int callLine = c_.currentLine;
    const bool insideInlinedBody = c_.inFunctionCall;
    const ScopedSetting<bool> inlining(c_.inFunctionCall, true);
    try {
      // The stored body is evaluated in place. Evaluation changes a tree only
      // by giving a declaration's type to its declared name, the same on every
      // call, so a copy per call would only cost: a recursion would hold one
      // per level, and a large body times the depth limit exhausts memory.
      return c_.evaluate(function_->body, functionScope_);
    } catch (CustomFunctionsValueException& e) {
      c_.inFunctionCall = insideInlinedBody;
      if (passBadArgumentOn(e, insideInlinedBody)) throw;
      c_.currentLine = reportedAtCall(e) ? callLine : c_.currentLine;
      c_.errorMessage(e.what());
      return nullptr;
    }
  }

  // A bad value that entered through a parameter, as a plain variable of an
  // enclosing inlined call, is renamed to that variable and passed on.
  bool passBadArgumentOn(CustomFunctionsValueException& e, bool insideInlinedBody) const {
    if (!insideInlinedBody || !reportedAtCall(e)) return false;
    const std::string outerName =
        argumentNameAt(getListElements(arguments_, scope_), boundIndex(e));
    if (outerName.empty()) return false;
    e.setVarName(outerName);
    return true;
  }

  // Whether the bad value is one of this call's parameters.
  bool reportedAtCall(const CustomFunctionsValueException& e) const {
    return boundIndex(e) < boundNames_.size();
  }

  std::size_t boundIndex(const CustomFunctionsValueException& e) const {
    const std::string name = e.getVarName();
    // A parameter written as a type alone has no name; an unnamed value is none of them.
    if (name.empty()) return boundNames_.size();
    return static_cast<std::size_t>(std::find(boundNames_.begin(), boundNames_.end(), name) -
                                    boundNames_.begin());
  }

  Compiler& c_;
  Expression::Ptr arguments_;
  std::string name_;
  Compiler::ScopePtr scope_;
  Compiler::ResultPtr result_;
  Compiler::ResultPtr evaluated_;
  Resources::FunctionPtr function_;
  Compiler::ScopePtr functionScope_;
  std::vector<std::string> boundNames_;
};

Compiler::ResultPtr callBuiltin(Compiler& c, const Expression::Ptr& node, const std::string& name,
                                const Compiler::ScopePtr& scope) {
  auto result = EvalResults::make();
  const Expression::Ptr& arguments = child(node, 1);
  const Compiler::ScopePtr argumentScope = scope->createSubScope(name);
  const Compiler::ResultPtr evaluated = c.evaluate(arguments, argumentScope);
  std::vector<EvalResultValue> values;
  if (evaluated) {
    flow::appendEntriesOf(*result, evaluated);
    appendElements(values, evaluated->values, evaluated.use_count() == 1);
  }

  Compiler::ResultPtr called;
  try {
    called = c.customFunctions->call(name, values, scope);
  } catch (const CustomFunctionsException& e) {
    c.errorMessage(e.what(), lineOr(child(node, 0), -1));
    return result;
  } catch (CustomFunctionsValueException& e) {
    if (!c.inFunctionCall) {
      c.errorMessage(e.what(), lineOr(node, -1));
      return result;
    }
    // Inside an inlined body: name the argument, so that the enclosing call
    // can tell whether the bad value came in through one of its parameters.
    e.setVarName(argumentNameAt(getListElements(arguments, argumentScope), e.argumentIndex()));
    throw;
  } catch (const WavetableException& e) {
    c.errorMessage(e.what());
    return result;
  }

  if (called) {
    flow::appendEntriesOf(*result, called);
    appendElements(result->values, called->values, called.use_count() == 1);
    result->node = called->node;
    result->waveform = called->waveform;
  }
  result->name = callText(name, evaluated);
  if (result->waveform) result->waveform->functionArgs = waveCallText(result->name);
  return result;
}

// Checks a returned value against the function's return type and hands it
// over: in the call's return register for a var function, as the scope's
// compile-time return value otherwise. False after a refusal (180, 181).
bool handOverReturnValue(Compiler& c, const EvalResults& value, const Compiler::ScopePtr& scope,
                         EvalResults& result) {
  const VarType returnType = scope->getReturnType();
  const EvalResultValue* single = operands::single(value);
  const VarType given = operands::kindOf(value);
  const auto refuse = [&] {
    c.errorMessage(ErrorMessages::format(kWrongReturnValue, str(returnType), str(given)));
    return false;
  };
  const auto keep = [&](const Value& v) {
    result.setValue(v);
    scope->setReturnValue(v);
    return true;
  };

  switch (returnType) {
    case TYPE_VAR: {
      if (!single || (given != TYPE_VAR && !operands::isNumber(given))) return refuse();
      // A var function's value travels in the return register of the call.
      const AsmRegister reg(scope->getReturnReg());
      if (given == TYPE_VAR) {
        append(result, c.asmCommands->addi(reg, single->reg, Immediate(0)));
      } else {
        append(result, c.asmCommands->addi(reg, operands::R0, single->value));
      }
      return true;
    }
    case TYPE_CONST:
    case TYPE_CVAR: return single && operands::isNumber(given) ? keep(single->value) : refuse();
    case TYPE_STRING: return given == TYPE_STRING ? keep(single->value) : refuse();
    case TYPE_WAVE:
      if (given == TYPE_WAVE) return keep(single->value);
      if (given != TYPE_STRING) return refuse();
      // A string parameter in the definition pass names no waveform yet.
      if (single->subType == SUBTYPE_ARG) return true;
      if (!c.wavetableFront->waveformExists(single->value.toString())) {
        c.errorMessage(ErrorMessages::format(kNoSuchWaveform, single->value.toString()));
        return true;
      }
      result.setValue(TYPE_WAVE, single->subType, single->value);
      scope->setReturnValue(single->value);
      return true;
    default:
      c.errorMessage(ErrorMessages::format(kUnexpectedReturnValue, str(given)));
      return false;
  }
}

}  // namespace

// ---- Calls ----

Compiler::ResultPtr Compiler::evalFunctionCall(const NodePtr& node, const ScopePtr& scope) {
  const NodePtr& callee = child(node, 0);
  const std::string name = callee ? callee->text : std::string();
  // A visible user function of that name hides the built-ins, even when none
  // of its definitions fits the arguments.
  if (scope->functionExists(name, "")) return InlinedCall(*this, node, name, scope).run();
  return callBuiltin(*this, node, name, scope);
}

// ---- Definitions ----

Compiler::ResultPtr Compiler::evalFunction(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  if (node->children.empty()) {
    errorMessage(errMsg[kFunctionWithoutName]);
    return result;
  }
  const NodePtr declarator = child(node, 0);
  const NodePtr nameNode = child(declarator, 0);
  const std::string name = nameNode ? nameNode->text : std::string();
  if (customFunctions->functionExists(name)) {
    errorMessage(ErrorMessages::format(kPredefinedFunction, name));
    return result;
  }
  const NodePtr parameters = child(node, 1);
  const NodePtr body = child(node, 2);
  const NodePtr returnTypeNode = child(node, 3);
  const std::string argumentTypes = parameterTypeText(parameters);
  const VarType returnType = returnTypeNode ? returnTypeNode->varType : TYPE_VOID;

  Resources::FunctionPtr function;
  try {
    function = scope->addFunction(name, argumentTypes, returnType);
  } catch (const ResourcesException& e) {
    errorMessage(e.what());
    return result;
  }
  try {
    function->addArguments(parameters);
  } catch (const ResourcesException& e) {
    errorMessage(e.what(), lineOr(parameters, -1));
    return result;
  }
  const std::string emptyWarning =
      ErrorMessages::format(kNotFunctionEmpty, str(returnType), name, argumentTypes);
  if (!body) {
    warningMessage(emptyWarning);
    return result;
  }
  // Held here: a call of the function inside its own body gives the record a
  // fresh scope, and the definition pass must go on in this one.
  const ScopePtr functionScope = function->scope;
  functionScope->updateParent(scope);

  ResultPtr evaluated;
  if (name == "main") {
    // The body of main is the program; it is not stored, so no call can inline it.
    evaluated = evaluate(body, functionScope);
    if (evaluated) {
      mainNode = evaluated->node;
      flow::appendEntriesOf(*result, evaluated);
    }
  } else {
    // The definition pass: checked only, its code dropped, and nothing of it
    // recorded for the program, which may never call the function.
    chargeCopy(*this, body);
    function->addBody(body);
    const ScopedSetting<bool> definitionPass(inFunctionDefinition, true);
    const CustomFunctions::DefinitionCheck checkOnly(*customFunctions);
    evaluated = evaluate(body, functionScope);
  }
  if (!evaluated) {
    warningMessage(emptyWarning);
    return EvalResults::make();
  }
  if (returnType != TYPE_VOID && !evaluated->returned) {
    errorMessage(ErrorMessages::format(kNoReturnAtEnd, name, str(returnType)), lineOr(node, -1));
    return EvalResults::make();
  }
  return result;
}

// ---- Return ----

Compiler::ResultPtr Compiler::evalReturn(const NodePtr& node, const ScopePtr& scope) {
  auto result = EvalResults::make();
  const NodePtr& expression = child(node, 0);
  if (!expression) {
    const VarType returnType = scope->getReturnType();
    if (returnType != TYPE_VOID) {
      errorMessage(ErrorMessages::format(kMissingReturnValue, str(returnType)));
      return EvalResults::make();
    }
    result->name = "return";
  } else {
    const ResultPtr value = evaluate(expression, scope);
    if (!value) {
      errorMessage(errMsg[kInvalidReturnArgument]);
      return result;
    }
    flow::appendEntriesOf(*result, value);
    result->name = "return " + value->name;
    if (!handOverReturnValue(*this, *value, scope, *result)) return EvalResults::make();
  }
  if (!returnLabels.empty()) append(*result, asmCommands->br(returnLabels.back(), false));
  result->returned = true;
  return result;
}

}  // namespace vexil
