// The functions that build a waveform from waveforms of the wave table. Inputs
// are never changed: a reserve-only input is read as zeros without filling it.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/ErrorMessages.hpp"
#include "foundation/ParallelSlices.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WaveformGeneratorBuffers.hpp"
#include "waves/WaveformGeneratorCall.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

using wavegen::Call;
using wavegen::expectCount;

namespace {

using Waves = std::vector<std::shared_ptr<WaveformFront>>;

// The samples and marker bytes of a signal; a reserve-only signal reads as zeros.
class SampleView {
 public:
  explicit SampleView(const Signal& signal)
      : data_(signal.reserveOnly ? nullptr : signal.data.data()),
        markers_(signal.reserveOnly ? nullptr : signal.marker.data()),
        size_(signal.reserveOnly ? signal.elementCount() : signal.data.size()) {}

  std::size_t size() const { return size_; }
  // The samples and marker bytes; null for a reserve-only signal.
  const double* samples() const { return data_; }
  const uint8_t* markers() const { return markers_; }
  double sample(std::size_t i) const { return data_ != nullptr ? data_[i] : 0.0; }
  uint8_t marker(std::size_t i) const { return markers_ != nullptr ? markers_[i] : 0; }
  // Appends elements [first, first + count) to the buffers.
  void appendTo(Samples& data, MarkerBytes& markers, std::size_t first, std::size_t count) const {
    if (data_ == nullptr) {
      data.insert(data.end(), count, 0.0);
      markers.insert(markers.end(), count, 0);
      return;
    }
    data.insert(data.end(), data_ + first, data_ + first + count);
    markers.insert(markers.end(), markers_ + first, markers_ + first + count);
  }

 private:
  const double* data_;
  const uint8_t* markers_;
  std::size_t size_;
};

// A signal from built buffers; `channels` 0 gives an empty signal without channels.
Signal assemble(Samples&& data, MarkerBytes&& markers, MarkerBitsPerChannel markerBits,
                uint16_t channels) {
  const std::size_t length = channels == 0 ? 0 : data.size() / channels;
  return Signal(std::move(data), std::move(markers), std::move(markerBits), channels, false,
                length);
}

// New samples of `length` frames in the channels and marker bits of `model`.
Signal withSamples(const Signal& model, Samples&& data, MarkerBytes&& markers, std::size_t length) {
  return Signal(std::move(data), std::move(markers), MarkerBitsPerChannel(model.markerBits),
                model.channels, false, length);
}

bool allReserveOnly(const Waves& waves) {
  return std::all_of(waves.begin(), waves.end(),
                     [](const auto& wave) { return wave->signal.reserveOnly; });
}

void orInto(MarkerBitsPerChannel& bits, const MarkerBitsPerChannel& other) {
  const std::size_t count = std::min(bits.size(), other.size());
  for (std::size_t c = 0; c < count; ++c) bits[c] |= other[c];
}

void throwChannelMismatch(std::string_view function, const WaveformFront& wave, uint16_t expected,
                          int32_t position) {
  throw WaveformGeneratorValueException(
      ErrorMessages::format(228, function, wave.name, wave.signal.channels, expected),
      static_cast<uint64_t>(position));
}

// One frame of `channels` samples with their marker bytes.
struct Frame {
  std::vector<double> samples;
  std::vector<uint8_t> markers;
};

// Frame `t` of interleaved buffers; zeros where the buffers hold no such frame.
Frame frameAt(const SampleView& view, std::size_t t, uint16_t channels) {
  Frame frame{std::vector<double>(channels, 0.0), std::vector<uint8_t>(channels, 0)};
  const std::size_t first = t * channels;
  if (first + channels > view.size()) return frame;
  for (uint16_t c = 0; c < channels; ++c) {
    frame.samples[c] = view.sample(first + c);
    frame.markers[c] = view.marker(first + c);
  }
  return frame;
}

// The last frame built so far; zeros while nothing is built.
Frame lastFrame(const Samples& data, const MarkerBytes& markers, uint16_t channels) {
  Frame frame{std::vector<double>(channels, 0.0), std::vector<uint8_t>(channels, 0)};
  if (data.size() < channels) return frame;
  std::copy(data.end() - channels, data.end(), frame.samples.begin());
  std::copy(markers.end() - channels, markers.end(), frame.markers.begin());
  return frame;
}

// `steps` frames from `from` to `to` (the last one equal to `to`), each channel
// linear, marker bytes the OR of both ends. Returns the marker bits they use.
MarkerBitsPerChannel appendTransition(Samples& data, MarkerBytes& markers, const Frame& from,
                                      const Frame& to, uint32_t steps) {
  const std::size_t channels = from.samples.size();
  MarkerBitsPerChannel used(channels, 0);
  for (uint32_t j = 1; j <= steps; ++j) {
    for (std::size_t c = 0; c < channels; ++c) {
      data.push_back(((to.samples[c] - from.samples[c]) * j) / steps + from.samples[c]);
      const uint8_t markerByte = to.markers[c] | from.markers[c];
      markers.push_back(markerByte);
      used[c] |= markerByte;
    }
  }
  return used;
}

// Frames in reverse order, each keeping its channel order.
Signal reverse(const Signal& signal) {
  if (signal.reserveOnly || signal.channels == 0) return signal;
  const std::size_t channels = signal.channels;
  const std::size_t frames = signal.data.size() / channels;
  Samples data(frames * channels);
  MarkerBytes markers(frames * channels);
  for (std::size_t t = 0; t < frames; ++t) {
    const std::size_t from = (frames - 1 - t) * channels;
    std::copy_n(signal.data.data() + from, channels, data.data() + t * channels);
    std::copy_n(signal.marker.data() + from, channels, markers.data() + t * channels);
  }
  return withSamples(signal, std::move(data), std::move(markers), frames);
}

// The waveforms of "join", "add" and "multiply": one channel count for all, their
// marker bits ORed together.
struct ChannelMatchedWaves {
  Waves waves;
  uint16_t channels = 0;
  MarkerBitsPerChannel markerBits;

