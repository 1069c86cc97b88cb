/*
 * Turns the argument list of a waveform-playing built-in into per-device lists of wave
 * assignments, and checks the optional rate and trailing string arguments that follow the waves.
 * `parse` stores where the list begins, so that failures can report argument positions. It finds
 * the last wave or string argument and picks the implicit or explicit form from the kind of the
 * first argument. Both forms append to `waveAssignments` through the group's channel split.
 * `getMaxSampleLength` can only be used after `parse` has filled those lists. The free functions
 * read the rate exponent from the position that `parse` returned.
 */
#include "builtins/PlayArgs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <utility>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctionsException.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "foundation/ErrorMessages.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

// Kinds that may stand where a channel number goes. The implicit form refuses them outright, and
// the explicit form requires one to open each group.
bool isChannelNumberKind(VarType type) {
  return type == TYPE_VAR || type == TYPE_CONST || type == TYPE_CVAR;
}

// Wave and string arguments name waves. The last one of them marks where the wave part of the list
// ends.
bool isWaveKind(VarType type) { return type == TYPE_WAVE || type == TYPE_STRING; }

// A number that fits no 32-bit integer (or is none) would abort the value's
// own conversion; the caller reports it instead.
bool fitsInt32(double number) {
  // NaN and infinities fail `isfinite`. Both bounds are inclusive, so INT32_MIN and INT32_MAX
  // themselves pass.
  return std::isfinite(number) && number >= INT32_MIN && number <= INT32_MAX;
}

}  // namespace

// A Double goes through `printNumber`, so a numeric name reads as a whole number. Any other value
// uses its own `toString`.
std::string argumentText(const EvalResultValue& value) {
  if (value.value.valueType != Value::Double) return value.value.toString();
  return builtin::printNumber(value.value.toDouble());
}

EvalResultValue PlayArgs::filler() {
  // `isFiller` only tests for the kind const, so the -1 payload is never read. Any const argument
  // stored as an entry would count as a filler too.
  return EvalResultValue(TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{-1}));
}

// Channels are numbered across the whole group. For example, 2 channels per device and 3 devices
// give maxChannels 6. A negative device count yields no device lists at all.
PlayArgs::PlayArgs(const AWGCompilerConfig& config, std::shared_ptr<WavetableFront> table,
                   WarningCallback callback, std::string name, bool aux)
    : wavetable(std::move(table)),
      warningCallback(std::move(callback)),
      functionName(std::move(name)),
      channelsPerDevice(config.channelCounts[aux ? 1 : 0]),
      maxChannels(static_cast<std::int16_t>(channelsPerDevice * config.deviceCount)),
      waveAssignments(static_cast<std::size_t>(std::max(config.deviceCount, 0))) {}

std::uint64_t PlayArgs::indexOf(Position at) const {
  // Only meaningful after `parse` has set `argsBegin_`, and only for positions in that same
  // vector.
  return static_cast<std::uint64_t>(at - argsBegin_);
}

std::string PlayArgs::waveName(Position at) const {
  // A value of None means the argument has no compile-time value. It names no wave, so it is
  // refused at its own position.
  if (at->value.valueType == Value::None) {
    throw CustomFunctionsValueException(ErrorMessages::format(237, functionName), indexOf(at));
  }
  return argumentText(*at);
}

PlayArgs::Position PlayArgs::parse(const Arguments& args) {
  if (args.empty()) throw CustomFunctionsException(ErrorMessages::format(157, functionName));
  // Must be set before either parse routine runs, because their messages compute positions from
  // it.
  argsBegin_ = args.begin();

  Position waveEnd = args.end();
  // The whole list is scanned. An unbound parameter anywhere, even in a trailing rate, sets
  // `hasArgValue`, and `waveEnd` ends up one past the last wave or string argument.
  for (auto it = args.begin(); it != args.end(); ++it) {
    if (builtin::isUnboundParameter(*it)) hasArgValue = true;
    if (isWaveKind(it->varType)) waveEnd = it + 1;
  }

  // A leading wave or string selects the implicit form. Anything else must be a channel number
  // that opens an explicit group.
  const int count = isWaveKind(args.front().varType) ? parseImplicitChannels(args.begin(), waveEnd)
                                                     : parseExplicitChannels(args.begin(), waveEnd);
  // In the explicit form `count` counts assignments, not channels, so a group spread over two
  // devices counts twice here.
  if (count > maxChannels) {
    throw CustomFunctionsValueException(
        ErrorMessages::format(158, functionName, maxChannels, count), 0);
  }
  return waveEnd;
}

