#pragma once
// The two failures of the waveform functions. The value exception also names
// the 1-based position of the argument at fault (0 when no single argument
// is), so that the built-in functions can pass it on.

#include <cstdint>
#include <exception>
#include <string>

namespace vexil {

class WaveformGeneratorException : public std::exception {
 public:
  explicit WaveformGeneratorException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override {
    return message_.empty() ? "WaveformGenerator Exception" : message_.c_str();
  }

 private:
  std::string message_;
};

class WaveformGeneratorValueException : public std::exception {
 public:
  WaveformGeneratorValueException(std::string message, std::uint64_t argumentIndex)
      : message_(std::move(message)), argumentIndex_(argumentIndex) {}
  const char* what() const noexcept override {
    return message_.empty() ? "WaveformGenerator Value Exception" : message_.c_str();
  }
  std::uint64_t argumentIndex() const noexcept { return argumentIndex_; }

 private:
  std::string message_;
  std::uint64_t argumentIndex_;
};

}  // namespace vexil
