#pragma once
// One instrument: its model, family and installed options.

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "device/Clonable.hpp"
#include "device/DeviceFamily.hpp"
#include "device/DeviceOption.hpp"
#include "device/DeviceTypeCode.hpp"

namespace vexil {

namespace detail {

class DeviceTypeImpl : public utils::Clonable<DeviceTypeImpl> {
 public:
  DeviceTypeImpl();
  DeviceTypeImpl(DeviceTypeCode code, DeviceFamily family);
  DeviceTypeImpl(DeviceTypeCode code, DeviceFamily family, DeviceOptionSet options);
  explicit DeviceTypeImpl(std::tuple<DeviceTypeCode, DeviceFamily, DeviceOptionSet> parts);
  DeviceTypeImpl(const DeviceTypeImpl& other) = default;
  ~DeviceTypeImpl() override;

  DeviceTypeCode code() const { return code_; }
  DeviceFamily family() const { return family_; }
  bool hasOption(DeviceOption option) const { return options_.contains(option); }
  const DeviceOptionSet& options() const { return options_; }

 private:
  // Always a plain DeviceTypeImpl, whatever the dynamic type of the original.
  std::unique_ptr<DeviceTypeImpl> doClone() const override;

  DeviceTypeCode code_;
  DeviceFamily family_;
  DeviceOptionSet options_;
};

// An instrument that is no known model of a known family.
class UnknownDevice : public DeviceTypeImpl {
 public:
  UnknownDevice();
  ~UnknownDevice() override;
};

// An instrument described by the type and option texts a caller gives.
class GenericDeviceType : public DeviceTypeImpl {
 public:
  GenericDeviceType(const std::string& type, const std::vector<std::string>& optionTexts);
  ~GenericDeviceType() override;
};

}  // namespace detail

class DeviceType {
 public:
  DeviceType();
  explicit DeviceType(DeviceFamily family);
  // Options given as one text of newline-separated spellings (see `splitDeviceOptions`).
  DeviceType(const std::string& type, const std::string& options);
  DeviceType(const std::string& type, const std::vector<std::string>& options);
  DeviceType(const DeviceType& other);
  DeviceType(DeviceType&& other) noexcept;
  DeviceType& operator=(const DeviceType& other);
  DeviceType& operator=(DeviceType&& other) noexcept;
  ~DeviceType();

  void swap(DeviceType& other) noexcept { impl_.swap(other.impl_); }

  DeviceTypeCode code() const { return impl_->code(); }
  DeviceFamily family() const { return impl_->family(); }
  const DeviceOptionSet& options() const { return impl_->options(); }
  bool hasOption(DeviceOption option) const { return impl_->hasOption(option); }
  const detail::DeviceTypeImpl& deviceType() const { return *impl_; }

  // A device without a model belongs to the empty family only; any other device to every
  // mask that shares a bit with its family.
  bool belongsTo(DeviceFamily family) const;

  // The model spelling alone.
  std::string toString() const;
  void print(std::ostream& out) const;

 private:
  // Empty only in a moved-from object.
  std::unique_ptr<detail::DeviceTypeImpl> impl_;
};

// Equality and order look at the model alone.
bool operator==(const DeviceType& a, const DeviceType& b);
bool operator<(const DeviceType& a, const DeviceType& b);
bool hasOption(const DeviceType& device, const DeviceOption& option);
std::ostream& operator<<(std::ostream& out, const DeviceType& device);
std::string toString(const DeviceType& device);
std::string getOptionsAsString(const DeviceType& device, const std::string& separator);
bool isDefined(const DeviceType& device);

bool isPimne(const DeviceType& device);
bool isRaskte(const DeviceType& device);
bool isKelmte(const DeviceType& device);
bool isKelmdi(const DeviceType& device);
bool isKelmfo(const DeviceType& device);
bool isKelmpu(const DeviceType& device);
bool isKelmka(const DeviceType& device);
bool isNurrka(const DeviceType& device);
// Whether the instrument has the impedance analyser: fixed by the model for some models,
// given by the IA option for the others.
bool isIa(const DeviceType& device);
// Whether the instrument has the PIM function: the MD option on PIM instruments, the PIM
// option on all others.
bool hasPim(const DeviceType& device);

}  // namespace vexil
