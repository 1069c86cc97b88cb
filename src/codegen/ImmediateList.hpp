#pragma once
// The immediates of one instruction. Every instruction the code generator
// makes has at most one, and instructions are copied and moved many times
// while a program is built and optimised, so the first lives inside the list
// and only longer lists (read back from text) take heap memory. Reads like a
// std::vector of Immediate.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "codegen/Immediate.hpp"

namespace vexil {

class ImmediateList {
 public:
  using value_type = Immediate;
  using iterator = Immediate*;
  using const_iterator = const Immediate*;

  ImmediateList() = default;
  ImmediateList(const ImmediateList& other) { appendCopies(other); }
  ImmediateList(ImmediateList&& other) noexcept { takeFrom(other); }
  ImmediateList& operator=(const ImmediateList& other) {
    if (this == &other) return *this;
    clear();
    appendCopies(other);
    return *this;
  }
  ImmediateList& operator=(ImmediateList&& other) noexcept {
    if (this == &other) return *this;
    release();
    takeFrom(other);
    return *this;
  }
  ~ImmediateList() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Immediate* begin() { return data(); }
  Immediate* end() { return data() + size_; }
  const Immediate* begin() const { return data(); }
  const Immediate* end() const { return data() + size_; }

  Immediate& operator[](std::size_t index) { return data()[index]; }
  const Immediate& operator[](std::size_t index) const { return data()[index]; }
  const Immediate& at(std::size_t index) const {
    if (index >= size_) throw std::out_of_range("immediate index out of range");
    return data()[index];
  }
  Immediate& front() { return data()[0]; }
  const Immediate& front() const { return data()[0]; }

  void push_back(const Immediate& value) { emplace_back(value); }
  void push_back(Immediate&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  Immediate& emplace_back(Args&&... args) {
    if (size_ == capacity_) grow();
    Immediate* slot = new (data() + size_) Immediate(std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }

  void clear() {
    std::destroy_n(data(), size_);
    size_ = 0;
  }

  bool operator==(const ImmediateList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  static constexpr std::uint32_t kInline = 1;

  bool onHeap() const { return capacity_ > kInline; }
  Immediate* data() { return onHeap() ? storage_.heap : inlineSlots(); }
  const Immediate* data() const { return onHeap() ? storage_.heap : inlineSlots(); }
  Immediate* inlineSlots() {
    return std::launder(reinterpret_cast<Immediate*>(storage_.slots));
  }
  const Immediate* inlineSlots() const {
    return std::launder(reinterpret_cast<const Immediate*>(storage_.slots));
  }

  void appendCopies(const ImmediateList& other) {
    for (const Immediate& value : other) emplace_back(value);
  }

  // Takes the other list's elements, its heap block or its inline slot as
  // they are: an immediate is one word that owns what it points to, so its
  // bytes may move to another place; the other list is left empty and no
  // longer owns them.
  void takeFrom(ImmediateList& other) noexcept {
    static_assert(sizeof(Immediate) == sizeof(std::uint64_t), "an immediate is one word");
    std::memcpy(&storage_, &other.storage_, sizeof storage_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, kInline);
  }

  void grow() {
    const std::uint32_t capacity = capacity_ * 2;
    auto* block = static_cast<Immediate*>(::operator new(capacity * sizeof(Immediate)));
    std::uninitialized_move_n(data(), size_, block);
    std::destroy_n(data(), size_);
    if (onHeap()) ::operator delete(storage_.heap);
    storage_.heap = block;
    capacity_ = capacity;
  }

  void release() {
    clear();
    if (onHeap()) ::operator delete(storage_.heap);
    capacity_ = kInline;
  }

  // The inline slots and the heap block share their room: a list uses one
  // or the other, told apart by its capacity.
  union Storage {
    alignas(Immediate) unsigned char slots[kInline * sizeof(Immediate)];
    Immediate* heap;
  } storage_;
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
};

}  // namespace vexil
