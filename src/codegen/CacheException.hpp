#pragma once

#include "foundation/ComponentException.hpp"

namespace vexil {

// The exception of the wave-cache model; the load planner reports it as a prefetch error.
class CacheException : public ComponentException {
 public:
  explicit CacheException(std::string message)
      : ComponentException(std::move(message), "Cache Exception") {}
};

}  // namespace vexil
