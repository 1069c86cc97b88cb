#pragma once
// Sample buffers for generated waveforms. A waveform's buffers are written once,
// front to back, right after they are allocated, so they are large buffers in
// the sense of foundation/LargeBuffer.hpp.

#include <cstddef>
#include <vector>

#include "foundation/LargeBuffer.hpp"

namespace vexil::wavegen {

// `count` copies of `value`.
template <typename T>
std::vector<T> largeBuffer(std::size_t count, T value = T{}) {
  std::vector<T> buffer;
  reserveLarge(buffer, count);
  buffer.resize(count, value);
  return buffer;
}

}  // namespace vexil::wavegen