  // Adds the waveform at argument `position` and returns its signal. With
  // `fixesChannels` its channel count becomes the common one; otherwise a
  // waveform with another count is refused.
  const Signal& take(std::shared_ptr<WaveformFront> wave, bool fixesChannels,
                     std::string_view function, int32_t position) {
    if (fixesChannels) {
      channels = wave->signal.channels;
      markerBits.resize(channels, 0);
    } else if (wave->signal.channels != channels) {
      throwChannelMismatch(function, *wave, channels, position);
    }
    orInto(markerBits, wave->signal.markerBits);
    waves.push_back(std::move(wave));
    return waves.back()->signal;
  }
};

void expectAtLeast(std::string_view function, const std::vector<Value>& args, int32_t expected) {
  const auto given = static_cast<int32_t>(args.size());
  if (given < expected) {
    throw WaveformGeneratorException(ErrorMessages::format(61, function, expected, given));
  }
}

}  // namespace

Signal WaveformGenerator::join(const Call& call) {
  expectAtLeast(call.function, call.values, 2);
  ChannelMatchedWaves joined;
  uint64_t summedLength = 0;
  uint32_t transition = 0;
  for (int32_t k = 1; k <= call.argumentCount(); ++k) {
    const Value& value = call.values[k - 1];
    if (value.valueType != Value::String) {
      if (k <= 2) throw WaveformGeneratorException(errMsg[89]);
      transition = static_cast<uint32_t>(readPositiveInt(
          value, wavegen::argumentName(k, "interpolation length"), k, call.function));
      break;  // arguments after the interpolation length are not read
    }
    // Waveforms without channels leave the count to the next waveform.
    summedLength +=
        joined.take(findWave(value, k, call.function), joined.channels == 0, call.function, k)
            .length;
  }
  const Waves& waves = joined.waves;
  const uint16_t channels = joined.channels;
  MarkerBitsPerChannel& markerBits = joined.markerBits;

  const uint64_t transitions = transition == 0 ? 0 : uint64_t{transition} * (waves.size() - 1);
  checkFitsReserve(channels, summedLength + std::max<uint64_t>(transitions, transition), 0);
  if (allReserveOnly(waves)) {
    return Signal(Signal::ReserveOnly{}, summedLength + transition, markerBits);
  }
  admitSamples((summedLength + transitions) * channels);

  Samples data;
  MarkerBytes markers;
  data.reserve((summedLength + transitions) * channels);
  markers.reserve(data.capacity());
  for (std::size_t w = 0; w < waves.size(); ++w) {
    const SampleView view(waves[w]->signal);
    if (w > 0 && transition > 0 && channels > 0) {
      const Frame last = lastFrame(data, markers, channels);
      orInto(markerBits,
             appendTransition(data, markers, last, frameAt(view, 0, channels), transition));
    }
    view.appendTo(data, markers, 0, view.size());
  }
  return assemble(std::move(data), std::move(markers), std::move(markerBits), channels);
}

