#pragma once
// The waveform name of every device of a play/load tree node. Most nodes of a
// long program (variable writes, branches, loops) never name a wave, so the
// names take memory only once one is set; until then every device reads
// none. Reads like a std::vector of optional names.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vexil {

class WaveNames {
 public:
  using Name = std::optional<std::string>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Name;
    using difference_type = std::ptrdiff_t;
    using pointer = const Name*;
    using reference = const Name&;

    const_iterator() = default;
    const_iterator(const WaveNames* names, std::size_t index) : names_(names), index_(index) {}
    const Name& operator*() const { return (*names_)[index_]; }
    const Name* operator->() const { return &(*names_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const WaveNames* names_ = nullptr;
    std::size_t index_ = 0;
  };

  WaveNames() = default;
  // `count` devices, none with a name.
  explicit WaveNames(std::size_t count) : count_(count) {}
  WaveNames(std::vector<Name> names)  // NOLINT: reads like the vector it replaces
      : count_(names.size()) {
    const bool anyName = std::any_of(names.begin(), names.end(),
                                     [](const Name& name) { return name.has_value(); });
    if (anyName) names_ = std::make_unique<std::vector<Name>>(std::move(names));
  }
  WaveNames(std::initializer_list<Name> names) : WaveNames(std::vector<Name>(names)) {}
  WaveNames(const WaveNames& other) : count_(other.count_) {
    if (other.names_) names_ = std::make_unique<std::vector<Name>>(*other.names_);
  }
  WaveNames(WaveNames&& other) noexcept = default;
  WaveNames& operator=(const WaveNames& other) {
    if (this != &other) *this = WaveNames(other);
    return *this;
  }
  WaveNames& operator=(WaveNames&& other) noexcept = default;
  ~WaveNames() = default;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

  const Name& operator[](std::size_t device) const {
    static const Name kNone;
    return names_ ? (*names_)[device] : kNone;
  }
  // Reading never makes room for the names; setting one does.
  void set(std::size_t device, Name name) { stored()[device] = std::move(name); }
  const Name& at(std::size_t device) const {
    if (device >= count_) throw std::out_of_range("device index out of range");
    return (*this)[device];
  }

  void resize(std::size_t count) {
    if (names_) names_->resize(count);
    count_ = count;
  }
  void clear() {
    names_.reset();
    count_ = 0;
  }
  void push_back(Name name) {
    stored().push_back(std::move(name));
    ++count_;
  }

  friend bool operator==(const WaveNames& a, const WaveNames& b) {
    if (a.count_ != b.count_) return false;
    for (std::size_t device = 0; device < a.count_; ++device) {
      if (a[device] != b[device]) return false;
    }
    return true;
  }
  friend bool operator==(const WaveNames& a, const std::vector<Name>& b) {
    return a == WaveNames(b);
  }

 private:
  std::vector<Name>& stored() {
    if (!names_) names_ = std::make_unique<std::vector<Name>>(count_);
    return *names_;
  }

  std::size_t count_ = 0;
  std::unique_ptr<std::vector<Name>> names_;
};

}  // namespace vexil
