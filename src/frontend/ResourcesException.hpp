#pragma once
// The failure of a scope operation (declaring, updating or reading a name, the
// return slot, user-function records) and of the instruction emitters' operand
// checks. The message is the complete diagnostic text.

#include "foundation/ComponentException.hpp"

namespace vexil {

class ResourcesException : public ComponentException {
 public:
  explicit ResourcesException(std::string message)
      : ComponentException(std::move(message), "Resource Exception") {}
};

}  // namespace vexil
