// The user-function operations of a scope. Records are searched from the
// asking scope outwards; within a scope the earliest registration wins.

#include <memory>

#include <boost/unordered/unordered_flat_map.hpp>

#include "foundation/ErrorMessages.hpp"
#include "frontend/Function.hpp"
#include "frontend/Resources.hpp"

namespace vexil {

namespace {

// The ErrorMessages entry for a function whose name and argument string this scope already has; it
// is formatted with the function's name.
constexpr int kAlreadyDefined = 171;

// Calls `visit` on this scope and each enclosing one until it returns true.
template <typename Visit>
void forEachScopeOutwards(const Resources& start, Visit visit) {
  // Holds a shared owner of the scope being visited, so its raw pointer stays valid even if that
  // scope loses its other owners during the walk; the starting scope belongs to the caller and
  // needs none.
  std::shared_ptr<const Resources> keepAlive;
  for (const Resources* scope = &start; scope;) {
    if (visit(*scope)) return;
    keepAlive = scope->enclosing();
    scope = keepAlive.get();
  }
}

}  // namespace

// Maps each name to its positions in `functions`, in registration order, which is what makes the
// earliest registration win. It is created on the first `addFunction`, so a scope without
// functions allocates nothing.
struct Resources::FunctionIndex {
  boost::unordered_flat_map<std::string, std::vector<std::size_t>> positions;
};

// Null when the scope has no index or no function of that name; a returned list is never empty,
// because entries are only made by a push.
const std::vector<std::size_t>* Resources::functionsNamed(const std::string& functionName) const {
  if (!functionIndex_) return nullptr;
  const auto found = functionIndex_->positions.find(functionName);
  return found == functionIndex_->positions.end() ? nullptr : &found->second;
}

// Only this scope is checked, so an inner scope may register the same name and argument string as
// an enclosing one and then hides it. A scope not owned by a shared_ptr throws before anything is
// stored.
Resources::FunctionPtr Resources::addFunction(const std::string& functionName,
                                              const std::string& argString, VarType type) {
  if (functionExistsInScope(functionName, argString)) {
    throw ResourcesException(ErrorMessages::format(kAlreadyDefined, functionName));
  }
  std::weak_ptr<Resources> self = weak_from_this();
  // The function's scope needs this scope as its parent, which takes a shared owner.
  if (self.expired()) throw std::bad_weak_ptr();
  auto function = std::make_shared<Function>(functionName, argString, type, std::move(self));
  functions.push_back(function);
  if (!functionIndex_) functionIndex_ = std::make_shared<FunctionIndex>();
  functionIndex_->positions[functionName].push_back(functions.size() - 1);
  return function;
}

bool Resources::functionExistsInScope(const std::string& functionName,
                                      const std::string& argString) const {
  if (const auto* named = functionsNamed(functionName)) {
    for (std::size_t position : *named) {
      if (functions[position]->isSame(functionName, argString)) return true;
    }
  }
  return false;
}

// Null when no scope on the way out has a match; the nearest scope with one wins.
Resources::FunctionPtr Resources::getFunction(const std::string& functionName,
                                              const std::string& argString) const {
  FunctionPtr found;
  forEachScopeOutwards(*this, [&](const Resources& scope) {
    const auto* named = scope.functionsNamed(functionName);
    if (!named) return false;
    for (std::size_t position : *named) {
      if (scope.functions[position]->isSame(functionName, argString)) {
        found = scope.functions[position];
        return true;
      }
    }
    return false;
  });
  return found;
}

bool Resources::functionExists(const std::string& functionName,
                               const std::string& argString) const {
  // With an empty argument string any overload counts, and the walk stops at the first scope that
  // has the name at all.
  if (!argString.empty()) return getFunction(functionName, argString) != nullptr;
  bool found = false;
  forEachScopeOutwards(*this, [&](const Resources& scope) {
    found = scope.functionsNamed(functionName) != nullptr;
    return found;
  });
  return found;
}

// Every scope is visited. Candidates come nearest scope first, each scope's in registration order,
// written as the name followed by the argument string.
std::vector<std::string> Resources::getPossibleFunctions(const std::string& functionName) const {
  std::vector<std::string> alternatives;
  forEachScopeOutwards(*this, [&](const Resources& scope) {
    if (const auto* named = scope.functionsNamed(functionName)) {
      for (std::size_t position : *named) {
        const FunctionPtr& function = scope.functions[position];
        alternatives.push_back(function->name + function->argString);
      }
    }
    return false;
  });
  return alternatives;
}

// Looks at this scope only and ignores the argument string.
bool Resources::hasMain() const {
  for (const FunctionPtr& function : functions) {
    if (function->name == "main") return true;
  }
  return false;
}

std::string Resources::functionLines() const {
  std::string lines;
  for (const FunctionPtr& function : functions) {
    lines += "f: " + function->name + function->argString + "\n";
  }
  return lines;
}

}  // namespace vexil
