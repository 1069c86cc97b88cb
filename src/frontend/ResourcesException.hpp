#pragma once
// The failure of a scope operation (declaring, updating or reading a name, the
// return slot, user-function records) and of the instruction emitters' operand
// checks. The message is the complete diagnostic text.

#include <exception>
#include <string>
#include <utility>

namespace vexil {

class ResourcesException : public std::exception {
 public:
  explicit ResourcesException(std::string message) : message_(std::move(message)) {}
  ~ResourcesException() override = default;
  const char* what() const noexcept override {
    return message_.empty() ? "Resource Exception" : message_.c_str();
  }

 private:
  std::string message_;
};

}  // namespace vexil
