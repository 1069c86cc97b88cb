/*
 * Chooses the generation variant for a device type and raises the two refusals that the variants
 * share. getInstance returns a Monder object only for a single Monder target bit, and a Tarvik
 * object otherwise.
 */
#include "codegen/AsmCommandsImpl.hpp"

#include <bit>

#include "codegen/AsmCommandsImplMonder.hpp"
#include "codegen/AsmCommandsImplTarvik.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/ResourcesException.hpp"

namespace vexil {

std::unique_ptr<AsmCommandsImpl> AsmCommandsImpl::getInstance(AwgDeviceType type) {
  // One target exactly: a combination of target bits is no Monder target.
  if (std::has_single_bit(toUnderlying(type)) && isMonder(type)) {
    return std::make_unique<AsmCommandsImplMonder>();
  }
  return std::make_unique<AsmCommandsImplTarvik>();
}

// Both refusals throw, so variant methods that call them need no return statement.
void AsmCommandsImpl::refuseOpcode(const std::string& tag) {
  throw ResourcesException(ErrorMessages::format(11, tag));
}

void AsmCommandsImpl::refuseRegister(const std::string& tag) {
  throw ResourcesException(ErrorMessages::format(0, tag));
}

}  // namespace vexil
