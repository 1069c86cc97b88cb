/*
 * DeviceType is a value handle that owns one DeviceTypeImpl through a unique pointer and copies it
 * through the implementation's clone, so no two handles share an implementation. Its constructors
 * start from nothing, from a family, or from a model text plus option texts; the last path runs
 * describe, which parses model and family and keeps only the options the option parser accepts.
 * The free predicates below read only the model code, the family and the option set.
 */
#include "device/DeviceType.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vexil {
namespace detail {

DeviceTypeImpl::DeviceTypeImpl() : DeviceTypeImpl(DeviceTypeCode::None, DeviceFamily::None) {}

DeviceTypeImpl::DeviceTypeImpl(DeviceTypeCode code, DeviceFamily family)
    : DeviceTypeImpl(code, family, DeviceOptionSet(family)) {}

DeviceTypeImpl::DeviceTypeImpl(DeviceTypeCode code, DeviceFamily family, DeviceOptionSet options)
    : code_(code), family_(family), options_(std::move(options)) {}

// The tuple lets GenericDeviceType pass the result of one helper call to its base, since a base
// initialiser has no local variables; the option set is moved out of it.
DeviceTypeImpl::DeviceTypeImpl(std::tuple<DeviceTypeCode, DeviceFamily, DeviceOptionSet> parts)
    : DeviceTypeImpl(std::get<0>(parts), std::get<1>(parts), std::move(std::get<2>(parts))) {}

DeviceTypeImpl::~DeviceTypeImpl() = default;

std::unique_ptr<DeviceTypeImpl> DeviceTypeImpl::doClone() const {
  return std::make_unique<DeviceTypeImpl>(code_, family_, options_);
}

UnknownDevice::UnknownDevice() : DeviceTypeImpl(DeviceTypeCode::Unknown, DeviceFamily::Unknown) {}

UnknownDevice::~UnknownDevice() = default;

namespace {

// Model and family are derived independently, so an unknown model can keep a known family.
std::tuple<DeviceTypeCode, DeviceFamily, DeviceOptionSet> describe(
    const std::string& type, const std::vector<std::string>& optionTexts) {
  const DeviceTypeCode code = toDeviceTypeCode(type);
  const DeviceFamily family = toDeviceFamily(type);
  // A model text that gives None, such as "", gets an empty option set whatever option texts come
  // with it; any other text, an unknown model included, keeps its accepted options.
  if (code == DeviceTypeCode::None) return {code, family, DeviceOptionSet(family)};
  return {code, family, toDeviceOptions(optionTexts, family)};
}

}  // namespace

GenericDeviceType::GenericDeviceType(const std::string& type,
                                     const std::vector<std::string>& optionTexts)
    : DeviceTypeImpl(describe(type, optionTexts)) {}

GenericDeviceType::~GenericDeviceType() = default;

}  // namespace detail

namespace {

// A named family stands for its base model, whose spelling is the family name.
std::unique_ptr<detail::DeviceTypeImpl> makeFamilyDevice(DeviceFamily family) {
  // None gives the empty default and a family whose underlying value converts back to Unknown
  // gives an UnknownDevice; any other family gives the model spelled like the family's name, with
  // no options.
  if (family == DeviceFamily::None) return std::make_unique<detail::DeviceTypeImpl>();
  if (toDeviceFamily(toUnderlying(family)) == DeviceFamily::Unknown) {
    return std::make_unique<detail::UnknownDevice>();
  }
  return std::make_unique<detail::DeviceTypeImpl>(toDeviceTypeCode(toString(family)), family);
}

}  // namespace

DeviceType::DeviceType() : impl_(std::make_unique<detail::DeviceTypeImpl>()) {}

DeviceType::DeviceType(DeviceFamily family) : impl_(makeFamilyDevice(family)) {}

// Splitting first makes "PIM\nMD" build the same device as the list {"PIM", "MD"}.
DeviceType::DeviceType(const std::string& type, const std::string& options)
    : DeviceType(type, splitDeviceOptions(options)) {}

DeviceType::DeviceType(const std::string& type, const std::vector<std::string>& options)
    : impl_(std::make_unique<detail::GenericDeviceType>(type, options)) {}

DeviceType::DeviceType(const DeviceType& other) : impl_(other.impl_->clone()) {}

