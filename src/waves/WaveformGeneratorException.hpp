#pragma once
// The two failures of the waveform functions. The value exception also names
// the 1-based position of the argument at fault (0 when no single argument
// is), so that the built-in functions can pass it on.

#include <cstdint>

#include "foundation/ComponentException.hpp"

namespace vexil {

class WaveformGeneratorException : public ComponentException {
 public:
  explicit WaveformGeneratorException(std::string message)
      : ComponentException(std::move(message), "WaveformGenerator Exception") {}
};

class WaveformGeneratorValueException : public ComponentException {
 public:
  WaveformGeneratorValueException(std::string message, std::uint64_t argumentIndex)
      : ComponentException(std::move(message), "WaveformGenerator Value Exception"),
        argumentIndex_(argumentIndex) {}
  std::uint64_t argumentIndex() const noexcept { return argumentIndex_; }

 private:
  std::uint64_t argumentIndex_;
};

}  // namespace vexil
