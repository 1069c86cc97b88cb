#pragma once
// Sample buffers for generated waveforms, written once, front to back, right
// after they are allocated. They come from the C allocator and get no advice:
// its memory is shared with the rest of the process.

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "foundation/ParallelSlices.hpp"

namespace vexil::wavegen {

// `count` copies of `value`.
template <typename T>
std::vector<T> largeBuffer(std::size_t count, T value = T{}) {
  return std::vector<T>(count, value);
}

// The elements valueAt(0), valueAt(1), ... as a range a buffer is built from.
template <typename ValueAt>
class ComputedElements {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = decltype(std::declval<const ValueAt&>()(std::size_t{0}));
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = value_type;

  ComputedElements() = default;
  ComputedElements(const ValueAt* valueAt, std::size_t index) : valueAt_(valueAt), index_(index) {}

  value_type operator*() const { return (*valueAt_)(index_); }
  ComputedElements& operator++() {
    ++index_;
    return *this;
  }
  ComputedElements operator++(int) {
    ComputedElements before = *this;
    ++index_;
    return before;
  }
  bool operator==(const ComputedElements& other) const { return index_ == other.index_; }
  bool operator!=(const ComputedElements& other) const { return index_ != other.index_; }

 private:
  const ValueAt* valueAt_ = nullptr;
  std::size_t index_ = 0;
};

// `count` elements, element i being valueAt(i), each written once: in parallel
// slices where the machine has CPUs to spare for them (the buffer is zeroed
// first), else while the buffer is built, with nothing written before.
template <typename ValueAt>
auto computedBuffer(std::size_t count, std::size_t minSlice, const ValueAt& valueAt) {
  using T = typename ComputedElements<ValueAt>::value_type;
  std::vector<T> buffer;
  buffer.reserve(count);
  if (parallel::slicesFor(count, minSlice) < 2) {
    buffer.insert(buffer.end(), ComputedElements<ValueAt>(&valueAt, 0),
                  ComputedElements<ValueAt>(&valueAt, count));
    return buffer;
  }
  buffer.resize(count);
  T* out = buffer.data();
  parallel::forSlices(count, minSlice, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) out[i] = valueAt(i);
  });
  return buffer;
}

}  // namespace vexil::wavegen
