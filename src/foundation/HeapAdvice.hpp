#pragma once
// A compilation of a long program makes millions of small allocations, and
// the pages they land on are fresh: on a virtual machine touching a fresh
// small page costs more than the work done in it. Asking the system for huge
// pages on the heap the calling thread allocates from cuts that cost many
// times over, and keeping the heap's free top across compilations spares the
// next one faulting the same memory in again.
//
// Both are advice to the system and the C allocator, never needed for a
// correct result: where they are not offered nothing changes.

#include <cstddef>

namespace vexil {

// The size from which the C allocator gives a block a mapping of its own,
// as the first compilation sets it (see the .cpp); smaller blocks come from
// the heap, which keeps their memory across compilations.
inline constexpr std::size_t kOwnMappingBytes = std::size_t{32} << 20;

// Lives as long as a compilation that will allocate about `expectedBytes`.
// Sets the allocator's thresholds the first time (see the .cpp), finds the
// heap the calling thread allocates from, grows it ahead where that spares
// faults, and advises huge pages for the part the coming allocations take
// from. What it holds to that end goes back when it dies.
class CompilationHeap {
 public:
  explicit CompilationHeap(std::size_t expectedBytes);
  ~CompilationHeap();
  CompilationHeap(const CompilationHeap&) = delete;
  CompilationHeap& operator=(const CompilationHeap&) = delete;

 private:
  void* filler_ = nullptr;
  bool wasAdvising_;
};

// Advises huge pages for what the thread's heap has grown by since the last
// call, while a large compilation runs on the thread. Cheap enough to call
// on every statement evaluated: it only calls the system when the heap has
// grown.
void adviseHeapGrowth();

}  // namespace vexil