// `channel` is the 0-based global channel of the next argument. For example, with maxChannels 4, a
// 2-channel wave followed by a 1-channel wave fills channels 0 and 1 (filler) and then 2, and the
// routine returns 3.
int PlayArgs::parseImplicitChannels(Position first, Position last) {
  int channel = 0;
  for (Position it = first; it != last; ++it) {
    const std::uint64_t index = indexOf(it);
    if (isChannelNumberKind(it->varType)) {
      throw CustomFunctionsValueException(ErrorMessages::format(237, functionName), index);
    }
    // The message shows the 1-based channel number, so the first argument beyond a 4-channel group
    // reports 5.
    if (!addChannelWave(channel, *it)) {
      throw CustomFunctionsValueException(ErrorMessages::format(235, channel + 1, maxChannels),
                                          index);
    }
    // An unbound parameter has no wave to load yet, so it is counted as a single channel.
    if (builtin::isUnboundParameter(*it)) {
      ++channel;
      continue;
    }

    // The wave's samples are read here, and its channel count decides how many further channels it
    // occupies.
    const auto wave = secureLoadWaveform(waveName(it), index);
    const int channels = wave->signal.channels;
    // Each further channel of a multi-channel wave gets a filler on the next global channel. This
    // may cross into the next device's list.
    for (int extra = 1; extra < channels; ++extra) {
      if (!addChannelWave(channel + extra, filler())) {
        throw CustomFunctionsValueException(
            ErrorMessages::format(235, channel + extra + 1, maxChannels), index);
      }
    }
    channel += channels;
  }
  return channel;
}

int PlayArgs::parseExplicitChannels(Position first, Position last) {
  int count = 0;
  // Used as the position for message 238, one past the range. Since `parse` passes the list's
  // begin as `first`, this equals the index of `waveEnd`.
  const auto rangeLength = static_cast<std::uint64_t>(last - first);
  Position it = first;
  while (it != last) {
    // Only const arguments are consumed as channel numbers below. A var or cvar passes this test
    // and is then taken as the group's wave.
    if (!isChannelNumberKind(it->varType)) {
      throw CustomFunctionsValueException(ErrorMessages::format(237, functionName), indexOf(it));
    }

    // Device index -> device-local channels of this group, in order of appearance.
    std::map<int, std::vector<std::int32_t>> group;
    for (; it->varType == TYPE_CONST; ++it) {
      if (!builtin::isUnboundParameter(*it)) {
        // The number is truncated toward zero, so 2.7 means channel 2. The negated range test also
        // refuses NaN.
        const double number = std::trunc(it->value.toDouble());
        if (!(number >= 1 && number <= maxChannels)) {
          throw CustomFunctionsValueException(
              ErrorMessages::format(235, argumentText(*it), maxChannels), indexOf(it));
        }
        const int channel = static_cast<int>(number);
        // Example: with 2 channels per device, global channel 3 lands on device 1 as local channel
        // 1.
        std::vector<std::int32_t>& local = group[(channel - 1) / channelsPerDevice];
        const std::int32_t localChannel = (channel - 1) % channelsPerDevice + 1;
        // Duplicates are refused only within one group. Another group may name the same channel
        // again.
        if (std::find(local.begin(), local.end(), localChannel) != local.end()) {
          throw CustomFunctionsValueException(ErrorMessages::format(239, channel), indexOf(it));
        }
        local.push_back(localChannel);
      }
      // A channel number that ends the range leaves its group without a wave.
      if (it + 1 == last) {
        throw CustomFunctionsValueException(ErrorMessages::format(238, functionName), rangeLength);
      }
    }

    // The first argument that is no channel number is the group's wave.
    if (!builtin::isUnboundParameter(*it)) {
      // An empty name marks a silent channel, so no wave is looked up for it.
      const std::string name = waveName(it);
      if (!name.empty()) {
        const auto wave = secureLoadWaveform(name, indexOf(it));
        // Each explicit group plays a single channel, so a wave with two or more channels is
        // refused.
        if (wave->signal.channels >= 2) {
          throw CustomFunctionsValueException(
              ErrorMessages::format(236, name, 1, wave->signal.channels), indexOf(it));
        }
      }
    }
    // The group's wave argument is copied into one entry per device it touches. Channels 1 and 3
    // with 2 per device give two entries and add 2 to the count.
    for (auto& [device, channels] : group) {
      waveAssignments[static_cast<std::size_t>(device)].push_back({*it, std::move(channels)});
      ++count;
    }
    ++it;
  }
  return count;
}

// Example: with 2 channels per device, global channel 3 becomes device 1, local channel 2.
bool PlayArgs::addChannelWave(int channel, const EvalResultValue& value) {
  if (channel < 0 || channel >= maxChannels) return false;
  const auto device = static_cast<std::size_t>(channel / channelsPerDevice);
  waveAssignments[device].push_back({value, {channel % channelsPerDevice + 1}});
  return true;
}

