/*
 * Implements the function record: the constructor makes the function's own scope below the
 * defining scope and hands it the return type. addArgument declares each parameter in that scope
 * through a table of declaration methods chosen by type, and records it as a set variable.
 * addArguments feeds it one parameter node or every child of a parameter list. resetScope swaps
 * the scope for a fresh one seeded with the recorded parameters, keeping the return state and
 * parent. sameArgString compares type texts after folding cvar and const into var.
 */
#include "frontend/Function.hpp"

#include <utility>

#include <boost/algorithm/string/replace.hpp>

#include "foundation/ErrorMessages.hpp"

namespace vexil {

namespace {

constexpr int kInvalidArgumentType = 70;
constexpr int kVarArgumentWithReturn = 170;

using Declaration = void (Resources::*)(const std::string&, VarSubType);

// How a parameter of each type is declared in the function's scope.
struct ParameterKind {
  VarType type;
  Declaration declare;
};

// Each parameter type maps to one declaration method. The casts fix each member to the Declaration
// signature. A type missing from this table, such as notype or void, is refused by addArgument.
const ParameterKind kParameterKinds[] = {
    {TYPE_VAR, &Resources::addVar},
    {TYPE_STRING, static_cast<Declaration>(&Resources::addString)},
    {TYPE_CONST, static_cast<Declaration>(&Resources::addConst)},
    {TYPE_WAVE, static_cast<Declaration>(&Resources::addWave)},
    {TYPE_CVAR, static_cast<Declaration>(&Resources::addCvar)},
};

// var, const and cvar are one type when argument-type texts are compared.
std::string normalizedTypes(std::string types) {
  // The order matters. Turning cvar into const first lets the next step catch both: "(cvar,
  // const)" becomes "(const, const)", then "(var, var)". In the reverse order a cvar would
  // survive, because "cvar" does not contain "const".
  boost::algorithm::replace_all(types, "cvar", "const");
  boost::algorithm::replace_all(types, "const", "var");
  return types;
}

}  // namespace

Resources::Function::Function(std::string functionName, std::string argumentTypes, VarType type,
                              std::weak_ptr<Resources> definingScope)
    : name(std::move(functionName)),
      argString(std::move(argumentTypes)),
      returnType(type),
      scope(std::make_shared<Resources>(name, std::move(definingScope))) {
  scope->setReturnType(returnType);
}

Resources::Function::~Function() = default;

void Resources::Function::addArgument(const std::string& parameterName, VarType type) {
  const ParameterKind* kind = nullptr;
  // There is no break, so the last match wins; every type appears once in the table.
  for (const ParameterKind& candidate : kParameterKinds) {
    if (candidate.type == type) kind = &candidate;
  }
  if (!kind) {
    throw ResourcesException(ErrorMessages::format(
        kInvalidArgumentType, str(type), name, parameterName, "const, cvar, string, wave or var"));
  }
  // A var parameter lives in a register, which only a var or void function can return through.
  if (type == TYPE_VAR && returnType != TYPE_VAR && returnType != TYPE_VOID) {
    throw ResourcesException(ErrorMessages::format(kVarArgumentWithReturn, name, str(returnType)));
  }
  (scope.get()->*(kind->declare))(parameterName, SUBTYPE_ARG);
  Variable& parameter = arguments.emplace_back(parameterName, type);
  // resetScope copies these records into each fresh scope, so parameters start every call already
  // set.
  parameter.isSet = true;
}

void Resources::Function::addArguments(const Expression::Ptr& parameters) {
  // A null tree means the function has no parameters.
  if (!parameters) return;
  if (parameters->type != ePARAMLIST) {
    addArgument(parameters->text, parameters->varType);
    return;
  }
  for (const Expression::Ptr& parameter : parameters->children) {
    if (parameter) addArgument(parameter->text, parameter->varType);
  }
}

void Resources::Function::addBody(const Expression::Ptr& functionBody) {
  body = copyExpression(functionBody);
}

void Resources::Function::resetScope() {
  const VarType keptType = scope->returnType;
  const Value keptValue = scope->returnValue;
  const AsmRegister keptReg = scope->returnReg;
  std::weak_ptr<Resources> keptParent = scope->parent;
  if (keptParent.expired()) keptParent.reset();
  scope.reset();

  // The fresh scope is named name plus argument text, while the constructor names it after the
  // function alone.
  auto fresh = std::make_shared<Resources>(name + argString, std::move(keptParent));
  // Parameters enter only the variables list here; the declaration methods are not called again.
  for (const Variable& parameter : arguments) fresh->variables.push_back(parameter);
  fresh->returnType = keptType;
  fresh->returnValue = keptValue;
  fresh->returnReg = keptReg;
  scope = std::move(fresh);
}

bool Resources::Function::sameArgString(const std::string& otherTypes) const {
  // A text shorter than three characters, such as "()", means no parameters and matches any call
  // text.
  if (argString.size() < 3) return true;
  return normalizedTypes(argString) == normalizedTypes(otherTypes);
}

}  // namespace vexil
