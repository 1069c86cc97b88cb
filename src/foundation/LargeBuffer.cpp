#include "foundation/LargeBuffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vexil {
namespace {

constexpr std::uintptr_t kHugePage = kHugePageBytes;

// Only whole huge pages inside the block can be given; smaller blocks gain nothing.
void adviseHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
  if (data == nullptr || last <= first) return;
  // Advice only: a refusal leaves ordinary pages, which work as well.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

void* mapLargeBlock(std::size_t bytes) {
#if defined(__linux__)
  if (bytes < kHugePageBytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
  }
  // Map a huge page more than asked and cut off what lies outside the
  // aligned block.
  const std::size_t mapped = bytes + kHugePage;
  void* start = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > begin) munmap(start, aligned - begin);
  const std::uintptr_t end = begin + mapped;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  void* block = reinterpret_cast<void*>(aligned);
#else
  void* block = std::aligned_alloc(bytes < kHugePage ? 4096 : kHugePage, bytes);
  if (block == nullptr) throw std::bad_alloc();
#endif
  adviseHugePages(block, bytes);
  return block;
}

void unmapLargeBlock(void* block, std::size_t bytes) {
#if defined(__linux__)
  munmap(block, bytes);
#else
  (void)bytes;
  std::free(block);
#endif
}

void releaseUnusedRoom(void* block, std::size_t usedBytes, std::size_t blockBytes) {
#if defined(__linux__)
  const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + usedBytes + pageSize - 1) / pageSize * pageSize;
  const std::uintptr_t last = (start + blockBytes) / pageSize * pageSize;
  if (last <= first) return;
  // Nothing past the used part is read.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
  (void)block;
  (void)usedBytes;
  (void)blockBytes;
#endif
}

}  // namespace vexil
