#pragma once
// The wave arguments of a waveform-playing built-in, read into an assignment
// of waves to the output channels of every device of the sequencer's group.
// Two forms are accepted: a row of waves on consecutive channels from 1
// ("implicit"), or groups of channel numbers each followed by one wave
// ("explicit"). Channels are numbered from 1 across the whole group. `parse`
// tells where the waves end, so that the caller reads its own trailing
// arguments (a rate, a window, an index) from there.
//
// Failures are thrown as CustomFunctionsException or
// CustomFunctionsValueException; a value exception names the argument's
// position in the list given to `parse`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/EvalResultValue.hpp"

namespace vexil {

struct AWGCompilerConfig;
class WaveformFront;
class WavetableFront;

class PlayArgs {
 public:
  using Arguments = std::vector<EvalResultValue>;
  using Position = Arguments::const_iterator;
  using WarningCallback = std::function<void(const std::string&)>;

  struct WaveAssignment {
    // The wave argument as given, or a filler entry (see isFiller).
    EvalResultValue argument;
    // Device-local channels, from 1, that play this entry.
    std::vector<std::int32_t> channels;
  };

  // A filler stands for a further channel of a multi-channel wave given in
  // the implicit form; callers tell it from a wave by its kind const.
  static EvalResultValue filler();
  static bool isFiller(const EvalResultValue& value) { return value.varType == TYPE_CONST; }

  // `aux` selects the channel count of the auxiliary plays.
  PlayArgs(const AWGCompilerConfig& config, std::shared_ptr<WavetableFront> wavetable,
           WarningCallback warningCallback, std::string functionName, bool aux);

  // Reads the waves of `args` (once per object); returns the position just
  // after the last wave or string argument, or the end when there is none.
  Position parse(const Arguments& args);
  // The longest sample length among the waves of the assignments (0 for none).
  int getMaxSampleLength() const;

  // Each returns the number of channels (implicit) or assignments (explicit) made.
  int parseImplicitChannels(Position first, Position last);
  int parseExplicitChannels(Position first, Position last);
  // Appends an entry for the 0-based global `channel`; false when it lies
  // beyond the group.
  bool addChannelWave(int channel, const EvalResultValue& value);
  // The wave named `name`, its samples read; `argIndex` goes into failures.
  std::shared_ptr<WaveformFront> secureLoadWaveform(const std::string& name,
                                                    std::uint64_t argIndex);

  std::shared_ptr<WavetableFront> wavetable;
  WarningCallback warningCallback;
  std::string functionName;
  std::int16_t channelsPerDevice;
  std::int16_t maxChannels;
  // One list per device of the group, in argument order.
  std::vector<std::vector<WaveAssignment>> waveAssignments;
  // Some argument is a user-function parameter without a value of its own.
  bool hasArgValue = false;

 private:
  // The position of `at` in the list given to `parse`.
  std::uint64_t indexOf(Position at) const;
  // The name a wave-position argument gives; message 237 for one without a
  // compile-time value (a var), which names no wave.
  std::string waveName(Position at) const;

  Position argsBegin_{};
};

// The rate exponent behind the waves: the one argument after `waveEnd`, or
// -1 (5 for auxiliary plays) when there is none.
int parseOptionalRate(PlayArgs::Position argsBegin, PlayArgs::Position argsEnd,
                      PlayArgs::Position waveEnd, const std::string& functionName, bool aux);
int getPlayRate(const EvalResultValue& value, const std::string& functionName, bool aux);
// The largest rate exponent a play configuration holds (a 4-bit field).
inline constexpr int kMaxPlayRate = 15;
// Value error 110 at `argIndex` for a compile-time rate the play
// configuration cannot hold: negative or above kMaxPlayRate (an
// auxiliary rate, given 2 higher, above kMaxPlayRate + 2). Other kinds pass.
void checkPlayRateArgument(const EvalResultValue& value, const std::string& functionName,
                           std::uint64_t argIndex, bool aux);
// Removes a trailing string argument from `args` and returns its text.
std::optional<std::string> parseOptionalString(std::vector<EvalResultValue>& args);

// The text of a compile-time value as a wave name: whole numbers without a fraction.
std::string argumentText(const EvalResultValue& value);

}  // namespace vexil
