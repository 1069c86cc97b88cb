#pragma once
// An allocator whose large blocks are mappings of the library's own, aligned
// to huge pages and advised for them, kept by the thread for its next
// compilation up to a bound (foundation/LargeBlockCache.hpp). For lists that
// grow to megabytes and are written soon after they are allocated (a long
// program's instructions): from the C allocator such a block would fault in
// one small page at a time, on every compilation again once it was handed
// back to the system.

#include <bit>
#include <cstddef>
#include <limits>
#include <new>

#include "foundation/LargeBlockCache.hpp"
#include "foundation/LargeBuffer.hpp"

namespace vexil {

template <typename T>
class HugePageAllocator {
 public:
  using value_type = T;
  // Blocks from this size on are mappings of their own.
  static constexpr std::size_t kMappedFromBytes = kHugePageBytes;

  HugePageAllocator() noexcept = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFromBytes) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(takeLargeBlock(mappedBytes(bytes)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFromBytes) {
      ::operator delete(block);
      return;
    }
    giveLargeBlock(block, mappedBytes(bytes));
  }

  template <typename U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) noexcept {
    return true;
  }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "small blocks come from plain new");
  // Whole powers of two: a list of about the same length in the next
  // compilation then finds the block this one let go of. The room past what
  // the list uses is never touched and costs no memory.
  static std::size_t mappedBytes(std::size_t bytes) { return std::bit_ceil(bytes); }
};

}  // namespace vexil
