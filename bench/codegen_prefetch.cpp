// Load planning of fully unrolled loops: chains of 1,000, 10,000 and 100,000 plays
// through preparation, placement and filling. The cost should grow about
// linearly with the number of plays.

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codegen/AsmCommands.hpp"
#include "codegen/Prefetch.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "frontend/ResourcesCounters.hpp"
#include "waves/WavetableFront.hpp"
#include "waves/WavetableIR.hpp"

namespace {

using namespace vexil;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Shape {
  const char* name;
  AwgDeviceType type;
  bool singleSlot;
  // Samples of each distinct waveform; the plays cycle through them.
  std::vector<std::size_t> waves;
  // Plays come in this many runs of one waveform each (0: one play per waveform in turn).
  int runs = 0;
};

struct Times {
  double prepare = 0;
  double place = 0;
  double fill = 0;
};

Times planChain(const Shape& shape, int plays) {
  detail::threadRegisterCounter() = 1;
  detail::threadLabelCounter() = 0;
  AWGCompilerConfig config;
  config.deviceType = static_cast<int>(shape.type);
  config.singleSlotCache = shape.singleSlot;
  const DeviceConstants constants = getDeviceConstants(shape.type);
  auto front = std::make_shared<WavetableFront>(constants, 0, 0, "");
  auto commands = std::make_shared<AsmCommands>(config, front, [](const std::string&) {});

  std::vector<std::shared_ptr<WaveformFront>> waves;
  for (std::size_t i = 0; i < shape.waves.size(); ++i) {
    const std::string name = "w" + std::to_string(i);
    waves.push_back(front->newWaveform(name, Signal(Samples(shape.waves[i], 0.5), 1),
                                       "bench", {Value(name)}));
  }

  AsmList list;
  list.append(commands->asmLoadPlaceholder());
  std::shared_ptr<Node> root = list.entries.back().node;
  std::shared_ptr<Node> last = root;
  for (int i = 0; i < plays; ++i) {
    const std::size_t run = shape.runs == 0 ? 1 : static_cast<std::size_t>(plays / shape.runs);
    list.append(commands->asmPlay({waves[(i / run) % waves.size()]}, 0, false, false, false, 0, 0,
                                  false, AsmRegister(), 0, AsmRegister(), 0));
    const std::shared_ptr<Node> node = list.entries.back().node;
    last->next = node;
    node->parent = last;
    last = node;
  }

  Times times;
  auto ir =
      std::make_shared<WavetableIR>(*front, constants, 0, 0, "", std::weak_ptr<CancelCallback>());
  auto start = Clock::now();
  Prefetch prefetch(config, constants, commands, root, ir, [](const std::string&) {}, {});
  prefetch.preparePlays();
  times.prepare = seconds(start);

  ir->setUsedWaveforms(prefetch.getUsedWavesForDevice(0));
  ir->assignWaveIndexImplicit();
  ir->alignWaveformSizes();
  ir->updateWaveforms(false, constants.mappedWaveforms);

  start = Clock::now();
  prefetch.placeLoads();
  times.place = seconds(start);

  // The list is handed over, as the compiler hands over its program.
  const std::size_t entries = list.entries.size();
  start = Clock::now();
  const AsmList filled = prefetch.fillInPlaceholders(std::move(list));
  times.fill = seconds(start);
  if (filled.entries.size() < entries) std::printf("lost entries\n");
  return times;
}

}  // namespace

int main() {
  const Shape shapes[] = {
      // Everything fits the cache: one load per waveform at the start.
      {"RASKKA, 4 small waves, loads at start", AwgDeviceType::RASKKA, false, {64, 96, 128, 160}},
      // Beyond the cache, runs of one waveform: every load merges into the first.
      {"RASKTE, two long runs, beyond cache", AwgDeviceType::RASKTE, false, {0x9000, 0x9000}, 2},
      // Beyond the cache, alternating waveforms: every play keeps its load.
      {"RASKTE, two waves alternating", AwgDeviceType::RASKTE, false, {0x9000, 0x9000}},
      {"VANTOR single slot, 3 waves", AwgDeviceType::VANTOR, true, {64, 4096, 0x90000}},
      // Every play its own waveform, all loaded at the start.
      {"VANTOR single slot, 1000 distinct waves", AwgDeviceType::VANTOR, true,
       std::vector<std::size_t>(1000, 64)},
  };
  std::printf("%-42s %7s %10s %10s %10s %10s\n", "shape", "plays", "prepare s", "place s", "fill s",
              "total s");
  for (const Shape& shape : shapes) {
    for (const int plays : {1000, 10000, 100000}) {
      Times best{1e9, 1e9, 1e9};
      for (int round = 0; round < 3; ++round) {
        const Times t = planChain(shape, plays);
        if (t.prepare + t.place + t.fill < best.prepare + best.place + best.fill) best = t;
      }
      std::printf("%-42s %7d %10.4f %10.4f %10.4f %10.4f\n", shape.name, plays, best.prepare,
                  best.place, best.fill, best.prepare + best.place + best.fill);
    }
  }
  return 0;
}
