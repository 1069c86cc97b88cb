#pragma once
// The values of one evaluation result. Nearly every result holds one value
// or none, and a long program evaluates millions of nodes, so a single value
// lives inside the result and only longer lists (of arguments, of a
// statement list) take heap memory. Reads like a std::vector of
// EvalResultValue.

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "frontend/EvalResultValue.hpp"

namespace vexil {

class EvalValues {
 public:
  using value_type = EvalResultValue;
  using iterator = EvalResultValue*;
  using const_iterator = const EvalResultValue*;

  EvalValues() = default;
  EvalValues(std::initializer_list<EvalResultValue> values) { *this = values; }
  EvalValues& operator=(std::initializer_list<EvalResultValue> values) {
    clear();
    insert(end(), values.begin(), values.end());
    return *this;
  }

  std::size_t size() const { return many_.empty() ? (one_ ? 1 : 0) : many_.size(); }
  bool empty() const { return size() == 0; }

  iterator begin() { return many_.empty() ? (one_ ? &*one_ : nullptr) : many_.data(); }
  iterator end() { return begin() + size(); }
  const_iterator begin() const { return many_.empty() ? (one_ ? &*one_ : nullptr) : many_.data(); }
  const_iterator end() const { return begin() + size(); }

  EvalResultValue& operator[](std::size_t index) { return begin()[index]; }
  const EvalResultValue& operator[](std::size_t index) const { return begin()[index]; }
  const EvalResultValue& at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("value index out of range");
    return begin()[index];
  }
  EvalResultValue& front() { return *begin(); }
  const EvalResultValue& front() const { return *begin(); }
  EvalResultValue& back() { return end()[-1]; }
  const EvalResultValue& back() const { return end()[-1]; }

  // Room without taking more memory: one value inside, more in the heap block.
  std::size_t capacity() const { return many_.capacity() > 0 ? many_.capacity() : 1; }
  void swap(EvalValues& other) noexcept {
    one_.swap(other.one_);
    many_.swap(other.many_);
  }

  void clear() {
    one_.reset();
    many_.clear();
  }
  // The list becomes `count` copies of `value`.
  void assign(std::size_t count, EvalResultValue value) {
    clear();
    if (count == 1) {
      one_.emplace(std::move(value));
    } else {
      many_.assign(count, value);
    }
  }
  void push_back(EvalResultValue value) { emplace_back(std::move(value)); }
  template <typename... Args>
  EvalResultValue& emplace_back(Args&&... args) {
    if (empty()) return one_.emplace(std::forward<Args>(args)...);
    // Made before the first value moves: the arguments may refer to it.
    EvalResultValue made(std::forward<Args>(args)...);
    spill();
    return many_.emplace_back(std::move(made));
  }
  // Appends [first, last). Only appending at the end is supported: an insert
  // elsewhere is refused rather than silently appended.
  template <typename Iterator>
  void insert(const_iterator at, Iterator first, Iterator last) {
    if (at != end()) throw std::logic_error("evaluation values can only be appended at the end");
    for (; first != last; ++first) emplace_back(*first);
  }

 private:
  // A second value moves the first out of its place inside the list.
  void spill() {
    if (!one_) return;
    many_.reserve(4);
    many_.push_back(std::move(*one_));
    one_.reset();
  }

  // The list is `one_` (none or one value) while `many_` is empty, else `many_`.
  std::optional<EvalResultValue> one_;
  std::vector<EvalResultValue> many_;
};

}  // namespace vexil
