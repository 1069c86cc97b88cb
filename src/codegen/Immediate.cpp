#include "codegen/Immediate.hpp"

namespace vexil {

std::string Immediate::toString() const {
  switch (kind_) {
    case Kind::Unsigned:
      return std::to_string(bits_);
    case Kind::Int:
      return std::to_string(static_cast<std::int32_t>(bits_));
    case Kind::Text:
      break;
  }
  return text();
}

const std::string& Immediate::text() const {
  static const std::string empty;
  return text_ ? *text_ : empty;
}

std::string toString(const Immediate& immediate) { return immediate.toString(); }

std::ostream& operator<<(std::ostream& out, const Immediate& immediate) {
  return out << immediate.toString();
}

}  // namespace vexil