namespace {

enum class Combination { Add, Multiply };

// Whether any of [first, last) lies beyond full scale (a NaN does not), two
// values at a time where the machine has vector registers.
bool anyBeyond(const double* values, std::size_t first, std::size_t last) {
  std::size_t j = first;
  bool beyond = false;
#if defined(__x86_64__) && defined(__SSE2__)
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
  const __m128d one = _mm_set1_pd(1.0);
  __m128d found = _mm_setzero_pd();
  for (; j + 2 <= last; j += 2) {
    found = _mm_or_pd(found, _mm_cmpgt_pd(_mm_and_pd(_mm_loadu_pd(values + j), magnitude), one));
  }
  beyond = _mm_movemask_pd(found) != 0;
#endif
  for (; j < last; ++j) beyond = beyond || std::fabs(values[j]) > 1.0;
  return beyond;
}

// The running value after a waveform's sample (0.0 for a reserve-only waveform).
template <Combination C>
double combineStep(double running, double sample) {
  return C == Combination::Add ? running + sample : running * sample;
}

// The marker bytes of "add" (OR) and "multiply" (product, kept to 8 bits).
template <Combination C>
MarkerBytes combineMarkers(const Waves& waves, std::size_t count) {
  constexpr bool kMultiply = C == Combination::Multiply;
  MarkerBytes markers(count, kMultiply ? 1 : 0);
  for (const auto& wave : waves) {
    const SampleView view(wave->signal);
    const std::size_t present = std::min(view.size(), count);
    const uint8_t* in = view.markers();
    for (std::size_t j = 0; j < present; ++j) {
      const uint8_t marker = in != nullptr ? in[j] : 0;
      markers[j] = kMultiply ? static_cast<uint8_t>(markers[j] * marker) : markers[j] | marker;
    }
    if (kMultiply) std::fill(markers.begin() + static_cast<std::ptrdiff_t>(present), markers.end(), 0);
  }
  return markers;
}

// One waveform of "add" or "multiply": its samples (none for a reserve-only
// one, read as zeros) and how many of them the result takes.
struct Operand {
  const double* samples;
  std::size_t present;
};

// Elements of a result combined at a time: every waveform's step runs over
// them while they are in the nearest cache, as a loop of its own that the
// compiler turns into vector code.
constexpr std::size_t kCombineChunk = 2048;

// Combines elements [start, end) of `operands` into `out`: the first
// waveform with the start value (0 or 1), each later one with the running
// value, in waveform order. Past the end of a waveform the sum keeps its
// value and the product becomes 0; past the first waveform's end both start
// at 0. Returns whether a running value left ±1 at any step.
template <Combination C>
bool combineChunk(const std::vector<Operand>& operands, double* out, std::size_t start,
                  std::size_t end) {
  constexpr double kStart = C == Combination::Multiply ? 1.0 : 0.0;
  bool outside = false;
  for (std::size_t w = 0; w < operands.size(); ++w) {
    const double* in = operands[w].samples;
    const std::size_t stop = std::clamp(operands[w].present, start, end);
    if (w == 0) {
      for (std::size_t j = start; j < stop; ++j)
        out[j] = combineStep<C>(kStart, in != nullptr ? in[j] : 0.0);
      std::fill(out + stop, out + end, 0.0);
    } else if (in != nullptr) {
      for (std::size_t j = start; j < stop; ++j) out[j] = combineStep<C>(out[j], in[j]);
    } else {
      for (std::size_t j = start; j < stop; ++j) out[j] = combineStep<C>(out[j], 0.0);
    }
    if (C == Combination::Multiply && w > 0) std::fill(out + stop, out + end, 0.0);
    outside = anyBeyond(out, start, stop) || outside;
  }
  return outside;
}

// "add" and "multiply": the waveforms sample by sample, shorter ones ending
// early, in one pass over the result in parallel slices (each sample depends
// on its index alone). `beyond` tells whether a running value ever left ±1.
// With `zeroMarkers` every marker byte of every waveform is zero, and so is
// every one of the result: the result then has no marker bytes yet.
template <Combination C>
Signal combineSamples(const Waves& waves, uint16_t channels, uint64_t length,
                      MarkerBitsPerChannel markerBits, bool zeroMarkers, bool& beyond) {
  const std::size_t count = length * channels;
  std::vector<Operand> operands;
  operands.reserve(waves.size());
  for (const auto& wave : waves) {
    const SampleView view(wave->signal);
    operands.push_back({view.samples(), std::min(view.size(), count)});
  }
  Samples values(count);
  double* const out = values.data();
  std::atomic<bool> outside{false};
  parallel::forSlices(count, parallel::kCheapSlice, [&](std::size_t first, std::size_t last) {
    bool sliceOutside = false;
    for (std::size_t start = first; start < last; start += kCombineChunk) {
      sliceOutside = combineChunk<C>(operands, out, start, std::min(last, start + kCombineChunk)) ||
                     sliceOutside;
    }
    if (sliceOutside) outside.store(true, std::memory_order_relaxed);
  });
  beyond = beyond || outside.load();
  if (zeroMarkers) return assemble(std::move(values), {}, std::move(markerBits), channels);

  MarkerBytes markers = combineMarkers<C>(waves, count);
  // Each sample is appended with its marker byte, which joins the channel's marker
  // bits: a product can set bits that none of its factors had (2 x 2 = 4).
  if (markerBits.size() == 1) {
    uint8_t used = 0;
    for (std::size_t j = 0; j < count; ++j) used |= markers[j];
    markerBits[0] |= used;
  } else if (!markerBits.empty()) {
    for (std::size_t j = 0; j < count; ++j) markerBits[j % markerBits.size()] |= markers[j];
  }
  return assemble(std::move(values), std::move(markers), std::move(markerBits), channels);
}

}  // namespace

