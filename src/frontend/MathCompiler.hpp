#pragma once
// The mathematical functions a program may call on numbers known while it is
// compiled (sin(x), max(a, b, c), ...). The built-in library asks whether a
// call is one of them and evaluates it here; the result is a constant.

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ComponentException.hpp"

namespace vexil {

class MathCompilerException : public ComponentException {
 public:
  explicit MathCompilerException(std::string message)
      : ComponentException(std::move(message), "MathCompiler Exception") {}
};

class MathCompiler {
 public:
  using UnaryFunction = double (*)(double);
  using ListFunction = double (*)(const std::vector<double>&);

  MathCompiler();

  // Whether `name` called with `count` arguments is a math function; with
  // `anyCount` every name of either table counts.
  bool functionExists(const std::string& name, std::size_t count, bool anyCount) const;
  // The value of the call; MathCompilerException for a wrong argument count,
  // an argument outside the function's domain or an unknown name.
  double call(const std::string& name, const std::vector<double>& values) const;

  // The tables of the process, made on first use and only read afterwards:
  // every compilation makes a MathCompiler, and the entries are free of state.
  const std::map<std::string, UnaryFunction>& unaryFunctions;
  const std::map<std::string, ListFunction>& listFunctions;
};

}  // namespace vexil
