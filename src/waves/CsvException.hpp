#pragma once

#include "foundation/ComponentException.hpp"

namespace vexil {

// A waveform file that cannot be read; the wave tables pass its text on as their own.
class CsvException : public ComponentException {
 public:
  explicit CsvException(std::string message)
      : ComponentException(std::move(message), "CSV Exception") {}
};

}  // namespace vexil
