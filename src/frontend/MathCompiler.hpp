#pragma once
// The mathematical functions a program may call on numbers known while it is
// compiled (sin(x), max(a, b, c), ...). The built-in library asks whether a
// call is one of them and evaluates it here; the result is a constant.

#include <cstddef>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexil {

class MathCompilerException : public std::exception {
 public:
  explicit MathCompilerException(std::string message) : message_(std::move(message)) {}
  ~MathCompilerException() override;
  const char* what() const noexcept override {
    return message_.empty() ? "MathCompiler Exception" : message_.c_str();
  }

 private:
  std::string message_;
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

  // Filled once by the constructor. The entries are free of state, so copies
  // of a MathCompiler stay independent of the original.
  std::map<std::string, UnaryFunction> unaryFunctions;
  std::map<std::string, ListFunction> listFunctions;
};

}  // namespace vexil
