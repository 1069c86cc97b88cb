#pragma once
// The append-only list that holds a scope's declared names. An entry never
// moves once added, so pointers handed out stay valid while the list lives.
// Unlike a deque, an empty list allocates nothing: most scopes (a condition's,
// a branch's) declare no name at all, and a program makes one per branch.
//
// Entries live in blocks of 4, 8, 16, ... elements, so an index finds its
// block with one bit scan and a list of n entries makes about log2(n) blocks.

#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

template <typename T>
class EntryList {
 public:
  template <bool Const>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using List = std::conditional_t<Const, const EntryList, EntryList>;
    using reference = std::conditional_t<Const, const T&, T&>;
    using pointer = std::conditional_t<Const, const T*, T*>;

    Iterator() = default;
    Iterator(List* list, std::size_t index) : list_(list), index_(index) {}

    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    List* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  EntryList() = default;
  ~EntryList() { clear(); }
  EntryList(const EntryList&) = delete;
  EntryList& operator=(const EntryList&) = delete;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](std::size_t index) { return *slot(index); }
  const T& operator[](std::size_t index) const { return *const_cast<EntryList*>(this)->slot(index); }
  T& front() { return (*this)[0]; }
  const T& front() const { return (*this)[0]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (blockOf(size_) == blocks_.size()) addBlock();
    T* entry = ::new (static_cast<void*>(slot(size_))) T(std::forward<Args>(args)...);
    ++size_;
    return *entry;
  }
  void push_back(const T& entry) { emplace_back(entry); }
  void push_back(T&& entry) { emplace_back(std::move(entry)); }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  static constexpr std::size_t kFirstBlock = 4;

  void clear() {
    for (std::size_t i = size_; i > 0; --i) std::destroy_at(slot(i - 1));
    size_ = 0;
    for (std::size_t block = 0; block < blocks_.size(); ++block) {
      OwnedBlockAllocator<T>().deallocate(blocks_[block], kFirstBlock << block);
    }
    blocks_.clear();
  }

  // Block b holds the indexes from kFirstBlock * (2^b - 1) on, kFirstBlock * 2^b of them.
  static std::size_t blockOf(std::size_t index) {
    return static_cast<std::size_t>(std::bit_width(index / kFirstBlock + 1)) - 1;
  }
  static std::size_t blockStart(std::size_t block) {
    return kFirstBlock * ((std::size_t{1} << block) - 1);
  }

  T* slot(std::size_t index) {
    const std::size_t block = blockOf(index);
    return blocks_[block] + (index - blockStart(block));
  }

  void addBlock() {
    const std::size_t count = kFirstBlock << blocks_.size();
    blocks_.reserve(blocks_.size() + 1);
    blocks_.push_back(OwnedBlockAllocator<T>().allocate(count));
  }

  std::vector<T*> blocks_;
  std::size_t size_ = 0;
};

}  // namespace vexil