Signal WaveformGenerator::add(const Call& call) {
  expectAtLeast(call.function, call.values, 2);
  ChannelMatchedWaves combined;
  uint64_t length = 0;
  for (int32_t k = 1; k <= call.argumentCount(); ++k) {
    const Value& value = call.values[k - 1];
    if (value.valueType != Value::String) {
      throw WaveformGeneratorException(ErrorMessages::format(82, call.function));
    }
    const Signal& signal =
        combined.take(findWave(value, k, call.function), k == 1, call.function, k);
    length = std::max<uint64_t>(length, signal.length);
  }
  checkFitsReserve(combined.channels, length, 0);
  if (allReserveOnly(combined.waves)) {
    return Signal(Signal::ReserveOnly{}, length, combined.markerBits);
  }
  admitSamples(length * combined.channels);

  bool beyond = false;
  const bool allZero =
      std::all_of(combined.waves.begin(), combined.waves.end(), [this](const auto& wave) {
        return wave->signal.reserveOnly || hasZeroMarkers(wave->signal);
      });
  Signal result =
      call.function == "multiply"
          ? combineSamples<Combination::Multiply>(combined.waves, combined.channels, length,
                                                  std::move(combined.markerBits), allZero, beyond)
          : combineSamples<Combination::Add>(combined.waves, combined.channels, length,
                                             std::move(combined.markerBits), allZero, beyond);
  if (allZero) result.marker = zeroMarkers(result.data.size());
  if (beyond) warn(ErrorMessages::format(84, call.function));
  return result;
}

