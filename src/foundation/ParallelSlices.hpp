#pragma once
// Work over a long range of independent elements (the samples of a large
// waveform, the words of its encoding) split into slices that run at the same
// time on the CPUs the process may use.
//
// The slices run on one pool of worker threads per process, made when a range
// first needs them and kept for the life of the process; the calling thread
// takes slices as well, so a call never waits for a worker that is busy with
// another compilation's range. Any number of threads may call at once.
//
// Slicing never changes a result as long as the body computes each element
// from its index alone: body(first, last) must handle [first, last) and write
// nothing outside it. The body must not throw.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vexil::parallel {

namespace detail {
using SliceFunction = void (*)(void* body, std::size_t first, std::size_t last);
void runSlices(std::size_t count, std::size_t minSlice, SliceFunction function, void* body);
}  // namespace detail

// How many slices forSlices would run for the range now: 1 where it would run the
// whole range on the caller (a short range, one usable CPU, or no idle one).
std::size_t slicesFor(std::size_t count, std::size_t minSlice);

// Calls body(first, last) over consecutive slices covering [0, count), each at
// least `minSlice` long but the last; a range shorter than two slices runs
// directly on the caller.
template <typename Body>
void forSlices(std::size_t count, std::size_t minSlice, Body&& body) {
  if (count < 2 * minSlice) {
    if (count != 0) body(std::size_t{0}, count);
    return;
  }
  using Callable = std::remove_reference_t<Body>;
  detail::runSlices(
      count, minSlice,
      [](void* callable, std::size_t first, std::size_t last) {
        (*static_cast<Callable*>(callable))(first, last);
      },
      const_cast<void*>(static_cast<const void*>(std::addressof(body))));
}

// Slice lengths for kernels by their cost per element: a nanosecond or two
// (plain arithmetic, encoding) or about ten (a sine or an exponential per
// element). A slice is a hundred microseconds of work or more, so that waking
// a worker, and a wait for one that had to wait for a CPU, stay small beside
// it; a costly kernel splits from 32,768 elements on, so that pulses of 65,536
// samples, the common long pulse, are made on several CPUs.
inline constexpr std::size_t kCheapSlice = 1 << 18;
inline constexpr std::size_t kCostlySlice = 1 << 14;

}  // namespace vexil::parallel
