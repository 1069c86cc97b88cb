#pragma once
// The two failures of a built-in call. The evaluator reports either at the
// line of the call and goes on with the next statement. The value exception
// names the argument at fault, so that a bad value passed into a user
// function can be reported where it entered that function.

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "foundation/ComponentException.hpp"

namespace vexil {

// A failure of the call as a whole.
class CustomFunctionsException : public ComponentException {
 public:
  explicit CustomFunctionsException(std::string message)
      : ComponentException(std::move(message), "CustomFunctions Exception") {}
};

// A bad value of one argument. Deliberately not a CustomFunctionsException:
// the evaluator treats the two differently.
class CustomFunctionsValueException : public ComponentException {
 public:
  // The index of a failure that concerns no single argument of the call.
  static constexpr std::uint64_t kNoArgument = std::numeric_limits<std::uint64_t>::max();

  CustomFunctionsValueException(std::string message, std::uint64_t argumentIndex)
      : ComponentException(std::move(message), "CustomFunctions Exception"),
        argumentIndex_(argumentIndex) {}

  // Position of the offending argument in the call's argument list, from 0.
  std::uint64_t argumentIndex() const noexcept { return argumentIndex_; }
  // The source text of that argument, written by the evaluator while the
  // exception travels out of inlined user functions; empty when thrown.
  std::string getVarName() const { return varName_; }
  void setVarName(std::string name) { varName_ = std::move(name); }

 private:
  std::uint64_t argumentIndex_;
  std::string varName_;
};

}  // namespace vexil
