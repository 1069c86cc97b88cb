#pragma once

#include "foundation/ComponentException.hpp"

namespace vexil {

// The exception of the wave tables and of the wave-index bookkeeping.
class WavetableException : public ComponentException {
 public:
  explicit WavetableException(std::string message)
      : ComponentException(std::move(message), "Wavetable Exception") {}
};

}  // namespace vexil