Signal WaveformGenerator::multiply(const Call& call) { return add(call); }

Signal WaveformGenerator::merge(const std::vector<Value>& args) {
  static const std::string kFunction = "interleave";
  expectAtLeast(kFunction, args, 2);
  int64_t minimumLength = 0;
  std::size_t waveCount = args.size();
  if (args.back().valueType == Value::Int) {
    expectAtLeast(kFunction, args, 3);
    minimumLength = args.back().toInt();
    --waveCount;
  }
  Waves waves;
  MarkerBitsPerChannel markerBits;
  uint64_t longest = 0;
  for (std::size_t k = 1; k <= waveCount; ++k) {
    const Value& value = args[k - 1];
    if (value.valueType != Value::String) {
      throw WaveformGeneratorException(ErrorMessages::format(82, kFunction));
    }
    auto wave = findWave(value, static_cast<int32_t>(k), kFunction);
    const Signal& signal = wave->signal;
    if (signal.channels > 0) longest = std::max<uint64_t>(longest, signal.length);
    markerBits.insert(markerBits.end(), signal.markerBits.begin(), signal.markerBits.end());
    waves.push_back(std::move(wave));
  }
  // The channel count of a signal is 16 bits wide.
  if (markerBits.size() > std::numeric_limits<uint16_t>::max()) {
    throw WaveformGeneratorValueException(errMsg[51], 0);
  }
  const auto channels = static_cast<uint16_t>(markerBits.size());
  const uint64_t length = std::max<uint64_t>(longest, std::max<int64_t>(minimumLength, 0));
  if (std::any_of(waves.begin(), waves.end(),
                  [&](const auto& wave) { return wave->signal.length < length; })) {
    warn(errMsg[231]);
  }
  checkFitsReserve(channels, length, 0);
  if (allReserveOnly(waves)) return Signal(Signal::ReserveOnly{}, length, markerBits);
  admitSamples(length * channels);

  // Frame t of the result holds frame t of every waveform in turn, or zeros
  // where a waveform has no such frame: each waveform's frames are copied into
  // its own channels of a buffer of zeros.
  const bool zeroMarkers = std::all_of(waves.begin(), waves.end(), [this](const auto& wave) {
    return wave->signal.reserveOnly || hasZeroMarkers(wave->signal);
  });
  const std::size_t count = length * channels;
  Samples data(count, 0.0);
  MarkerBytes markers;
  if (!zeroMarkers) markers.assign(count, 0);
  std::size_t firstChannel = 0;
  for (const auto& wave : waves) {
    const SampleView view(wave->signal);
    const std::size_t waveChannels = wave->signal.channels;
    const std::size_t frames =
        waveChannels == 0 ? 0 : std::min<std::size_t>(length, view.size() / waveChannels);
    if (view.samples() != nullptr) {
      for (std::size_t t = 0; t < frames; ++t) {
        for (std::size_t c = 0; c < waveChannels; ++c) {
          data[t * channels + firstChannel + c] = view.samples()[t * waveChannels + c];
          if (!zeroMarkers) {
            markers[t * channels + firstChannel + c] = view.markers()[t * waveChannels + c];
          }
        }
      }
    }
    firstChannel += waveChannels;
  }
  Signal merged(std::move(data), std::move(markers), std::move(markerBits), channels, false,
                length);
  if (zeroMarkers) merged.marker = this->zeroMarkers(count);
  return merged;
}

Signal WaveformGenerator::interleave(const Call& call) { return mergeInterleaved(call.values); }

