#pragma once
// The message of the exception of type E that an action throws, or "" when it returns:
// so that a test can compare refusals as texts in a table. Other exceptions pass.

#include <functional>
#include <string>

namespace vexil::testing_support {

template <typename E>
std::string exceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  return "";
}

}  // namespace vexil::testing_support
