// Noise, marker patterns and placeholders.

#include <algorithm>
#include <functional>
#include <memory>

#include "foundation/CancelCallback.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/ResourcesCounters.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WaveformGeneratorCall.hpp"
#include "waves/WaveformGeneratorRandom.hpp"

namespace vexil {

using wavegen::Call;

namespace {

constexpr std::size_t kAmplitude = 1;
constexpr std::size_t kMean = 2;
constexpr std::size_t kDeviation = 3;

// The engine of "randomGauss" and "randomUniform" is the compilation's per-thread
// engine (what GlobalResources::random() hands out), reached through the
// counters header so that this file needs nothing else of the scopes.

// Cancellation is asked once every this many samples, starting before the first.
constexpr std::size_t kCancelPollInterval = 65536;

// Fills up to `length` samples in blocks, asking the cancel callback before
// each block; a cancelled run keeps the samples made so far.
template <typename SampleSource>
Samples generateCancellable(std::size_t length, const std::shared_ptr<CancelCallback>& cancel,
                            SampleSource nextSample) {
  Samples samples(length);
  double* out = samples.data();
  for (std::size_t start = 0; start < length; start += kCancelPollInterval) {
    if (cancel && cancel->isCancelled()) {
      samples.resize(start);
      break;
    }
    const std::size_t end = std::min(length, start + kCancelPollInterval);
    for (std::size_t i = start; i < end; ++i) out[i] = nextSample();
  }
  return samples;
}

Signal markerPattern(std::size_t length, uint8_t markerByte) {
  return Signal(Samples(length, 0.0), MarkerBytes(length, markerByte),
                MarkerBitsPerChannel{markerByte}, 1, false, length);
}

}  // namespace

Signal WaveformGenerator::rand(const Call& call) {
  checkFits(1, call.length(), 1);
  // Every call starts the same sequence, so equal calls give equal samples.
  waverandom::MinimalStandardGenerator generator;
  waverandom::PolarNormal normal(generator);
  const double amplitude = call[kAmplitude], mean = call[kMean], deviation = call[kDeviation];
  Samples samples(call.length());
  for (double& sample : samples) sample = (normal.next() * deviation + mean) * amplitude;
  return oneChannel(std::move(samples));
}

Signal WaveformGenerator::randomGauss(const Call& call) {
  checkFits(1, call.length(), 1);
  waverandom::EngineUniform uniform(detail::threadRandomEngine());
  waverandom::PolarNormal normal(uniform);
  const double amplitude = call[kAmplitude], mean = call[kMean], deviation = call[kDeviation];
  return oneChannel(generateCancellable(call.length(), cancelCallback.lock(), [&] {
    return (normal.next() * deviation + mean) * amplitude;
  }));
}

Signal WaveformGenerator::randomUniform(const Call& call) {
  checkFits(1, call.length(), 1);
  waverandom::EngineUniform uniform(detail::threadRandomEngine());
  const double amplitude = call[kAmplitude];
  const double span = amplitude * 2.0;
  return oneChannel(generateCancellable(call.length(), cancelCallback.lock(),
                                        [&] { return uniform.uniform() * span + -amplitude; }));
}

namespace {

// "marker" and "mask": the marker value keeps its two lowest bits, with a warning.
uint8_t usableMarker(const Call& call, const std::function<void(const std::string&)>& warn) {
  const auto value = static_cast<int32_t>(call[1]);
  if (value <= 3) return static_cast<uint8_t>(value);
  warn(ErrorMessages::format(99, value, value & 3, call.function));
  return static_cast<uint8_t>(value & 3);
}

}  // namespace

Signal WaveformGenerator::marker(const Call& call) {
  const uint8_t used = usableMarker(call, [this](const std::string& text) { warn(text); });
  checkFits(1, call.length(), 1);
  return markerPattern(call.length(), used);
}

Signal WaveformGenerator::mask(const Call& call) { return marker(call); }

Signal WaveformGenerator::lfsrGaloisMarker(const Call& call) {
  wavegen::expectCount(call, 4);
  const auto read = [&](int32_t position, const char* role) {
    return readPositiveInt(call.values[position - 1], wavegen::argumentName(position, role),
                           position, call.function);
  };
  const int32_t length = read(1, "samples");
  const int32_t markerBit = read(2, "markerBit");
  if (markerBit != 1 && markerBit != 2) {
    throw WaveformGeneratorException(ErrorMessages::format(100, markerBit, "2 (markerBit)"));
  }
  const auto polynomial = static_cast<uint32_t>(read(3, "polynomial"));
  auto state = static_cast<uint32_t>(read(4, "initial"));
  if (state == 0) throw WaveformGeneratorException(ErrorMessages::format(101, "4 (initial)"));
  checkFits(1, static_cast<uint64_t>(length), 1);

  MarkerBytes markers(static_cast<std::size_t>(length));
  for (uint8_t& markerByte : markers) {
    const bool output = (state & 1u) != 0;
    state >>= 1;
    if (output) state ^= polynomial;
    markerByte = output ? static_cast<uint8_t>(markerBit) : 0;
  }
  const std::size_t count = markers.size();
  // The channel's marker bits are those its samples use.
  const uint8_t used = std::find(markers.begin(), markers.end(), markerBit) != markers.end()
                           ? static_cast<uint8_t>(markerBit)
                           : 0;
  return Signal(Samples(count, 0.0), std::move(markers), MarkerBitsPerChannel{used}, 1, false,
                count);
}

Signal WaveformGenerator::placeholder(const Call& call) {
  constexpr std::size_t kMarker0 = 1, kMarker1 = 2;
  checkFitsReserve(1, call.length(), 1);
  const uint8_t bits = (call[kMarker0] != 0.0 ? 1 : 0) | (call[kMarker1] != 0.0 ? 2 : 0);
  return Signal(Signal::ReserveOnly{}, call.length(), MarkerBitsPerChannel{bits});
}

}  // namespace vexil
