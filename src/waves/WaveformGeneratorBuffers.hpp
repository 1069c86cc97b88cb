#pragma once
// Sample buffers for generated waveforms: the compilation's own memory
// (foundation/OwnedBlockAllocator.hpp), each element written once, right
// after the buffer is made.

#include <cstddef>
#include <utility>

#include "foundation/OwnedBlockAllocator.hpp"
#include "foundation/ParallelSlices.hpp"

namespace vexil::wavegen {

// Elements [first, last) of `out`, element i being valueAt(i), each written
// once: in parallel slices where the machine has CPUs to spare for them,
// else in one run on the caller.
template <typename T, typename ValueAt>
void computeInto(T* out, std::size_t first, std::size_t last, std::size_t minSlice,
                 const ValueAt& valueAt) {
  if (last <= first) return;
  parallel::forSlices(last - first, minSlice, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = first + from; i < first + to; ++i) out[i] = valueAt(i);
  });
}

// `count` elements, element i being valueAt(i), nothing written before.
template <typename ValueAt>
auto computedBuffer(std::size_t count, std::size_t minSlice, const ValueAt& valueAt) {
  OwnedBuffer<decltype(valueAt(std::size_t{0}))> buffer(count);
  computeInto(buffer.data(), 0, count, minSlice, valueAt);
  return buffer;
}

}  // namespace vexil::wavegen