Signal WaveformGenerator::mergeInterleaved(const std::vector<Value>& args) {
  Signal merged = merge(args);
  // The frames of the merged channels follow each other in one channel.
  const std::size_t samples = merged.elementCount();
  const uint8_t firstBits = merged.markerBits.empty() ? 0 : merged.markerBits.front();
  merged.channels = 1;
  merged.markerBits = MarkerBitsPerChannel{firstBits};
  merged.length = samples;
  return merged;
}

Signal WaveformGenerator::grow(const std::vector<Value>& args) {
  static const std::string kFunction = "grow";
  expectAtLeast(kFunction, args, 2);
  if (args[0].valueType != Value::String) {
    throw WaveformGeneratorException(ErrorMessages::format(80, kFunction));
  }
  if (args[1].valueType != Value::Int) {
    throw WaveformGeneratorException(ErrorMessages::format(81, kFunction));
  }
  auto wave = findWave(args[0], 1, kFunction);
  warn(errMsg[231]);
  const int32_t length = args[1].toInt();
  if (length < 0) {
    throw WaveformGeneratorValueException(ErrorMessages::format(94, "2 (length)", kFunction), 2);
  }
  const Signal& signal = wave->signal;
  checkFitsReserve(signal.channels, static_cast<uint64_t>(length), 2);
  if (signal.reserveOnly) {
    return Signal(Signal::ReserveOnly{}, static_cast<std::size_t>(length), signal.markerBits);
  }
  const std::size_t count = static_cast<std::size_t>(length) * signal.channels;
  admitSamples(count);
  const SampleView view(signal);
  Samples data;
  MarkerBytes markers;
  data.reserve(count);
  markers.reserve(count);
  const std::size_t kept = std::min(count, view.size());
  view.appendTo(data, markers, 0, kept);
  data.resize(count, 0.0);
  markers.resize(count, 0);
  return withSamples(signal, std::move(data), std::move(markers), static_cast<std::size_t>(length));
}

Signal WaveformGenerator::scale(const Call& call) {
  expectCount(call, 2);
  auto wave = readWave(call.values[0], "1 (wave)", 1, call.function);
  const double factor = readDouble(call.values[1], "2 (factor)", call.function);
  const Signal& signal = wave->signal;
  if (signal.reserveOnly) return Signal(Signal::ReserveOnly{}, signal.length, signal.markerBits);
  admitSamples(signal.data.size());
  Signal result = signal;  // markers shared, samples replaced
  Samples scaled(signal.data.size());
  const double* in = signal.data.data();
  double* out = scaled.data();
  std::atomic<bool> beyond{false};
  parallel::forSlices(scaled.size(), parallel::kCheapSlice, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) out[i] = in[i] * factor;
    if (anyBeyond(out, first, last)) beyond.store(true, std::memory_order_relaxed);
  });
  result.data.assign(std::move(scaled));
  if (beyond.load()) warn(ErrorMessages::format(84, call.function));
  return result;
}

Signal WaveformGenerator::cut(const Call& call) {
  expectCount(call, 3);
  auto wave = readWave(call.values[0], "1 (wave)", 1, call.function);
  const int32_t from = readPositiveInt(call.values[1], "2 (from)", 2, call.function);
  const int32_t to = readPositiveInt(call.values[2], "3 (to)", 3, call.function);
  const Signal& signal = wave->signal;
  const auto length = static_cast<uint64_t>(signal.length);
  if (static_cast<uint64_t>(from) >= length) {
    throw WaveformGeneratorValueException(ErrorMessages::format(88, "2 (from)", call.function), 2);
  }
  if (static_cast<uint64_t>(to) >= length) {
    throw WaveformGeneratorValueException(ErrorMessages::format(88, "3 (to)", call.function), 3);
  }
  if (from == to) {
    Signal empty;
    empty.reserveOnly = signal.reserveOnly;
    return empty;
  }
  const std::size_t first = static_cast<std::size_t>(std::min(from, to));
  const std::size_t frames = static_cast<std::size_t>(std::abs(to - from)) + 1;
  if (signal.reserveOnly) return Signal(Signal::ReserveOnly{}, frames, signal.markerBits);

  const std::size_t channels = signal.channels;
  admitSamples(frames * channels);
  Samples data;
  MarkerBytes markers;
  data.reserve(frames * channels);
  markers.reserve(frames * channels);
  SampleView(signal).appendTo(data, markers, first * channels, frames * channels);
  Signal stretch = withSamples(signal, std::move(data), std::move(markers), frames);
  return from < to ? stretch : reverse(stretch);
}