DeviceType::DeviceType(DeviceType&& other) noexcept = default;

DeviceType& DeviceType::operator=(const DeviceType& other) {
  // The clone is made before the old implementation is released, so a throwing clone leaves this
  // object unchanged.
  if (this != &other) impl_ = other.impl_->clone();
  return *this;
}

DeviceType& DeviceType::operator=(DeviceType&& other) noexcept = default;

// Every accessor dereferences impl_, so a moved-from object must be assigned to before anything
// but destruction.
DeviceType::~DeviceType() = default;

bool DeviceType::belongsTo(DeviceFamily family) const {
  if (code() == DeviceTypeCode::None) return family == DeviceFamily::None;
  return (family & this->family()) != DeviceFamily::None;
}

std::string DeviceType::toString() const { return vexil::toString(code()); }

void DeviceType::print(std::ostream& out) const { out << toString(); }

bool operator==(const DeviceType& a, const DeviceType& b) { return a.code() == b.code(); }

bool operator<(const DeviceType& a, const DeviceType& b) { return a.code() < b.code(); }

bool hasOption(const DeviceType& device, const DeviceOption& option) {
  return device.hasOption(option);
}

std::ostream& operator<<(std::ostream& out, const DeviceType& device) {
  device.print(out);
  return out;
}

std::string toString(const DeviceType& device) { return device.toString(); }

std::string getOptionsAsString(const DeviceType& device, const std::string& separator) {
  // The options are spelled for the device's family, so PIM reads "PIMK" on an ORL device.
  return toString(device.options(), device.family(), separator);
}

bool isDefined(const DeviceType& device) { return device.code() != DeviceTypeCode::None; }

namespace {

template <std::size_t N>
bool isOneOf(const DeviceType& device, const std::array<DeviceTypeCode, N>& codes) {
  // A linear search; the lists passed in hold two or three codes.
  return std::find(codes.begin(), codes.end(), device.code()) != codes.end();
}

using Code = DeviceTypeCode;

// Models for which the impedance analyser follows from the model: true for the second
// member, whatever the options.
constexpr std::array<std::pair<DeviceTypeCode, bool>, 15> kIaByModel{{
    {Code::None, false},
    {Code::RASKNE, true},
    {Code::PIMNE, true},
    {Code::VANTOR, false},
    {Code::VANTOR4, false},
    {Code::VANTOR8, false},
    {Code::KELMTE2, false},
    {Code::KELMTE4, false},
    {Code::KELMDI4, false},
    {Code::KELMDI8, false},
    {Code::KELMFO, false},
    {Code::TOVAN, false},
    {Code::KELMPU2, false},
    {Code::KELMPU4, false},
    {Code::MERVANO, false},
}};

}  // namespace

bool isPimne(const DeviceType& device) { return device.code() == Code::PIMNE; }
bool isRaskte(const DeviceType& device) { return device.code() == Code::RASKTE; }
bool isKelmte(const DeviceType& device) {
  return isOneOf(device, std::array{Code::KELMTE2, Code::KELMTE4, Code::KELMFO});
}
bool isKelmdi(const DeviceType& device) {
  return isOneOf(device, std::array{Code::KELMDI4, Code::KELMDI8});
}
bool isKelmfo(const DeviceType& device) { return device.code() == Code::KELMFO; }
bool isKelmpu(const DeviceType& device) {
  return isOneOf(device, std::array{Code::KELMPU2, Code::KELMPU4});
}
bool isKelmka(const DeviceType& device) { return device.code() == Code::KELMKA; }
bool isNurrka(const DeviceType& device) { return device.code() == Code::NURRKA; }

bool isIa(const DeviceType& device) {
  // The table is searched before the option, so a listed model answers from its entry whatever
  // options it has: VANTOR with IA installed still gives false, and RASKNE without it gives true.
  // Unlisted models, RASKTE among them, fall back to the IA option.
  for (const auto& [code, hasIa] : kIaByModel) {
    if (code == device.code()) return hasIa;
  }
  return device.hasOption(DeviceOption::IA);
}

bool hasPim(const DeviceType& device) {
  // On a PIM-family instrument a PIM option does not count; only MD does.
  if (device.family() == DeviceFamily::PIM) return device.hasOption(DeviceOption::MD);
  return device.hasOption(DeviceOption::PIM);
}

}  // namespace vexil
