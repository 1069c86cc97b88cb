#pragma once
// The exception of one compiler component: it carries only a message, and an
// empty message reads as the component's default text. Each component derives
// its own type so that handlers can tell the components apart.

#include <exception>
#include <string>
#include <utility>

namespace vexil {

class ComponentException : public std::exception {
 public:
  const char* what() const noexcept override {
    return message_.empty() ? defaultText_ : message_.c_str();
  }

 protected:
  ComponentException(std::string message, const char* defaultText)
      : message_(std::move(message)), defaultText_(defaultText) {}

 private:
  std::string message_;
  const char* defaultText_;
};

}  // namespace vexil
