#pragma once
// The record a scope keeps for one user function: its name, the argument-type
// text of its parameters ("(var, const)"), its return type, the parameters,
// its own scope and a private copy of its body. A function is identified by
// its name and argument-type text; var, const and cvar count as one type when
// two texts are compared, so overloads differ in strings and waves only.

#include <memory>
#include <string>
#include <vector>

#include "frontend/Expression.hpp"
#include "frontend/Resources.hpp"
#include "frontend/VarType.hpp"

namespace vexil {

class Resources::Function : public std::enable_shared_from_this<Resources::Function> {
 public:
  // Creates the function's scope, named after the function, below `definingScope`.
  Function(std::string functionName, std::string argumentTypes, VarType type,
           std::weak_ptr<Resources> definingScope);
  ~Function();

  // Declares one parameter in the function's scope (sub-kind arg) and records
  // it. Message 170 for a var parameter of a function returning neither var
  // nor void, message 70 for a parameter of type notype or void.
  void addArgument(const std::string& parameterName, VarType type);
  // The parameters of a parameter node or parameter list; the first failure
  // ends the walk and keeps the parameters declared before it.
  void addArguments(const Expression::Ptr& parameters);
  // Keeps a deep copy, so the caller's tree may be released.
  void addBody(const Expression::Ptr& functionBody);
  // A fresh scope holding only the parameters, for the next call.
  void resetScope();

  // Whether a call's argument-type text fits this record. A record without
  // parameters fits every text; the call then reports the count.
  bool sameArgString(const std::string& otherTypes) const;
  bool isSame(const std::string& functionName, const std::string& otherTypes) const {
    return name == functionName && sameArgString(otherTypes);
  }

  std::string name;
  std::string argString;
  VarType returnType;
  std::vector<Variable> arguments;
  Ptr scope;
  Expression::Ptr body;
};

}  // namespace vexil
