#pragma once
// The scope of the constants every program sees: sample-rate codes, trigger
// indices and masks, QA result masks, feedback data codes, channel, marker and
// output masks, oscillator and user-register numbers, mathematical constants,
// `true`, `false` and DEVICE_SAMPLE_RATE. The set depends on the target. Every
// lookup that no program scope answers ends here, and no program scope may
// declare one of these names.

#include <functional>
#include <memory>
#include <string>

#include "device/DeviceConstants.hpp"
#include "frontend/Resources.hpp"
#include "device/AWGCompilerConfig.hpp"

namespace vexil {

extern const std::string constDeviceSampleRate;
extern const std::string constAwgMonitorTrigger;
extern const std::string constAwgIntegrationTrigger;
extern const std::string constAwgIntegrationArm;

class StaticResources : public Resources {
 public:
  using WarningCallback = std::function<void(const std::string&)>;

  // The scope "static", without parent; `callback` receives deprecation warnings.
  explicit StaticResources(const WarningCallback& callback);
  ~StaticResources() override;

  // Adds the constants of the configured target. Called once, right after construction.
  void init(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants);

  // As Resources::getVariable; also notes any lookup of DEVICE_SAMPLE_RATE and
  // warns at every lookup of a deprecated trigger constant.
  Variable* getVariable(const std::string& variableName) override;

  // The program looked up DEVICE_SAMPLE_RATE (whether or not the target has it).
  bool usesDeviceSampleRate = false;
  WarningCallback warningCallback;

 private:
  // The scope of the target's constants that `init` copies, shared by the
  // compilations of that target.
  static std::shared_ptr<const StaticResources> prototypeFor(const AWGCompilerConfig& config,
                                                             const DeviceConstants& deviceConstants);
  void addTargetConstants(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants);

  // Kept for the name index the copies share with it.
  std::shared_ptr<const StaticResources> prototype_;
};

}  // namespace vexil
