#pragma once
// The registry and caller of the built-in waveform functions ("zeros", "sine",
// "gauss", "join", ...). Given a function name and argument values known at
// compile time it reads and checks the arguments, computes the samples and
// registers them as a generated waveform of the front wave table. A call equal
// to an earlier one (same function, equal arguments) gets the earlier record,
// so identical waveforms take waveform memory once; the random functions and
// "placeholder" are never shared.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/Value.hpp"
#include "waves/CowVector.hpp"
#include "waves/ReleasedSamples.hpp"
#include "waves/Signal.hpp"
#include "waves/WaveformGeneratorException.hpp"

namespace vexil {

class CancelCallback;
class EvalResults;
class WaveformFront;
class WavetableFront;

namespace wavegen {
struct FunctionSpec;
struct Call;
}  // namespace wavegen

class WaveformGenerator : public SampleRegenerator {
 public:
  using Handler = std::function<Signal(const std::vector<Value>&)>;
  using WarningCallback = std::function<void(const std::string&)>;

  // Makes the samples the wave table gives up again, as long as it lives.
  WaveformGenerator(std::shared_ptr<WavetableFront> wavetable, WarningCallback warningCallback);
  ~WaveformGenerator() override;
  // One generator serves one wave table and its warning sink.
  WaveformGenerator(const WaveformGenerator&) = delete;
  WaveformGenerator& operator=(const WaveformGenerator&) = delete;

  // True for every registered name, deprecated ones included.
  bool functionExists(const std::string& name) const;

  // The waveform record of the call: an earlier identical one, or a new one.
  std::shared_ptr<WaveformFront> call(const std::string& name, const std::vector<Value>& args);
  // `call`, as a wave value whose compile-time value is the record's name.
  std::shared_ptr<EvalResults> eval(const std::string& name, const std::vector<Value>& args);
  // The sharing step of `call`, with any handler.
  std::shared_ptr<WaveformFront> getOrCreateWaveform(const std::string& name,
                                                     const std::vector<Value>& args,
                                                     const Handler& handler);
  // Makes sure a zero waveform of `length` samples exists and is marked for loading.
  void createDummyWaveform(int32_t length);

  // The waveforms named by the arguments side by side (channels concatenated),
  // zero-padded to the longest or to a trailing integer minimum length.
  Signal merge(const std::vector<Value>& args);
  // `merge`, then the frames of the merged channels one after another in one channel.
  Signal mergeInterleaved(const std::vector<Value>& args);
  // The waveform named by the first argument cut or zero-padded to the second.
  Signal grow(const std::vector<Value>& args);

  // Argument readers. `argumentName` is the position and role ("2 (amplitude)"),
  // `index` the 1-based position reported by a value exception.
  double readDouble(Value value, const std::string& argumentName,
                    const std::string& functionName) const;
  // Warns (without limiting) when the amplitude lies outside ±1.
  double readDoubleAmplitude(Value value, const std::string& argumentName,
                             const std::string& functionName) const;
  int32_t readInt(Value value, const std::string& argumentName, int32_t index,
                  const std::string& functionName) const;
  // Zero is accepted.
  int32_t readPositiveInt(Value value, const std::string& argumentName, int32_t index,
                          const std::string& functionName) const;
  // The waveform a text names, loaded.
  std::shared_ptr<WaveformFront> readWave(Value value, const std::string& argumentName,
                                          int32_t index, const std::string& functionName) const;

  // SampleRegenerator: the registered functions whose results are shared make the
  // same samples from the same arguments; remaking gives no warnings again.
  bool regenerates(const std::string& functionName) const override;
  Signal regenerate(const WaveformFront& waveform, const Sources& sources) override;

  // Asked by the random functions; empty or expired means never cancelled.
  std::weak_ptr<CancelCallback> cancelCallback;
  // Asked with the count of samples (all channels) that a waveform about to
  // be made for the wave table will hold, before any of them is made; throws
  // to refuse them. Empty: every count is admitted. Samples made again after
  // the table gave them up were admitted when they were first made.
  std::function<void(uint64_t samples)> sampleAdmission;
  // Charged, before it runs, with the multiply-adds of work that grows
  // faster than the samples it makes (a filter takes a sum over both
  // coefficient waves for every sample); throws to refuse it. Empty: nothing
  // is charged.
  std::function<void(uint64_t operations)> workCharge;

