#include "codegen/AsmCommandsImpl.hpp"

#include <algorithm>
#include <array>

#include "codegen/AsmCommandsImplMonder.hpp"
#include "codegen/AsmCommandsImplTarvik.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/ResourcesException.hpp"

namespace vexil {
namespace {

constexpr std::array kMonderTypes{AwgDeviceType::VANTOR, AwgDeviceType::KELMTE,
                                  AwgDeviceType::KELMDI, AwgDeviceType::KELMFO};

}  // namespace

std::unique_ptr<AsmCommandsImpl> AsmCommandsImpl::getInstance(AwgDeviceType type) {
  // An exact match: a combination of target bits is no Monder target.
  if (std::find(kMonderTypes.begin(), kMonderTypes.end(), type) != kMonderTypes.end()) {
    return std::make_unique<AsmCommandsImplMonder>();
  }
  return std::make_unique<AsmCommandsImplTarvik>();
}

void AsmCommandsImpl::refuseOpcode(const std::string& tag) {
  throw ResourcesException(ErrorMessages::format(11, tag));
}

void AsmCommandsImpl::refuseRegister(const std::string& tag) {
  throw ResourcesException(ErrorMessages::format(0, tag));
}

}  // namespace vexil
