#pragma once
// An allocator whose largest blocks are mappings of their own, aligned to
// huge pages and advised for them. For lists that grow to tens of megabytes
// and are written soon after they are allocated (a long program's
// instructions): the C allocator maps such blocks on its own as well, but at
// any page, and the parts before the first and after the last whole huge page
// then fault in one small page at a time, hundreds of faults where a huge
// page takes one.

#include <cstddef>
#include <limits>
#include <new>

#include "foundation/HeapAdvice.hpp"
#include "foundation/LargeBuffer.hpp"

namespace vexil {

template <typename T>
class HugePageAllocator {
 public:
  using value_type = T;
  // Blocks from this size on are mappings of their own, as the C allocator
  // would make them.
  static constexpr std::size_t kMappedFromBytes = kOwnMappingBytes;

  HugePageAllocator() noexcept = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFromBytes) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(mapLargeBlock(mappedBytes(bytes)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFromBytes) {
      ::operator delete(block);
      return;
    }
    unmapLargeBlock(block, mappedBytes(bytes));
  }

  template <typename U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) noexcept {
    return true;
  }

 private:
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "small blocks come from plain new");
  static std::size_t mappedBytes(std::size_t bytes) {
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  }
};

}  // namespace vexil
