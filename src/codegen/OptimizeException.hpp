#pragma once
// The optimiser's failure: a message and the source line it concerns (below
// 0 when it concerns none), so the compiler can report it at that line.

#include <string>
#include <utility>

#include "foundation/ComponentException.hpp"

namespace vexil {

class OptimizeException : public ComponentException {
 public:
  explicit OptimizeException(std::string message = {}, int line = -1)
      : ComponentException(std::move(message), "Optimize Exception"), line_(line) {}

  int line() const { return line_; }

 private:
  int line_;
};

}  // namespace vexil
