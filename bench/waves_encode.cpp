// Sample encoding speed: raw sample words produced per second for the Tarvik
// form and the three Monder forms.

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "waves/Signal.hpp"

namespace {

using namespace vexil;

// The generator is seeded with 1, so each form encodes the same values. Samples are uniform in
// [-1.2, 1.2), so some lie beyond ±1, and each marker byte gets two random low bits.
Signal makeSignal(std::size_t elements, MarkerBitsPerChannel markerBits) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> value(-1.2, 1.2);
  Samples samples(elements);
  MarkerBytes markers(elements);
  for (std::size_t i = 0; i < elements; ++i) {
    samples[i] = value(random);
    markers[i] = static_cast<uint8_t>(random() & 3);
  }
  return Signal(samples, markers, markerBits);
}

// Keeps the fastest of five encodings. The words printed are the raw size in bytes halved, and the
// rate divides the signal's data size by the best time.
void measure(const char* label, const Signal& signal, SampleFormat format) {
  double best = 1e9;
  std::size_t bytes = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto raw = signal.getRawData(format);
    bytes = raw->size();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::printf("%-26s %10zu words  %8.1f million samples/s\n", label, bytes / 2,
              static_cast<double>(signal.data.size()) / best / 1e6);
}

}  // namespace

int main() {
  // Each signal has 1 << 25 = 33,554,432 elements.
  constexpr std::size_t kElements = 1 << 25;
  measure("Tarvik, 2 markers", makeSignal(kElements, {3, 3}), SampleFormat::Tarvik);
  measure("Monder, 16-bit", makeSignal(kElements, {0, 0}), SampleFormat::Monder16);
  measure("Monder, 1 marker", makeSignal(kElements, {1, 1}), SampleFormat::Monder16);
  measure("Monder, 2 markers", makeSignal(kElements, {2, 0}), SampleFormat::Monder16);
  return 0;
}
