#pragma once
// Shared helpers of the scope tests: a compilation's scope tree over the
// predefined constants of a target, and a check of a thrown diagnostic text.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceConstants.hpp"
#include "frontend/GlobalResources.hpp"
#include "frontend/StaticResources.hpp"
#include "device/AWGCompilerConfig.hpp"

namespace vexil::testing {

// The scopes of one compilation for a target, with the warnings collected.
struct CompilationScopes {
  explicit CompilationScopes(AwgDeviceType target = AwgDeviceType::RASKKA,
                             double configuredSampleRate = std::nan("")) {
    constants = std::make_shared<StaticResources>(
        [this](const std::string& text) { warnings.push_back(text); });
    AWGCompilerConfig config;
    config.deviceType = static_cast<std::int32_t>(target);
    config.sampleRate = configuredSampleRate;
    constants->init(config, getDeviceConstants(target));
    global = std::make_shared<GlobalResources>(constants);
  }
  // The warning callback refers to this object.
  CompilationScopes(const CompilationScopes&) = delete;
  CompilationScopes& operator=(const CompilationScopes&) = delete;

  std::vector<std::string> warnings;
  std::shared_ptr<StaticResources> constants;
  std::shared_ptr<GlobalResources> global;
};

// The text of the ResourcesException `action` throws; fails when it throws none.
inline std::string thrownMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const ResourcesException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no ResourcesException";
  return "";
}

}  // namespace vexil::testing
