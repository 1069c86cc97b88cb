#pragma once
// Allocators over the compilation's own memory (foundation/CompilationMemory.hpp):
// for the lists, tables and sample buffers a compilation fills, which from
// the C allocator would be handed back to the system between calls and
// faulted in again on every one.

#include <bit>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/CompilationMemory.hpp"

namespace vexil {

// Blocks up to kLargestArenaBlockBytes come from the running compilation's
// arena (from the C allocator outside a compilation); larger ones are
// mappings of their own, kept by the thread for its next compilation.
template <typename T>
class OwnedBlockAllocator {
 public:
  using value_type = T;

  OwnedBlockAllocator() noexcept = default;
  template <typename U>
  OwnedBlockAllocator(const OwnedBlockAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes <= kLargestArenaBlockBytes) return static_cast<T*>(takeSmallBlock(bytes));
    return static_cast<T*>(takeLargeBlock(mappedBytes(bytes)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes <= kLargestArenaBlockBytes) {
      giveSmallBlock(block);
      return;
    }
    giveLargeBlock(block, mappedBytes(bytes));
  }

  template <typename U>
  friend bool operator==(const OwnedBlockAllocator&, const OwnedBlockAllocator<U>&) noexcept {
    return true;
  }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "small blocks are aligned as plain new");
  // Whole powers of two: a list of about the same length in the next
  // compilation then finds the block this one let go of, and so does a list
  // that grows by doubling later in the same one. The room past what the
  // list uses is never touched and costs no memory.
  static std::size_t mappedBytes(std::size_t bytes) { return std::bit_ceil(bytes); }
};

// OwnedBlockAllocator for buffers whose elements are written right after the
// buffer grows (waveform samples): an element made without a value is left
// as the memory holds it instead of being zeroed first, which for a buffer
// of megabytes is a whole pass over memory that is written again at once.
// Growing with a value (resize(n, v), a count and a value) still fills.
template <typename T>
class OwnedBufferAllocator : public OwnedBlockAllocator<T> {
 public:
  OwnedBufferAllocator() noexcept = default;
  template <typename U>
  OwnedBufferAllocator(const OwnedBufferAllocator<U>&) noexcept {}  // NOLINT: rebinding

  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// A list that can grow to a long program's size.
template <typename T>
using OwnedVector = std::vector<T, OwnedBlockAllocator<T>>;
// Text that can grow to a long program's size (its assembler text, the bytes
// of its image).
using OwnedString = std::basic_string<char, std::char_traits<char>, OwnedBlockAllocator<char>>;
// A buffer of plain values, written right after it grows: `OwnedBuffer<T>(n)`
// and `resize(n)` leave the new elements unset.
template <typename T>
using OwnedBuffer = std::vector<T, OwnedBufferAllocator<T>>;

}  // namespace vexil
