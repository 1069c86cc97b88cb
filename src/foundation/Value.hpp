#pragma once
// The scalar of the language at compile time. Its conversions are the
// language's implicit conversions.

#include <cstdint>
#include <string>
#include <variant>

#include "foundation/ComponentException.hpp"

namespace vexil {

class ValueException : public ComponentException {
 public:
  explicit ValueException(const std::string& message)
      : ComponentException(message, "Value Exception") {}
};

class Value {
 public:
  enum Type : std::int32_t { None = 0, Int = 1, Bool = 2, Double = 3, String = 4 };

  Value() = default;
  Value(std::int32_t value) : valueType(Int), content(value) {}
  Value(bool value) : valueType(Bool), content(value) {}
  Value(double value) : valueType(Double), content(value) {}
  Value(const std::string& value) : valueType(String), content(value) {}
  // A literal text is a string, never the bool a pointer would convert to.
  Value(const char* value) : valueType(String), content(std::string(value)) {}

  // Integer: a double in [2^31, 2^32) gives the bit pattern of its unsigned
  // truncation; beyond that boost::numeric::positive_overflow or
  // negative_overflow is thrown, for a NaN boost::numeric::bad_numeric_cast.
  std::int32_t toInt() const;
  double toDouble() const;
  bool toBool() const;
  std::string toString() const;

  // Values of different types are unequal; doubles compare within 2^-52.
  bool operator==(const Value& other) const;

  Type valueType = None;
  std::variant<std::int32_t, bool, double, std::string> content{std::int32_t{0}};
};

}  // namespace vexil
