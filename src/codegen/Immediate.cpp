/*
 * Writes an Immediate as text: unsigned and int immediates as decimal numbers, any other kind as
 * its stored string. The template serves both std::string and OwnedString, instantiated below.
 */
#include "codegen/Immediate.hpp"

#include <charconv>

namespace vexil {

std::string Immediate::toString() const {
  std::string text;
  appendText(text);
  return text;
}

template <typename Text>
void Immediate::appendText(Text& out) const {
  if (isUnsigned()) {
    appendDecimal(out, bits());
  } else if (isInt()) {
    appendDecimal(out, static_cast<std::int32_t>(bits()));
  } else {
    out += text();
  }
}

template <typename Text>
void appendDecimal(Text& out, std::int64_t number) {
  // 24 characters hold any 64-bit signed decimal, which needs at most 20 including its sign.
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, written.ptr);
}

// The texts written: strings of the heap, and a long program's assembler text.
template void Immediate::appendText(std::string&) const;
template void Immediate::appendText(OwnedString&) const;
template void appendDecimal(std::string&, std::int64_t);
template void appendDecimal(OwnedString&, std::int64_t);

const std::string& Immediate::text() const {
  static const std::string empty;
  // A nonzero word_ is read as the address of a string; zero gives the shared empty string.
  return word_ != 0 ? *reinterpret_cast<const std::string*>(word_) : empty;
}

std::string toString(const Immediate& immediate) { return immediate.toString(); }

std::ostream& operator<<(std::ostream& out, const Immediate& immediate) {
  return out << immediate.toString();
}

}  // namespace vexil
