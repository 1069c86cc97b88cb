#pragma once
// An immediate operand: an unsigned value (also a register address), a
// signed value or a text (the text of a message).

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace vexil {

class Immediate {
 public:
  explicit Immediate(std::uint32_t value) : kind_(Kind::Unsigned), bits_(value) {}
  explicit Immediate(std::int32_t value)
      : kind_(Kind::Int), bits_(static_cast<std::uint32_t>(value)) {}
  explicit Immediate(std::string text)
      : kind_(Kind::Text), text_(std::make_unique<std::string>(std::move(text))) {}
  explicit Immediate(const char* text) : Immediate(std::string(text)) {}
  Immediate(const Immediate& other)
      : kind_(other.kind_),
        bits_(other.bits_),
        text_(other.text_ ? std::make_unique<std::string>(*other.text_) : nullptr) {}
  Immediate(Immediate&& other) noexcept = default;
  Immediate& operator=(const Immediate& other) {
    if (this != &other) *this = Immediate(other);
    return *this;
  }
  Immediate& operator=(Immediate&& other) noexcept = default;
  ~Immediate() = default;

  bool isUnsigned() const { return kind_ == Kind::Unsigned; }
  bool isInt() const { return kind_ == Kind::Int; }
  bool isString() const { return kind_ == Kind::Text; }

  // The unsigned bit pattern read as signed, the int itself, -1 for a text.
  explicit operator int() const { return isString() ? -1 : static_cast<int>(bits_); }
  // The unsigned value in decimal, the int in decimal, the text unchanged.
  std::string toString() const;
  // Only the same kind with the same value is equal: int 5 != unsigned 5.
  bool operator==(const Immediate& other) const {
    if (kind_ != other.kind_) return false;
    return isString() ? text() == other.text() : bits_ == other.bits_;
  }
  bool operator!=(const Immediate& other) const { return !(*this == other); }

 private:
  // A moved-from text reads as empty.
  const std::string& text() const;

  // Instructions are copied often and nearly all immediates are numbers: a
  // tag and 32 bits, with a text (message immediates only) kept aside,
  // make the operand small and cheap to copy.
  enum class Kind : std::uint8_t { Unsigned, Int, Text };
  Kind kind_;
  std::uint32_t bits_ = 0;
  std::unique_ptr<std::string> text_;  // only for a text
};

std::string toString(const Immediate& immediate);
std::ostream& operator<<(std::ostream& out, const Immediate& immediate);

}  // namespace vexil
