// Samples per second of a few waveform functions, called through the
// generator as a program calls them (arguments read, samples made, the result
// registered in a front wave table). Each repetition varies one argument so
// that no call is answered by sharing an earlier result.
//
// Two figures per function:
//   fresh   every result stays registered, so each call writes memory the
//           process never touched before (what one compilation does);
//   reused  a new wave table per call, so the memory of the previous result is
//           written again (the cost of the samples themselves).

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceConstants.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WavetableFront.hpp"

namespace {

using namespace vexil;

constexpr int32_t kLength = 1 << 21;
constexpr int kRepetitions = 16;
const std::string kOnes = "ones_input";
const std::string kZeros = "zeros_input";

struct Case {
  const char* label;
  std::string function;
  std::function<std::vector<Value>(int repetition)> args;
};

struct Bench {
  explicit Bench(const DeviceConstants& constants)
      : table(std::make_shared<WavetableFront>(constants, 0, 0, "")),
        generator(table, [](const std::string&) {}) {
    table->newWaveform(kOnes, Signal(Samples(kLength, 1.0), 1), "", {});
    table->newWaveform(kZeros, Signal(Samples(kLength, 0.0), 1), "", {});
  }
  std::shared_ptr<WavetableFront> table;
  WaveformGenerator generator;
};

using Clock = std::chrono::steady_clock;

double megaSamplesPerSecond(double samples, Clock::duration elapsed) {
  return samples / std::chrono::duration<double>(elapsed).count() / 1e6;
}

double fresh(const DeviceConstants& constants, const Case& c) {
  Bench bench(constants);
  Clock::duration elapsed{};
  double samples = 0;
  for (int r = 0; r < kRepetitions; ++r) {
    const auto start = Clock::now();
    samples += static_cast<double>(bench.generator.call(c.function, c.args(r))->signal.data.size());
    elapsed += Clock::now() - start;
  }
  return megaSamplesPerSecond(samples, elapsed);
}

double reused(const DeviceConstants& constants, const Case& c) {
  Clock::duration elapsed{};
  double samples = 0;
  for (int r = -2; r < kRepetitions; ++r) {  // two rounds to warm the allocator up
    Bench bench(constants);
    const auto start = Clock::now();
    const auto size = bench.generator.call(c.function, c.args(r))->signal.data.size();
    if (r < 0) continue;
    elapsed += Clock::now() - start;
    samples += static_cast<double>(size);
  }
  return megaSamplesPerSecond(samples, elapsed);
}

}  // namespace

int main() {
  const DeviceConstants constants = getDeviceConstants(AwgDeviceType::KELMDI);
  const std::vector<Case> cases{
      {"gauss", "gauss",
       [](int r) {
         return std::vector<Value>{kLength, 1.0, kLength / 2, 1e5 + r};
       }},
      {"sine", "sine",
       [](int r) {
         return std::vector<Value>{kLength, 1.0, 0.001 * r, 1000};
       }},
      {"randomGauss", "randomGauss",
       [](int) {
         return std::vector<Value>{kLength, 0.0, 0.25};
       }},
      {"join", "join",
       [](int r) {
         return std::vector<Value>{kOnes, kZeros, r + 3};
       }},
  };
  std::printf("%d samples per call, Msamples/s on one thread\n", kLength);
  std::printf("%-12s %10s %10s\n", "function", "fresh", "reused");
  for (const Case& c : cases) {
    std::printf("%-12s %10.1f %10.1f\n", c.label, fresh(constants, c), reused(constants, c));
  }
  return 0;
}