std::shared_ptr<WaveformFront> PlayArgs::secureLoadWaveform(const std::string& name,
                                                            std::uint64_t argIndex) {
  auto wave = wavetable->getWaveformByName(name);
  if (!wave) throw CustomFunctionsValueException(ErrorMessages::format(226, name), argIndex);
  // A name shared by several waves still resolves to one of them, and the user is warned with that
  // wave's file path, or an empty path when it has no file.
  if (wave->nameNotUnique && warningCallback) {
    warningCallback(ErrorMessages::format(234, name, wave->file ? wave->file->path : ""));
  }
  try {
    // A load failure is rethrown as a value error at the argument that named the wave.
    wavetable->loadWaveform(wave);
  } catch (const WavetableException& e) {
    throw CustomFunctionsValueException(e.what(), argIndex);
  }
  return wave;
}

int PlayArgs::getMaxSampleLength() const {
  std::int32_t longest = 0;
  for (const auto& device : waveAssignments) {
    for (const WaveAssignment& entry : device) {
      // An unbound parameter ends the scan of this device's list, and the remaining entries of
      // that device are not looked at.
      if (builtin::isUnboundParameter(entry.argument)) break;
      if (isFiller(entry.argument)) continue;
      const std::string name = argumentText(entry.argument);
      if (name.empty()) continue;
      const auto wave = wavetable->getWaveformByName(name);
      if (!wave) throw CustomFunctionsValueException(ErrorMessages::format(232, name), 0);
      // A wave with neither a file nor a generator function has no samples to measure.
      if (!wave->file && wave->genFunc.empty()) {
        throw CustomFunctionsValueException(ErrorMessages::format(233), 0);
      }
      longest = std::max(longest, static_cast<std::int32_t>(wave->signal.length));
    }
  }
  return longest;
}

int parseOptionalRate(PlayArgs::Position argsBegin, PlayArgs::Position argsEnd,
                      PlayArgs::Position waveEnd, const std::string& functionName, bool aux) {
  // Only zero or one argument may follow the waves. With two or more, the first one past the waves
  // is refused.
  const auto trailing = argsEnd - waveEnd;
  if (trailing == 1) {
    checkPlayRateArgument(*waveEnd, functionName, static_cast<std::uint64_t>(waveEnd - argsBegin),
                          aux);
    return getPlayRate(*waveEnd, functionName, aux);
  }
  if (trailing == 0) return aux ? 5 : -1;
  throw CustomFunctionsValueException(ErrorMessages::format(237, functionName),
                                      static_cast<std::uint64_t>(waveEnd - argsBegin));
}

// Example: an auxiliary rate given as 7 returns 5, and a plain rate of 7 returns 7.
int getPlayRate(const EvalResultValue& value, const std::string& functionName, bool aux) {
  if (value.varType != TYPE_CONST && value.varType != TYPE_CVAR) {
    throw CustomFunctionsException(ErrorMessages::format(159, functionName, str(value.varType)));
  }
  // A parameter without a value has no rate yet; its call plays nothing.
  if (builtin::isUnboundParameter(value)) return aux ? 5 : -1;
  const double number = value.value.toDouble();
  if (!fitsInt32(number)) {
    throw CustomFunctionsException(ErrorMessages::format(5, argumentText(value), 32));
  }
  const int rate = static_cast<int>(number);
  return aux ? rate - 2 : rate;
}

void checkPlayRateArgument(const EvalResultValue& value, const std::string& functionName,
                           std::uint64_t argIndex, bool aux) {
  // Other kinds are refused by getPlayRate; a parameter has no rate yet.
  if (value.varType != TYPE_CONST && value.varType != TYPE_CVAR) return;
  if (builtin::isUnboundParameter(value)) return;
  // The exponent goes into a 4-bit field of the play configuration; an
  // auxiliary play's rate is given 2 higher. Too fast an auxiliary rate is
  // the caller's own message, so only its upper bound is checked here.
  const double number = value.value.toDouble();
  const double highest = kMaxPlayRate + (aux ? 2.0 : 0.0);
  // The bound is exclusive at highest + 1, so fractions pass. A plain 15.5 passes and 16 fails. An
  // auxiliary rate passes up to just under 18.
  if (!(number >= 0.0 && number < highest + 1.0)) {
    throw CustomFunctionsValueException(ErrorMessages::format(110, argIndex, functionName),
                                        argIndex);
  }
}

std::optional<std::string> parseOptionalString(std::vector<EvalResultValue>& args) {
  // Only the very last argument is looked at. A string earlier in the list stays where it is.
  if (args.empty() || args.back().varType != TYPE_STRING) return std::nullopt;
  std::string text = args.back().value.toString();
  args.pop_back();
  return text;
}

}  // namespace vexil
