/*
 * Each conversion switches on valueType and reads the matching alternative of content; a type
 * outside the four known ones raises ValueException. Equality first requires equal types, then
 * compares through the same conversions.
 */
#include "foundation/Value.hpp"

#include <cmath>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>
#include <boost/throw_exception.hpp>

namespace vexil {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

[[noreturn]] void throwUnknownType(const char* operation) {
  BOOST_THROW_EXCEPTION(ValueException(std::string("unknown value type detected in ") + operation));
}

std::int32_t doubleToInt(double value) {
  // NaN is rejected before the cast, so it always throws bad_numeric_cast.
  if (std::isnan(value)) throw boost::numeric::bad_numeric_cast();
  try {
    // numeric_cast truncates toward zero, so 2.7 gives 2; 3e9 overflows int32, fits uint32 and
    // comes back as -1294967296.
    return boost::numeric_cast<std::int32_t>(value);
  } catch (const boost::numeric::positive_overflow&) {
    // Values up to 2^32 are taken as unsigned words (hex constants, masks).
    return static_cast<std::int32_t>(boost::numeric_cast<std::uint32_t>(value));
  }
}

}  // namespace

std::int32_t Value::toInt() const {
  switch (valueType) {
    case Int: return std::get<std::int32_t>(content);
    case Bool: return std::get<bool>(content) ? 1 : 0;
    case Double: return doubleToInt(std::get<double>(content));
    case String:
      // The long from std::stol is narrowed through uint32, so only its low 32 bits survive;
      // std::stol throws for text without a leading number.
      return static_cast<std::int32_t>(
          static_cast<std::uint32_t>(std::stol(std::get<std::string>(content), nullptr, 10)));
    default: throwUnknownType("toInt conversion");
  }
}

double Value::toDouble() const {
  switch (valueType) {
    case Int: return std::get<std::int32_t>(content);
    case Bool: return std::get<bool>(content) ? 1.0 : 0.0;
    case Double: return std::get<double>(content);
    case String: return std::stod(std::get<std::string>(content));
    default: throwUnknownType("toDouble conversion");
  }
}

bool Value::toBool() const {
  switch (valueType) {
    case Int: return std::get<std::int32_t>(content) != 0;
    case Bool: return std::get<bool>(content);
    // Magnitudes below the double epsilon, such as 1e-17, count as false.
    case Double: return std::fabs(std::get<double>(content)) >= kEpsilon;
    // Only the exact text "true" is true; "True" and "1" are false.
    case String: return std::get<std::string>(content) == "true";
    default: throwUnknownType("toBool conversion");
  }
}

std::string Value::toString() const {
  switch (valueType) {
    case Int: return std::to_string(std::get<std::int32_t>(content));
    case Bool: return std::get<bool>(content) ? "1" : "0";
    // std::to_string prints six decimals, so 0.5 gives "0.500000".
    case Double: return std::to_string(std::get<double>(content));
    case String: return std::get<std::string>(content);
    default: throwUnknownType("toString conversion");
  }
}

bool Value::operator==(const Value& other) const {
  if (valueType != other.valueType) return false;
  switch (valueType) {
    case Int: return std::get<std::int32_t>(content) == other.toInt();
    case Bool: return std::get<bool>(content) == other.toBool();
    case Double: return std::fabs(std::get<double>(content) - other.toDouble()) < kEpsilon;
    case String: return std::get<std::string>(content) == other.toString();
    default: throwUnknownType("comparison");
  }
}

}  // namespace vexil
