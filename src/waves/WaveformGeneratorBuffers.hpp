#pragma once
// Sample buffers for generated waveforms. A waveform's buffers are written once,
// front to back, right after they are allocated; for large ones the cost is then
// mostly the first touch of every memory page. Asking the system for huge pages
// on such buffers cuts that cost by a large factor where the system offers them.

#include <cstddef>
#include <vector>

namespace vexil::wavegen {

// Advises the system that [data, data + bytes) will be written in full soon.
void adviseLargeBuffer(const void* data, std::size_t bytes);

// Room for `count` elements, with the advice given for the whole room.
template <typename T>
void reserveLarge(std::vector<T>& buffer, std::size_t count) {
  buffer.reserve(count);
  adviseLargeBuffer(buffer.data(), buffer.capacity() * sizeof(T));
}

// `count` copies of `value`.
template <typename T>
std::vector<T> largeBuffer(std::size_t count, T value = T{}) {
  std::vector<T> buffer;
  reserveLarge(buffer, count);
  buffer.resize(count, value);
  return buffer;
}

}  // namespace vexil::wavegen
