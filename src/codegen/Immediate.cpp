#include "codegen/Immediate.hpp"

namespace vexil {

Immediate::Immediate(const Immediate& other) = default;
Immediate::Immediate(Immediate&& other) noexcept = default;
Immediate& Immediate::operator=(const Immediate& other) = default;
Immediate& Immediate::operator=(Immediate&& other) noexcept = default;
Immediate::~Immediate() = default;

Immediate::operator int() const {
  if (const auto* value = std::get_if<std::uint32_t>(&value_)) return static_cast<int>(*value);
  if (const auto* value = std::get_if<std::int32_t>(&value_)) return *value;
  return -1;
}

std::string Immediate::toString() const {
  if (const auto* value = std::get_if<std::uint32_t>(&value_)) return std::to_string(*value);
  if (const auto* value = std::get_if<std::int32_t>(&value_)) return std::to_string(*value);
  return std::get<std::string>(value_);
}

std::string toString(const Immediate& immediate) { return immediate.toString(); }

std::ostream& operator<<(std::ostream& out, const Immediate& immediate) {
  return out << immediate.toString();
}

}  // namespace vexil
