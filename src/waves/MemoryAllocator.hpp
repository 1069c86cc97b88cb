#pragma once
// First-fit placement of waveforms in waveform memory as seen through the wave
// cache: address a falls into cache line (a mod cache size) / line size, and a
// cache line holds one memory line at a time. Blocks are handed out in rising
// address order; the cache lines that the first lines of each waveform will
// occupy are reserved at the same time, so that those lines can sit in the
// cache from the start. Used for FIFO play with a single-slot cache.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "device/DeviceConstants.hpp"

namespace vexil {

struct MemoryBlock {
  uint32_t start = 0;
  // One past the last address.
  uint32_t end = 0;
  // False in the result of a failed allocation.
  bool valid = false;
  // The block's first lines got reserved cache lines.
  bool preloaded = false;
};

class MemoryAllocator {
 public:
  // The entry of a cache line that is reserved for no memory line.
  static constexpr uint32_t unusedCacheLine = 0xFFFFFFFF;
  // Proposes a block inside the free gap [gapStart, gapEnd), or an invalid block.
  using Rule = std::function<MemoryBlock(uint32_t gapStart, uint32_t gapEnd)>;

  // Every cache line unreserved, no block. The constants are read here and not kept. `preloadLines`
  // is how many first lines of a waveform are to sit in the cache. Throws WavetableException for a
  // cache geometry without whole lines.
  MemoryAllocator(const DeviceConstants& deviceConstants, uint32_t regionStart, uint32_t regionEnd,
                  uint32_t preloadLines);

  // A block whose first lines get free cache lines where possible; a block smaller than a
  // line may share a memory line whose cache line is already reserved for it.
  MemoryBlock allocateCLAligned(uint32_t size);
  // A line-aligned block whose first lines map onto none of `fixedLines`; reserves nothing.
  MemoryBlock allocateReloadingCL(uint32_t size, std::set<uint32_t> fixedLines);
  // The first block `rule` proposes, gap by gap in address order; recorded in `blocks`.
  MemoryBlock allocateFirstSuitableFreeBlock(const Rule& rule);

  // Reserves the cache lines of the first min(preloadLines lines, size) bytes from
  // `address` for the memory lines there, if all of them are unreserved and the range does
  // not run past the end of the cache. Returns whether it did.
  bool reserveCacheLines(uint32_t address, uint32_t size);

  const std::vector<uint32_t>& cacheLines() const { return cacheLines_; }
  uint32_t freeLines() const { return freeLines_; }
  const std::deque<MemoryBlock>& blocks() const { return blocks_; }

 private:
  MemoryBlock sharedLineRule(uint32_t size, uint32_t gapStart, uint32_t gapEnd) const;
  MemoryBlock freeLinesRule(uint32_t size, uint32_t gapStart, uint32_t gapEnd);
  MemoryBlock reloadingRule(uint32_t size, const std::set<uint32_t>& fixedLines, uint32_t gapStart,
                            uint32_t gapEnd) const;
  bool touchesFixedLines(uint64_t address, uint32_t gapEnd,
                         const std::set<uint32_t>& fixedLines) const;
  uint32_t cacheLineOf(uint64_t address) const;
  void recordBlock(const MemoryBlock& block, uint32_t gapStart, uint32_t gapEnd, bool behindABlock);

  uint32_t regionStart_;
  uint32_t regionEnd_;
  uint32_t cacheSize_;
  uint32_t lineSize_;
  uint32_t preloadLines_;
  // Lines of a candidate that must stay clear of the fixed lines; also the double-line
  // step of large waveforms.
  uint32_t fifoLines_;
  uint32_t waveformAlignment_;
  std::vector<uint32_t> cacheLines_;
  uint32_t freeLines_;
  std::deque<MemoryBlock> blocks_;
  // The free room behind each block that holds at least one byte: start -> end. Kept
  // beside the blocks so that a search skips the many empty gaps between packed blocks.
  std::map<uint32_t, uint32_t> gaps_;
};

}  // namespace vexil
