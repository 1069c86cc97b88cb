#pragma once
// Sample buffers for generated waveforms: the compilation's own memory
// (foundation/OwnedBlockAllocator.hpp), each element written once, right
// after the buffer is made.

#include <cstddef>
#include <utility>

#include "foundation/OwnedBlockAllocator.hpp"
#include "foundation/ParallelSlices.hpp"

namespace vexil::wavegen {

// `count` copies of `value`.
template <typename T>
OwnedBuffer<T> filledBuffer(std::size_t count, T value) {
  return OwnedBuffer<T>(count, value);
}

// `count` elements, element i being valueAt(i), each written once and
// nothing written before: in parallel slices where the machine has CPUs to
// spare for them, else in one run on the caller.
template <typename ValueAt>
auto computedBuffer(std::size_t count, std::size_t minSlice, const ValueAt& valueAt) {
  using T = decltype(valueAt(std::size_t{0}));
  OwnedBuffer<T> buffer(count);
  T* const out = buffer.data();
  parallel::forSlices(count, minSlice, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) out[i] = valueAt(i);
  });
  return buffer;
}

}  // namespace vexil::wavegen
