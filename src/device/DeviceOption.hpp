#pragma once
// Installable instrument options, their spellings, and sets of them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "device/DeviceFamily.hpp"

namespace vexil {

enum class DeviceOption : std::uint32_t {
  PIM = 0,  // spelled "PIMK" for the ORL family
  MD = 1,
  FF = 2,
  PLL = 3,
  PID = 4,
  MOD = 5,
  RT = 6,  // spelled "RTK" for the ORL family
  UHS = 7,
  AWG = 8,
  DIG = 9,
  E10G = 10,  // "10G"
  QE = 11,
  F5M = 12,
  RUB = 13,
  BOX = 14,
  IA = 15,
  WEB = 16,
  CNT = 17,
  NOUI = 18,
  ME = 19,
  PC = 20,
  QA = 21,
  SKW = 22,
  W16 = 23,  // "16W"
  QC2CH = 24,
  QC4CH = 25,
  QC6CH = 26,
  RTR = 27,
  PLUS = 28,
  LRT = 29,
};

// The option's spelling for a family (the second spelling of PIM and RT only for exactly
// ORL); "" for a value that is no option.
std::string toString(DeviceOption option, DeviceFamily family);

// Exact, case-sensitive lookup of any of the 32 spellings, whatever the family. Throws
// `Exception` for the empty text and for a text that is no spelling.
DeviceOption toDeviceOption(const std::string& text);

// Trims white space at both ends, then splits at every newline; an empty or blank text
// gives no items, inner items are neither trimmed nor dropped when empty.
std::vector<std::string> splitDeviceOptions(const std::string& text);

class DeviceOptionSet;

// Visits the options of a set in ascending order of their spellings.
class DeviceOptionSetConstIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = DeviceOption;
  using difference_type = std::ptrdiff_t;
  using pointer = const DeviceOption*;
  using reference = const DeviceOption&;

  DeviceOptionSetConstIterator() = default;
  explicit DeviceOptionSetConstIterator(std::map<std::string, DeviceOption>::const_iterator at)
      : at_(at) {}

  reference operator*() const { return at_->second; }
  pointer operator->() const { return &at_->second; }
  DeviceOptionSetConstIterator& operator++() {
    ++at_;
    return *this;
  }
  DeviceOptionSetConstIterator operator++(int) {
    DeviceOptionSetConstIterator before = *this;
    ++at_;
    return before;
  }
  friend bool operator==(const DeviceOptionSetConstIterator& a,
                         const DeviceOptionSetConstIterator& b) {
    return a.at_ == b.at_;
  }

 private:
  std::map<std::string, DeviceOption>::const_iterator at_;
};

// A set of options with the family for which their spellings are chosen. Membership, size
// and equality look at the options alone; iteration follows the spellings.
class DeviceOptionSet {
 public:
  explicit DeviceOptionSet(DeviceFamily family);
  DeviceOptionSet(const std::initializer_list<DeviceOption>& options, DeviceFamily family);

  void insert(DeviceOption option);
  bool contains(DeviceOption option) const { return options_.count(option) != 0; }
  bool empty() const { return options_.empty(); }
  std::size_t size() const { return options_.size(); }
  DeviceFamily family() const { return family_; }

  DeviceOptionSetConstIterator begin() const {
    return DeviceOptionSetConstIterator(spellings_.begin());
  }
  DeviceOptionSetConstIterator end() const {
    return DeviceOptionSetConstIterator(spellings_.end());
  }

  friend bool operator==(const DeviceOptionSet& a, const DeviceOptionSet& b) {
    return a.options_ == b.options_;
  }

 private:
  std::unordered_set<DeviceOption> options_;
  std::map<std::string, DeviceOption> spellings_;
  DeviceFamily family_;
};

// A set of the family holding the option of every text that `toDeviceOption` accepts;
// texts it refuses are dropped silently.
DeviceOptionSet toDeviceOptions(const std::vector<std::string>& texts, DeviceFamily family);

// The options in the set's order, each spelled for `family`, joined by `separator`.
std::string toString(const DeviceOptionSet& options, DeviceFamily family,
                     const std::string& separator);

}  // namespace vexil
