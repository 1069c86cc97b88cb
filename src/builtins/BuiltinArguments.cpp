/*
 * Converts built-in call arguments into the 32-bit numbers that instructions take, and builds the
 * small results that handlers return. wordValue and countValue share one range check in int32Below
 * and differ only in its exclusive upper end. Every refusal raises value error 5 through
 * refuseRange, carrying the argument's position.
 */
#include "builtins/BuiltinArguments.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "builtins/CustomFunctionsException.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"

namespace vexil::builtin {
namespace {

constexpr int kWordBits = 32;

// The message reports the offending number through printNumber, together with the word width of 32
// bits.
[[noreturn]] void refuseRange(double number, std::uint64_t position) {
  throw CustomFunctionsValueException(ErrorMessages::format(5, printNumber(number), kWordBits),
                                      position);
}

// The number of a compile-time value; a text that reads as no number is out of range.
double numberOf(const EvalResultValue& arg, std::uint64_t position) {
  try {
    return arg.value.toDouble();
  } catch (const std::exception&) {
    refuseRange(std::nan(""), position);
  }
}

// The 32-bit integer of a compile-time number from -2^31 up to below `end`.
std::int32_t int32Below(const EvalResultValue& arg, std::uint64_t position, double end) {
  if (isUnboundParameter(arg)) return 0;
  const double number = numberOf(arg, position);
  constexpr double kSignedStart = -0x1p31;
  // The negated test also refuses NaN; a fraction below the start truncates to it.
  if (!(number > kSignedStart - 1.0 && number < end)) refuseRange(number, position);
  return arg.value.toInt();
}

}  // namespace

std::int32_t wordValue(const EvalResultValue& arg, std::uint64_t position) {
  constexpr double kWordEnd = 0x1p32;
  return int32Below(arg, position, kWordEnd);
}

std::int32_t countValue(const EvalResultValue& arg, std::uint64_t position) {
  // Example: 3e9 passes wordValue, whose end is 2^32, but countValue refuses it because it is not
  // below 2^31.
  constexpr double kCountEnd = 0x1p31;
  return int32Below(arg, position, kCountEnd);
}

std::int32_t constantValue(Resources* scope, const std::string& name) {
  // A call with no scope cannot look anything up, so it fails with message 176 naming the
  // constant.
  if (scope == nullptr) throw CustomFunctionsException(ErrorMessages::format(176, name));
  try {
    return scope->readConst(name, eINOUT).value.toInt();
  } catch (const ResourcesException& e) {
    throw CustomFunctionsException(e.what());
  }
}

bool anyUnboundParameter(const std::vector<EvalResultValue>& args) {
  return std::any_of(args.begin(), args.end(), isUnboundParameter);
}

void requireNoArguments(const std::vector<EvalResultValue>& args, const std::string& name) {
  if (!args.empty()) throw CustomFunctionsException(ErrorMessages::format(66, name));
}

EvalResults::Ptr voidResult() { return EvalResults::make(TYPE_VOID); }

EvalResults::Ptr varResult(AsmRegister reg) {
  auto result = EvalResults::make();
  result->setValue(TYPE_VAR, static_cast<int>(reg));
  return result;
}

AsmRegister freshRegister() { return AsmRegister(Resources::getRegisterNumber()); }

std::string printNumber(double number) {
  constexpr double kInt64Bound = 0x1p63;
  // The int64 bound keeps the cast defined. Through the cast, 2^32 prints as 4294967296, where the
  // stream's default six digits would give 4.29497e+09.
  if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < kInt64Bound) {
    return std::to_string(static_cast<std::int64_t>(number));
  }
  std::ostringstream text;
  text << number;
  return text.str();
}

}  // namespace vexil::builtin
