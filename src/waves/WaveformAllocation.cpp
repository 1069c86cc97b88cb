// Placement of the used waveforms of the IR wave table in waveform memory:
// one after another (behind a wave-table header on targets without mapped
// waveforms), or, in FIFO play with a single-slot cache, with the cache-line
// block allocator.

#include <algorithm>
#include <iomanip>
#include <set>
#include <sstream>

#include "foundation/ErrorMessages.hpp"
#include "waves/MemoryAllocator.hpp"
#include "waves/WaveUtil.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil {

namespace {

constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;
constexpr uint64_t kSlotAlignment = 64;
// Bytes of the wave-table header in front of the waveforms, and per placed waveform.
constexpr uint64_t kHeaderBytes = 84;
constexpr uint64_t kHeaderBytesPerWaveform = 32;

using util::wave::roundUp;

// The bytes a waveform takes in waveform memory, rounded up to a whole slot.
uint64_t slotSize(const Waveform& waveform) {
  return roundUp(waveform.getSizePerDevice64(), kSlotAlignment);
}

std::string hexAddress(uint64_t address) {
  std::ostringstream text;
  text << "0x" << std::hex << std::setw(8) << std::setfill('0') << address;
  return text.str();
}

[[noreturn]] void throwAllocationError(const std::string& reason) {
  throw WavetableException("Waveform allocation error: " + reason);
}

}  // namespace

void WavetableIR::checkMemoryEnd(uint64_t end) const {
  const uint64_t memoryEnd =
      std::min(uint64_t{baseAddress_} + waveformAddressSpaceBytes(deviceConstants_),
               kAddressSpaceEnd);
  if (end <= memoryEnd) return;
  throwAllocationError("waveforms would end at " + hexAddress(end) +
                       ", beyond the end of waveform memory at " + hexAddress(memoryEnd));
}

void WavetableIR::assignWaveformAllocationSizes() {
  const auto cancel = cancel_.lock();
  for (const auto& waveform : usedWaveforms_) {
    if (cancel && cancel->isCancelled()) continue;
    prepareForPlacement(waveform);
    const uint64_t size = slotSize(*waveform);
    checkMemoryEnd(uint64_t{baseAddress_} + size);
    waveform->allocationSize = static_cast<uint32_t>(size);
  }
}

void WavetableIR::updateWaveforms(bool fifo, bool mapped) {
  if (fifo) {
    allocateWaveformsForFifo();
  } else {
    allocateWaveforms(mapped);
  }
}

void WavetableIR::allocateWaveforms(bool mapped) {
  const uint64_t line = deviceConstants_.cacheLineSize;
  const auto cancel = cancel_.lock();
  uint64_t offset = 0;
  uint64_t count = 0;
  uint64_t lastSize = 0;
  for (std::size_t position : usedOrder(mapped ? WaveOrder::AsUsed : WaveOrder::ByIndex)) {
    const auto& waveform = usedWaveforms_[position];
    if (cancel && cancel->isCancelled()) continue;
    prepareForPlacement(waveform);
    const uint64_t size = slotSize(*waveform);
    // A waveform shares the line in which a small predecessor ended when it fits into it.
    const uint64_t lineEnd = roundUp(offset, line);
    const bool sharesLine = count > 0 && lastSize <= line && offset + size <= lineEnd;
    if (!sharesLine) {
      offset = lineEnd;
      waveform->alignment = static_cast<uint32_t>(line);
    }
    checkMemoryEnd(nextSegmentAddress_ + offset + size);
    waveform->globalAddress = static_cast<uint32_t>(nextSegmentAddress_ + offset);
    offset += size;
    ++count;
    lastSize = size;
  }

  const uint64_t header =
      mapped ? 0 : roundUp(kHeaderBytes + kHeaderBytesPerWaveform * count, line);
  checkMemoryEnd(nextSegmentAddress_ + offset + header);
  reservePreloadLines(static_cast<uint32_t>(header));
  nextSegmentAddress_ += static_cast<uint32_t>(offset + header);
  firstWaveformOffset_ += static_cast<uint32_t>(header);
}

void WavetableIR::reservePreloadLines(uint32_t header) {
  // First come, first served in used order; a waveform whose first lines collide with an
  // earlier one's, or would run past the end of the cache, is not preloaded.
  MemoryAllocator lines(deviceConstants_, 0, 0, deviceConstants_.maxLoadLines);
  for (const auto& waveform : usedWaveforms_) {
    waveform->globalAddress += header;
    const uint64_t dataSize = waveform->getSizePerDevice64();
    if (dataSize == 0) continue;
    const auto size = static_cast<uint32_t>(std::min<uint64_t>(dataSize, UINT32_MAX));
    if (lines.reserveCacheLines(waveform->globalAddress, size)) waveform->preloaded = true;
  }
}

void WavetableIR::allocateWaveformsForFifo() {
  const uint32_t fifoLines = deviceConstants_.maxLoadLinesFifo;
  const uint64_t line = deviceConstants_.cacheLineSize;
  MemoryAllocator allocator(deviceConstants_, nextSegmentAddress_, 0xFFFFFFFF, fifoLines);
  std::set<uint32_t> fixedLines;
  auto place = [&](const WaveformPtr& waveform, const MemoryBlock& block, bool preloaded) {
    checkMemoryEnd(block.end);
    waveform->globalAddress = block.start;
    waveform->preloaded = preloaded;
  };

  for (const auto& waveform : usedWaveforms_) {
    if (waveform->allocationSize == 0 || !waveform->fixed) continue;
    const MemoryBlock block = allocator.allocateCLAligned(waveform->allocationSize);
    if (!block.valid) {
      throwAllocationError("Waveforms requiring fixed allocation exceed cache memory size");
    }
    for (uint64_t k = 0, address = block.start; k < fifoLines && address < block.end;
         ++k, address += line) {
      fixedLines.insert(static_cast<uint32_t>((address % deviceConstants_.cacheSize) / line));
    }
    place(waveform, block, block.preloaded);
  }

  for (const auto& waveform : usedWaveforms_) {
    if (waveform->allocationSize == 0 || waveform->fixed) continue;
    const MemoryBlock block = allocator.allocateCLAligned(waveform->allocationSize);
    if (block.valid) {
      place(waveform, block, block.preloaded);
      continue;
    }
    const MemoryBlock reloading =
        allocator.allocateReloadingCL(waveform->allocationSize, fixedLines);
    if (!reloading.valid) throwAllocationError("Out of memory");
    place(waveform, reloading, false);
  }

  if (!allocator.blocks().empty()) nextSegmentAddress_ = allocator.blocks().back().end;
}

}  // namespace vexil