Signal WaveformGenerator::flip(const Call& call) {
  expectCount(call, 1);
  const Signal& signal = readWave(call.values[0], "1 (waveform)", 1, call.function)->signal;
  if (!signal.reserveOnly && signal.channels != 0) {
    admitSamples(signal.data.size() / signal.channels * signal.channels);
  }
  return reverse(signal);
}

Signal WaveformGenerator::filter(const Call& call) {
  if (call.argumentCount() < 3) {
    throw WaveformGeneratorException(
        ErrorMessages::format(91, call.function, 3, call.argumentCount()));
  }
  const Signal& bWave = readWave(call.values[0], "1 (b)", 1, call.function)->signal;
  const Signal& aWave = readWave(call.values[1], "2 (a)", 2, call.function)->signal;
  const Signal& xWave = readWave(call.values[2], "3 (x)", 3, call.function)->signal;
  const SampleView b(bWave), a(aWave), x(xWave);
  if (a.size() == 0) throw WaveformGeneratorValueException("wave a needs at least one sample", 0);
  if (a.sample(0) == 0.0) {
    throw WaveformGeneratorValueException("first element of wave a can't be zero", 0);
  }
  if (b.size() == 0) throw WaveformGeneratorValueException("wave b needs at least one sample", 0);
  if (xWave.channels != 1) {
    throw WaveformGeneratorValueException("the filter function just supports one channel waveforms",
                                          0);
  }
  if (x.size() == 0) return xWave;

  // a[0]·y[k] = Σ b[j]·x[k − j] − Σ a[l]·y[k − l], starting from rest.
  admitSamples(x.size());
  const std::size_t na = a.size(), nb = b.size();
  // At most this many; the sizes are bounded by the wave memory, so the
  // product fits.
  chargeOperations(static_cast<uint64_t>(x.size()) * (na + nb));
  Samples y(x.size());
  for (std::size_t k = 0; k < y.size(); ++k) {
    double yk = 0.0;
    for (std::size_t l = 1; l <= std::min(k, na - 1); ++l) yk = yk - a.sample(l) * y[k - l];
    for (std::size_t j = 0; j <= std::min(k, nb - 1); ++j) yk = b.sample(j) * x.sample(k - j) + yk;
    y[k] = yk / a.sample(0);
  }
  return oneChannel(std::move(y));
}

Signal WaveformGenerator::circshift(const Call& call) {
  expectCount(call, 2);
  auto wave = readWave(call.values[0], "1 (wave)", 1, call.function);
  const int32_t frames = readPositiveInt(call.values[1], "2 (n)", 2, call.function);
  const Signal& signal = wave->signal;
  const std::size_t count = signal.data.size();
  // Nothing to rotate: a reserve-only waveform is all zeros, an empty one has no samples.
  if (signal.reserveOnly || count == 0) return signal;
  // In 64 bits the shift can neither wrap nor go negative.
  const std::size_t shift = static_cast<uint64_t>(frames) * signal.channels % count;
  admitSamples(count);
  Samples data(count);
  MarkerBytes markers(count);
  const double* samples = signal.data.data();
  const uint8_t* markerBytes = signal.marker.data();
  std::rotate_copy(samples, samples + shift, samples + count, data.begin());
  std::rotate_copy(markerBytes, markerBytes + shift, markerBytes + count, markers.begin());
  return withSamples(signal, std::move(data), std::move(markers), signal.length);
}

}  // namespace vexil
