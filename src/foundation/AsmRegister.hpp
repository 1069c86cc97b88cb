#pragma once
// A register operand that may hold no register. The code generator passes
// -1 for "no register"; register 0 is a real register that always reads 0.

#include <cstdint>

class AsmRegister {
 public:
  AsmRegister() = default;
  explicit AsmRegister(int number) : number_(number) {}

  // A negative number is no register; the number itself is kept.
  bool isValid() const { return number_ >= 0; }
  // The register number; not meaningful for an invalid register.
  explicit operator int() const { return number_; }

  // Compares like an optional: all invalid registers are equal.
  bool operator==(const AsmRegister& other) const {
    if (isValid() != other.isValid()) return false;
    return !isValid() || number_ == other.number_;
  }
  bool operator!=(const AsmRegister& other) const { return !(*this == other); }

  // A stand-in the register allocation puts into temporary entries that
  // never reach the output.
  static AsmRegister magicSkipRegister() { return AsmRegister(0x7FFFFFFF); }

 private:
  std::int32_t number_ = -1;
};
