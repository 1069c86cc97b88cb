#pragma once

#include <exception>
#include <string>

namespace vexil {

// A waveform file that cannot be read; the wave tables pass its text on as their own.
class CsvException : public std::exception {
 public:
  explicit CsvException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override {
    return message_.empty() ? "CSV Exception" : message_.c_str();
  }

 private:
  std::string message_;
};

}  // namespace vexil