 private:
  // The built-in functions in registration order: name, argument rules, implementation.
  static const std::vector<wavegen::FunctionSpec>& registry();
  static const std::unordered_map<std::string_view, const wavegen::FunctionSpec*>& registryByName();
  Handler bind(const wavegen::FunctionSpec& entry);
  // Reads the arguments of a function with argument rules, in call order.
  void readArguments(wavegen::Call& call) const;
  void warn(const std::string& message) const;
  // True when an argument names a waveform that was changed in place.
  bool namesModifiedWaveform(const std::vector<Value>& args) const;
  // Refuses, before anything is allocated, a result that cannot fit waveform
  // memory, then asks for its samples to be admitted.
  void checkFits(uint64_t channels, uint64_t length, int32_t argumentIndex) const;
  // `checkFits` for a result that may be reserve-only: its samples, if it has
  // any, are admitted once that is known.
  void checkFitsReserve(uint64_t channels, uint64_t length, int32_t argumentIndex) const;
  // Asks `sampleAdmission` for `count` samples of a waveform that `getOrCreateWaveform`
  // makes for the wave table.
  void admitSamples(uint64_t count) const;
  // Charges `workCharge` with `operations`, unless samples are made again:
  // their work was charged when they were first made.
  void chargeOperations(uint64_t operations) const;
  std::shared_ptr<WaveformFront> findWave(const Value& value, int32_t index,
                                          const std::string& functionName) const;

  // Shapes and windows.
  Signal zeros(const wavegen::Call& call);
  Signal ones(const wavegen::Call& call);
  Signal rect(const wavegen::Call& call);
  Signal ramp(const wavegen::Call& call);
  Signal sin(const wavegen::Call& call);
  Signal cos(const wavegen::Call& call);
  Signal sawtooth(const wavegen::Call& call);
  Signal triangle(const wavegen::Call& call);
  Signal sinc(const wavegen::Call& call);
  Signal gauss(const wavegen::Call& call);
  Signal drag(const wavegen::Call& call);
  Signal rrc(const wavegen::Call& call);
  Signal blackman(const wavegen::Call& call);
  Signal hamming(const wavegen::Call& call);
  Signal hann(const wavegen::Call& call);
  Signal chirp(const wavegen::Call& call);
  Signal vect(const wavegen::Call& call);
  // The checks shared by the periodic shapes and by the pulses.
  void checkPeriods(const wavegen::Call& call, bool zeroAllowed) const;
  void checkPulse(const wavegen::Call& call) const;
  void warnPositionBeyondEnd(const wavegen::Call& call) const;
  // Combining and transforming.
  Signal join(const wavegen::Call& call);
  Signal add(const wavegen::Call& call);
  Signal multiply(const wavegen::Call& call);
  Signal interleave(const wavegen::Call& call);
  Signal scale(const wavegen::Call& call);
  Signal cut(const wavegen::Call& call);
  Signal flip(const wavegen::Call& call);
  Signal filter(const wavegen::Call& call);
  Signal circshift(const wavegen::Call& call);
  // Noise, markers and placeholders.
  Signal rand(const wavegen::Call& call);
  Signal randomGauss(const wavegen::Call& call);
  Signal randomUniform(const wavegen::Call& call);
  Signal mask(const wavegen::Call& call);
  Signal marker(const wavegen::Call& call);
  Signal lfsrGaloisMarker(const wavegen::Call& call);
  Signal placeholder(const wavegen::Call& call);

  // The registry's entries by name: one table of the process, made on first
  // use and only read afterwards, as every compilation makes a generator.
  const std::unordered_map<std::string_view, const wavegen::FunctionSpec*>& functions;
  std::shared_ptr<WavetableFront> wavetable;
  WarningCallback warningCallback;
  // While samples are made again: the records the waveform arguments name.
  const Sources* remakingFrom_ = nullptr;
  // While `getOrCreateWaveform` makes a waveform that the wave table will hold.
  bool makingForTable_ = false;

 public:
  // The marker bytes of most generated waveforms are all zero: those of one length
  // share one buffer, which a write through any of them copies first.
  CowVector<uint8_t> zeroMarkers(std::size_t count);
  // Whether the signal's marker bytes are such a shared zero buffer (false does not
  // mean that some marker byte is set).
  bool hasZeroMarkers(const Signal& signal) const;
  // A one-channel signal of the samples, marker bytes 0.
  Signal oneChannel(Samples&& samples);

 private:
  static constexpr std::size_t kMostZeroMarkerBytes = std::size_t{64} << 20;
  std::unordered_map<std::size_t, std::shared_ptr<MarkerBytes>> zeroMarkers_;
  std::size_t zeroMarkerBytes_ = 0;
};

}  // namespace vexil
