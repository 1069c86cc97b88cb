#pragma once

#include <exception>
#include <string>

namespace vexil {

// The exception of the wave tables and of the wave-index bookkeeping.
class WavetableException : public std::exception {
 public:
  explicit WavetableException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override {
    return message_.empty() ? "Wavetable Exception" : message_.c_str();
  }

 private:
  std::string message_;
};

}  // namespace vexil
