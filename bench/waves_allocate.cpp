// Cost of placing the waveforms of a program in waveform memory, sequentially and
// with the cache-line block allocator of FIFO play. The FIFO case is the hard one:
// one small waveform first leaves a single free cache line behind the pairs the
// large ones take, so every later large waveform searches for two free lines in a
// row before it falls back to the reloading placement.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "waves/WavetableFront.hpp"
#include "waves/WavetableIR.hpp"

namespace {

using namespace vexil;

// Milliseconds to place `count` waveforms (one of 64 bytes, then `count` - 1 of 8 KiB).
double placementMilliseconds(std::size_t count, bool fifo) {
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::VANTOR);
  WavetableFront front(constants, 0x80000000, 0, "");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t samples = i == 0 ? 32 : 4096;
    auto waveform = front.newWaveform(Signal(Signal::ReserveOnly{}, samples, {0}), "placeholder",
                                      {Value(static_cast<int32_t>(i))});
    waveform->load = true;
    names.push_back(waveform->name);
  }
  WavetableIR table(front, constants, 0x80000000, 0, "", {});
  std::vector<std::shared_ptr<WaveformIR>> used;
  for (const auto& name : names) used.push_back(table.getWaveformByName(name));
  table.setUsedWaveforms(used);

  const auto start = std::chrono::steady_clock::now();
  table.assignWaveIndexImplicit();
  table.alignWaveformSizes();
  if (fifo) table.assignWaveformAllocationSizes();
  table.updateWaveforms(fifo, constants.mappedWaveforms);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

int main() {
  for (std::size_t count : {1000u, 10000u}) {
    std::printf("%6zu waveforms: sequential %8.2f ms, FIFO %8.2f ms\n", count,
                placementMilliseconds(count, false), placementMilliseconds(count, true));
  }
  return 0;
}
