#pragma once
// The immediates of one instruction. Every instruction the code generator
// makes has at most one, a long program has hundreds of thousands of
// instructions, and each has two lists, so a list is a single word: empty
// when clear, else the word of its only immediate, or, for longer lists
// (read back from text), a pointer to a heap block marked with the bit that
// no immediate's word has set. Reads like a std::vector of Immediate.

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

  std::size_t size() const {
    if (onHeap()) return block()->size;
    return word() == 0 ? 0 : 1;
  }
  bool empty() const { return size() == 0; }

  Immediate* begin() { return data(); }
  Immediate* end() { return data() + size(); }
  const Immediate* begin() const { return data(); }
  const Immediate* end() const { return data() + size(); }

  Immediate& operator[](std::size_t index) { return data()[index]; }
  const Immediate& operator[](std::size_t index) const { return data()[index]; }
  const Immediate& at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("immediate index out of range");
    return data()[index];
  }
  Immediate& front() { return data()[0]; }
  const Immediate& front() const { return data()[0]; }

  void push_back(const Immediate& value) { emplace_back(value); }
  void push_back(Immediate&& value) { emplace_back(std::move(value)); }
  template <class... Args>
  Immediate& emplace_back(Args&&... args) {
    if (!onHeap()) {
      if (word() == 0) return *new (slot_) Immediate(std::forward<Args>(args)...);
      moveToHeap();
    }
    Block* heap = block();
    if (heap->size == heap->capacity) heap = grow(heap);
    Immediate* item = new (heap->items() + heap->size) Immediate(std::forward<Args>(args)...);
    ++heap->size;
    return *item;
  }

  void clear() {
    if (onHeap()) {
      Block* heap = block();
      std::destroy_n(heap->items(), heap->size);
      heap->size = 0;
      return;
    }
    if (word() != 0) std::destroy_at(inlineItem());
    setWord(0);
  }

  bool operator==(const ImmediateList& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  static_assert(sizeof(Immediate) == sizeof(std::uint64_t), "an immediate is one word");
  static constexpr std::uint64_t kBlockMark = Immediate::kFreeWordBit;
  static constexpr std::uint32_t kFirstHeapCapacity = 4;

  // Heap storage: the counts, then the immediates.
  struct alignas(Immediate) Block {
    std::uint32_t size;
    std::uint32_t capacity;
    Immediate* items() { return std::launder(reinterpret_cast<Immediate*>(this + 1)); }
  };

  std::uint64_t word() const {
    std::uint64_t value = 0;
    std::memcpy(&value, slot_, sizeof value);
    return value;
  }
  void setWord(std::uint64_t value) { std::memcpy(slot_, &value, sizeof value); }
  bool onHeap() const { return (word() & kBlockMark) != 0; }
  Block* block() const { return reinterpret_cast<Block*>(word() & ~kBlockMark); }
  Immediate* inlineItem() { return std::launder(reinterpret_cast<Immediate*>(slot_)); }
  const Immediate* inlineItem() const {
    return std::launder(reinterpret_cast<const Immediate*>(slot_));
  }
  Immediate* data() { return onHeap() ? block()->items() : inlineItem(); }
  const Immediate* data() const { return onHeap() ? block()->items() : inlineItem(); }

  static Block* newBlock(std::uint32_t capacity) {
    void* memory = ::operator new(sizeof(Block) + capacity * sizeof(Immediate));
    return new (memory) Block{0, capacity};
  }
  void setBlock(Block* heap) {
    const auto address = reinterpret_cast<std::uintptr_t>(heap);
    setWord(static_cast<std::uint64_t>(address) | kBlockMark);
  }

  // An immediate is a single word that refers to nothing but what it owns,
  // so moving one is copying its word.
  void moveToHeap() {
    Block* heap = newBlock(kFirstHeapCapacity);
    std::memcpy(static_cast<void*>(heap->items()), slot_, sizeof slot_);
    heap->size = 1;
    setBlock(heap);
  }
  Block* grow(Block* heap) {
    Block* larger = newBlock(heap->capacity * 2);
    std::memcpy(static_cast<void*>(larger->items()), static_cast<void*>(heap->items()),
                heap->size * sizeof(Immediate));
    larger->size = heap->size;
    ::operator delete(heap);
    setBlock(larger);
    return larger;
  }

  void appendCopies(const ImmediateList& other) {
    for (const Immediate& value : other) emplace_back(value);
  }

  void takeFrom(ImmediateList& other) noexcept {
    std::memcpy(slot_, other.slot_, sizeof slot_);
    other.setWord(0);
  }

  void release() {
    clear();
    if (onHeap()) ::operator delete(block());
    setWord(0);
  }

  alignas(Immediate) unsigned char slot_[sizeof(Immediate)] = {};
};

}  // namespace vexil
