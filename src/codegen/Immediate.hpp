#pragma once
// An immediate operand: an unsigned value (also a register address), a
// signed value or a text (the text of a message).

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

namespace vexil {

class Immediate {
 public:
  explicit Immediate(std::uint32_t value) : value_(value) {}
  explicit Immediate(std::int32_t value) : value_(value) {}
  explicit Immediate(std::string text) : value_(std::move(text)) {}
  explicit Immediate(const char* text) : value_(std::string(text)) {}
  // Out of line: inlined variant moves make GCC 12 warn of uninitialised strings.
  Immediate(const Immediate& other);
  Immediate(Immediate&& other) noexcept;
  Immediate& operator=(const Immediate& other);
  Immediate& operator=(Immediate&& other) noexcept;
  ~Immediate();

  bool isUnsigned() const { return std::holds_alternative<std::uint32_t>(value_); }
  bool isInt() const { return std::holds_alternative<std::int32_t>(value_); }
  bool isString() const { return std::holds_alternative<std::string>(value_); }

  // The unsigned bit pattern read as signed, the int itself, -1 for a text.
  explicit operator int() const;
  // The unsigned value in decimal, the int in decimal, the text unchanged.
  std::string toString() const;
  // Only the same alternative with the same value is equal: int 5 != unsigned 5.
  bool operator==(const Immediate& other) const { return value_ == other.value_; }
  bool operator!=(const Immediate& other) const { return !(*this == other); }

  const std::variant<std::uint32_t, std::int32_t, std::string>& value() const { return value_; }

 private:
  std::variant<std::uint32_t, std::int32_t, std::string> value_;
};

std::string toString(const Immediate& immediate);
std::ostream& operator<<(std::ostream& out, const Immediate& immediate);

}  // namespace vexil
