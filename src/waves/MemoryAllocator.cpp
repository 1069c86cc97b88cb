#include "waves/MemoryAllocator.hpp"

#include <algorithm>

#include "waves/WaveUtil.hpp"
#include "waves/WavetableException.hpp"

namespace vexil {

namespace {

using util::wave::roundUp;

MemoryBlock blockAt(uint64_t start, uint32_t size, bool preloaded) {
  return {static_cast<uint32_t>(start), static_cast<uint32_t>(start + size), true, preloaded};
}

}  // namespace

MemoryAllocator::MemoryAllocator(const DeviceConstants& deviceConstants, uint32_t regionStart,
                                 uint32_t regionEnd, uint32_t preloadLines)
    : regionStart_(regionStart),
      regionEnd_(regionEnd),
      cacheSize_(deviceConstants.cacheSize),
      lineSize_(deviceConstants.cacheLineSize),
      preloadLines_(preloadLines),
      fifoLines_(deviceConstants.maxLoadLinesFifo),
      waveformAlignment_(deviceConstants.waveformAlignment) {
  if (lineSize_ == 0 || cacheSize_ < lineSize_ || cacheSize_ % lineSize_ != 0) {
    throw WavetableException(
        "Waveform allocation error: the wave cache is not made of whole cache lines");
  }
  cacheLines_.assign(cacheSize_ / lineSize_, unusedCacheLine);
  freeLines_ = static_cast<uint32_t>(cacheLines_.size());
}

uint32_t MemoryAllocator::cacheLineOf(uint64_t address) const {
  return static_cast<uint32_t>((address % cacheSize_) / lineSize_);
}

MemoryBlock MemoryAllocator::allocateCLAligned(uint32_t size) {
  if (size < lineSize_) {
    const MemoryBlock shared = allocateFirstSuitableFreeBlock(
        [&](uint32_t gapStart, uint32_t gapEnd) { return sharedLineRule(size, gapStart, gapEnd); });
    if (shared.valid) return shared;
  }
  return allocateFirstSuitableFreeBlock(
      [&](uint32_t gapStart, uint32_t gapEnd) { return freeLinesRule(size, gapStart, gapEnd); });
}

MemoryBlock MemoryAllocator::allocateReloadingCL(uint32_t size, std::set<uint32_t> fixedLines) {
  return allocateFirstSuitableFreeBlock([&](uint32_t gapStart, uint32_t gapEnd) {
    return reloadingRule(size, fixedLines, gapStart, gapEnd);
  });
}

MemoryBlock MemoryAllocator::allocateFirstSuitableFreeBlock(const Rule& rule) {
  if (blocks_.empty()) {
    const MemoryBlock block = rule(regionStart_, regionEnd_);
    if (block.valid) recordBlock(block, regionStart_, regionEnd_, false);
    return block;
  }
  // Gaps of no bytes yield nothing under any rule, so only the others are kept and asked.
  for (const auto& [gapStart, gapEnd] : gaps_) {
    const MemoryBlock block = rule(gapStart, gapEnd);
    if (!block.valid) continue;
    recordBlock(block, gapStart, gapEnd, true);
    return block;
  }
  return {};
}

void MemoryAllocator::recordBlock(const MemoryBlock& block, uint32_t gapStart, uint32_t gapEnd,
                                  bool behindABlock) {
  // The gap splits into the room in front of the block (a gap only when a block precedes
  // it: the room in front of the first block is none) and the room behind it.
  gaps_.erase(gapStart);
  if (behindABlock && gapStart < block.start) gaps_.emplace(gapStart, block.start);
  if (block.end < gapEnd) gaps_.emplace(block.end, gapEnd);
  const auto place = std::upper_bound(
      blocks_.begin(), blocks_.end(), block.start,
      [](uint32_t start, const MemoryBlock& other) { return start < other.start; });
  blocks_.insert(place, block);
}

bool MemoryAllocator::reserveCacheLines(uint32_t address, uint32_t size) {
  const uint64_t preloadBytes = std::min<uint64_t>(uint64_t{preloadLines_} * lineSize_, size);
  // Nothing to hold in the cache: nothing reserved, so nothing preloaded.
  if (preloadBytes == 0) return false;
  const uint64_t cacheOffset = address % cacheSize_;
  if (cacheOffset + preloadBytes > cacheSize_) return false;
  const auto first = cacheLines_.begin() + static_cast<std::ptrdiff_t>(cacheOffset / lineSize_);
  const auto last = cacheLines_.begin() +
                    static_cast<std::ptrdiff_t>((cacheOffset + preloadBytes - 1) / lineSize_);
  if (std::any_of(first, last + 1, [](uint32_t entry) { return entry != unusedCacheLine; })) {
    return false;
  }
  uint32_t memoryLine = address / lineSize_ * lineSize_;
  for (auto entry = first; entry <= last; ++entry, memoryLine += lineSize_) *entry = memoryLine;
  const auto reserved = static_cast<uint32_t>(last - first + 1);
  freeLines_ -= std::min(reserved, freeLines_);
  return true;
}

MemoryBlock MemoryAllocator::sharedLineRule(uint32_t size, uint32_t gapStart,
                                            uint32_t gapEnd) const {
  const uint64_t alignment = std::max<uint32_t>(waveformAlignment_, 1);
  const uint64_t candidate = roundUp(gapStart, alignment);
  if (candidate >= gapEnd || gapEnd - candidate < size) return {};
  // The memory line must already own its cache line: the block rides along with it.
  const uint64_t memoryLine = candidate / lineSize_ * lineSize_;
  if (cacheLines_[cacheLineOf(candidate)] != memoryLine) return {};
  const uint64_t nextLine = memoryLine + lineSize_;
  if (nextLine < gapEnd && nextLine - candidate < size) return {};
  return blockAt(candidate, size, false);
}

MemoryBlock MemoryAllocator::freeLinesRule(uint32_t size, uint32_t gapStart, uint32_t gapEnd) {
  const uint64_t fifoLines = fifoLines_;
  const uint64_t step = size > lineSize_ && fifoLines > 0 ? lineSize_ * fifoLines : lineSize_;
  uint64_t candidate = roundUp(gapStart, step);
  if (candidate >= gapEnd) return {};
  // Whether a candidate gets its cache lines depends only on its cache line, and nothing
  // is reserved during the search: once every cache line was tried, none will succeed.
  for (std::size_t failed = 0;;) {
    if (gapEnd - candidate < size) return {};
    if (freeLines_ == 0) return blockAt(candidate, size, false);
    if (reserveCacheLines(static_cast<uint32_t>(candidate), size)) {
      return blockAt(candidate, size, true);
    }
    if (gapEnd - candidate < lineSize_ || ++failed >= cacheLines_.size()) return {};
    candidate += lineSize_;
    if (candidate >= gapEnd) return {};
  }
}

bool MemoryAllocator::touchesFixedLines(uint64_t address, uint32_t gapEnd,
                                        const std::set<uint32_t>& fixedLines) const {
  for (uint32_t k = 0; k < fifoLines_; ++k) {
    const uint64_t lineStart = address + uint64_t{k} * lineSize_;
    if (lineStart >= gapEnd) break;
    if (fixedLines.count(cacheLineOf(lineStart)) != 0) return true;
  }
  return false;
}

MemoryBlock MemoryAllocator::reloadingRule(uint32_t size, const std::set<uint32_t>& fixedLines,
                                           uint32_t gapStart, uint32_t gapEnd) const {
  uint64_t candidate = roundUp(gapStart, lineSize_);
  if (candidate >= gapEnd) return {};
  const uint64_t checkedLines = fifoLines_;
  if (checkedLines == 0 || fixedLines.empty()) {
    return gapEnd - candidate >= size ? blockAt(candidate, size, false) : MemoryBlock{};
  }
  // Candidates whose checked line starts all lie in the gap are judged by their cache line
  // alone. Once a full cycle of them failed, only the last candidates of the gap, which
  // check fewer line starts, can still succeed: the search jumps to them.
  const uint64_t span = (checkedLines - 1) * lineSize_;
  const uint64_t firstShortened = gapEnd > span ? gapEnd - span : 0;
  std::size_t failedFull = 0;
  while (gapEnd - candidate >= size) {
    if (!touchesFixedLines(candidate, gapEnd, fixedLines)) return blockAt(candidate, size, false);
    if (gapEnd - candidate < lineSize_) return {};
    uint64_t next = candidate + lineSize_;
    if (candidate < firstShortened && ++failedFull >= cacheLines_.size()) {
      next = std::max(next, candidate + roundUp(firstShortened - candidate, lineSize_));
    }
    if (next >= gapEnd) return {};
    candidate = next;
  }
  return {};
}

}  // namespace vexil
