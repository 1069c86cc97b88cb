#pragma once
// An immediate operand: an unsigned value (also a register address), a
// signed value or a text (the text of a message).

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

class Immediate {
 public:
  explicit Immediate(std::uint32_t value) : word_(numberWord(value, kUnsignedTag)) {}
  explicit Immediate(std::int32_t value)
      : word_(numberWord(static_cast<std::uint32_t>(value), kIntTag)) {}
  explicit Immediate(std::string text)
      : word_(reinterpret_cast<std::uintptr_t>(new std::string(std::move(text)))) {}
  explicit Immediate(const char* text) : Immediate(std::string(text)) {}
  Immediate(const Immediate& other)
      : word_(other.isString() && other.word_ != 0
                  ? reinterpret_cast<std::uintptr_t>(new std::string(other.text()))
                  : other.word_) {}
  // A moved-from text reads as an empty text.
  Immediate(Immediate&& other) noexcept : word_(other.word_) {
    if (other.isString()) other.word_ = 0;
  }
  Immediate& operator=(const Immediate& other) {
    if (this != &other) *this = Immediate(other);
    return *this;
  }
  Immediate& operator=(Immediate&& other) noexcept {
    if (this == &other) return *this;
    releaseText();
    word_ = other.word_;
    if (other.isString()) other.word_ = 0;
    return *this;
  }
  ~Immediate() { releaseText(); }

  bool isUnsigned() const { return (word_ & kTagMask) == kUnsignedTag; }
  bool isInt() const { return (word_ & kTagMask) == kIntTag; }
  bool isString() const { return (word_ & kNumberBit) == 0; }

  // The unsigned bit pattern read as signed, the int itself, -1 for a text.
  explicit operator int() const { return isString() ? -1 : static_cast<int>(bits()); }
  // The unsigned value in decimal, the int in decimal, the text unchanged.
  std::string toString() const;
  // The same text appended to `out` (a std::string or an OwnedString).
  template <typename Text>
  void appendText(Text& out) const;
  // Only the same kind with the same value is equal: int 5 != unsigned 5.
  bool operator==(const Immediate& other) const {
    if (isString() != other.isString()) return false;
    return isString() ? text() == other.text() : word_ == other.word_;
  }
  bool operator!=(const Immediate& other) const { return !(*this == other); }

  // A bit that no immediate's word has set (numbers keep bits 2 to 31
  // clear, texts are aligned pointers), so that a container of one word can
  // mark with it that the word holds something else. An immediate whose word
  // is all clear is an empty text.
  static constexpr std::uint64_t kFreeWordBit = 4;

 private:
  // Instructions are copied and moved often and nearly all immediates are
  // numbers, so an immediate is one word: a number carries its value in the
  // upper half and its kind in the low bits, which are never all clear; a
  // text (message immediates only) is a pointer to it, aligned so that its
  // low bit is clear, and empty when null.
  static constexpr std::uint64_t kNumberBit = 1;
  static constexpr std::uint64_t kTagMask = 3;
  static constexpr std::uint64_t kUnsignedTag = 1;
  static constexpr std::uint64_t kIntTag = 3;
  static_assert(alignof(std::string) > kFreeWordBit,
                "a text's address must leave the low bit and the free bit clear");

  static std::uint64_t numberWord(std::uint32_t value, std::uint64_t tag) {
    return (static_cast<std::uint64_t>(value) << 32) | tag;
  }
  std::uint32_t bits() const { return static_cast<std::uint32_t>(word_ >> 32); }
  const std::string& text() const;
  void releaseText() {
    if (isString()) delete reinterpret_cast<std::string*>(word_);
  }

  std::uint64_t word_;
};

std::string toString(const Immediate& immediate);
// Appends a number in decimal, as std::to_string writes it (to a std::string
// or an OwnedString).
template <typename Text>
void appendDecimal(Text& out, std::int64_t number);
std::ostream& operator<<(std::ostream& out, const Immediate& immediate);

}  // namespace vexil
