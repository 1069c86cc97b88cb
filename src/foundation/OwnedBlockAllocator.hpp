#pragma once
// An allocator whose large blocks are mappings of the library's own, kept by
// the thread for its next compilation up to a bound
// (foundation/LargeBlockCache.hpp); smaller blocks come from the running
// compilation's arena (foundation/CompilationArena.hpp), or from the C
// allocator outside a compilation.
// For the lists and tables a compilation fills with a long program (its
// instructions, the optimiser's indexes, the image's bytes): from the C
// allocator, whose thresholds the library leaves as the host set them, such
// blocks are handed back to the system between calls and fault in again one
// small page at a time on every compilation.

#include <bit>
#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "foundation/CompilationArena.hpp"
#include "foundation/LargeBlockCache.hpp"

namespace vexil {

template <typename T>
class OwnedBlockAllocator {
 public:
  using value_type = T;
  // Blocks past what the arena serves are mappings of their own, whole huge
  // pages once rounded up. Below that the running compilation's arena serves
  // them from its huge pages too: a first call faulted in a medium list of a
  // mapping of its own a small page at a time, which cost more than the work
  // done in it.
  static constexpr std::size_t kMappedFromBytes = kLargestArenaBlockBytes + 1;

  OwnedBlockAllocator() noexcept = default;
  template <typename U>
  OwnedBlockAllocator(const OwnedBlockAllocator<U>&) noexcept {}  // NOLINT: rebinding

  T* allocate(std::size_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFromBytes) return static_cast<T*>(takeSmallBlock(bytes));
    return static_cast<T*>(takeLargeBlock(mappedBytes(bytes)));
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedFromBytes) {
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

// A list that can grow to a long program's size.
template <typename T>
using OwnedVector = std::vector<T, OwnedBlockAllocator<T>>;
// Text that can grow to a long program's size (its assembler text, the bytes
// of its image).
using OwnedString = std::basic_string<char, std::char_traits<char>, OwnedBlockAllocator<char>>;

}  // namespace vexil
