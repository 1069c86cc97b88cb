#pragma once
// The row type of the table of registered built-in names. Private to the
// library: the table's data lives in BuiltinTable.cpp, the dispatch that
// reads it in CustomFunctions.cpp.

#include <cstdint>
#include <optional>
#include <string_view>

#include "builtins/CustomFunctions.hpp"

namespace vexil::builtin {

// The external trigger source a built-in claims, and whether it does so before
// or after its device check (a DIO user claims even on a target it is refused on).
enum class Claim : std::uint8_t {
  None,
  DioBeforeDeviceCheck,
  TLinkAfterDeviceCheck,
};

struct BuiltinSpec {
  std::string_view name;
  // The targets the handler accepts (AwgDeviceType bits); empty when it makes
  // no device check. A refusal names the row's own name.
  std::optional<std::uint32_t> deviceMask;
  Claim claim = Claim::None;
  // Null while the handler is not built: after the prologue the call is
  // refused with a CustomFunctionsException that says so.
  CustomFunctions::BuiltinHandler handler = nullptr;
  // For a name that shares another's handler: that name, whose row gives the
  // mask, claim and handler (and whose name device refusals carry).
  std::string_view sharedHandler;
};

// A name with a handler of its own.
constexpr BuiltinSpec handled(std::string_view name, std::optional<std::uint32_t> deviceMask,
                              Claim claim = Claim::None,
                              CustomFunctions::BuiltinHandler handler = nullptr) {
  return BuiltinSpec{name, deviceMask, claim, handler, {}};
}

// A name served by the handler registered under `handlerName`.
constexpr BuiltinSpec alias(std::string_view name, std::string_view handlerName) {
  return BuiltinSpec{name, std::nullopt, Claim::None, nullptr, handlerName};
}

}  // namespace vexil::builtin
