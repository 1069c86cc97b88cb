#include "codegen/Immediate.hpp"

namespace vexil {

std::string Immediate::toString() const {
  if (isUnsigned()) return std::to_string(bits());
  if (isInt()) return std::to_string(static_cast<std::int32_t>(bits()));
  return text();
}

const std::string& Immediate::text() const {
  static const std::string empty;
  return word_ != 0 ? *reinterpret_cast<const std::string*>(word_) : empty;
}

std::string toString(const Immediate& immediate) { return immediate.toString(); }

std::ostream& operator<<(std::ostream& out, const Immediate& immediate) {
  return out << immediate.toString();
}

}  // namespace vexil
