// The plain play built-ins (`playWave`, `playWaveNow`, `prefetch`,
// `playWaveDigTrigger`) and the services they share with the other plays:
// merging the waves of a device into one wave, the length checks and the
// wait for a play's duration. A play emits one placeholder whose node the
// load planner later turns into the load and play instructions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "builtins/PlayArgs.hpp"
#include "builtins/PlaySupport.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/AwgDeviceType.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"
#include "waves/Waveform.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WaveformGeneratorException.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

using SubFunc = CustomFunctions::SubFunc;
using WavePtr = std::shared_ptr<WaveformFront>;

// The name each variant of `play` reports in its messages, by SubFunc value.
constexpr std::array<std::string_view, 5> kPlayNames = {"prefetch", "playWave", "playAuxWave",
                                                        "playWaveNow", "playWaveDigTrigger"};

using play_support::kAllSuppressed;
// Two entries of 7 bits each. These are the same 14 bits that kAllSuppressed sets.
constexpr int kRoutingBits = 14;
// Bits of the routing word per entry of a device's list.
constexpr int kRoutingStride = 7;
// The user register a dummy play waits on.
constexpr AsmCommands::Address kPlayWaitRegister = 30;
// Names of the merged waves of the other devices of a group.
const std::string kOtherDeviceWaveBase = "otherDevice";
// A rate beyond this exponent cannot be played; it only keeps the cycle count finite.
constexpr int kMaxRateShift = 31;

bool isTextEmpty(const EvalResultValue& value) { return argumentText(value).empty(); }

// One name per device of the group, in device order. A device without a merged wave gets nullopt.
std::vector<std::optional<std::string>> wavesPerDevice(const std::vector<WavePtr>& waves) {
  std::vector<std::optional<std::string>> names;
  names.reserve(waves.size());
  for (const WavePtr& wave : waves) {
    names.push_back(wave ? std::optional<std::string>(wave->name) : std::nullopt);
  }
  return names;
}

}  // namespace

namespace play_support {

// Starts with every channel suppressed and clears one bit for each routed channel. Example:
// entries with a wave on channel 1 and a wave on channel 2 clear bits 0 and 8, giving 0x3EFE.
std::uint32_t routingWord(const std::vector<PlayArgs::WaveAssignment>& entries,
                          bool routeSilent) {
  std::uint32_t word = kAllSuppressed;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A filler's text is "-1", not empty, so fillers are always routed.
    if (!routeSilent && isTextEmpty(entries[i].argument)) continue;
    for (const std::int32_t channel : entries[i].channels) {
      const std::int64_t bit = kRoutingStride * static_cast<std::int64_t>(i) + channel - 1;
      // Bits outside the word are ignored, so a third entry (i = 2, bit 14 and up) routes nothing.
      if (bit >= 0 && bit < kRoutingBits) word &= ~(std::uint32_t{1} << bit);
    }
  }
  return word;
}

std::vector<EvalResultValue> namedWaves(const std::vector<PlayArgs::WaveAssignment>& entries) {
  std::vector<EvalResultValue> waves;
  for (const auto& entry : entries) {
    if (!PlayArgs::isFiller(entry.argument)) waves.push_back(entry.argument);
  }
  return waves;
}

// At least two named waves, with the first one silent.
bool playsOnSecondChannelOnly(const std::vector<PlayArgs::WaveAssignment>& entries) {
  const std::vector<EvalResultValue> waves = namedWaves(entries);
  return waves.size() >= 2 && isTextEmpty(waves.front());
}

// A negative rate counts as shift 0, and shifts above 31 are capped. Example with length 64 and
// rate 0: VANTOR gives 71 / 8 = 8, minus 3 = 5 cycles. The other types give 67 / 4 = 16 cycles.
int dummyPlayCycles(std::int32_t deviceType, int length, int rate) {
  const int shift = std::clamp(rate, 0, kMaxRateShift);
  if (deviceType == static_cast<std::int32_t>(AwgDeviceType::VANTOR)) {
    const std::int64_t t = ((std::int64_t{length} + 7) << shift) / 8;
    return t < 4 ? 0 : static_cast<int>(t - 3);
  }
  return static_cast<int>(((std::int64_t{length} + 3) << shift) / 4);
}

}  // namespace play_support

using namespace play_support;

// ---- Handlers ----

EvalResults::Ptr CustomFunctions::prefetch(const Arguments& args, ScopePtr scope) {
  return play(args, std::move(scope), SubFunc::Prefetch);
}

EvalResults::Ptr CustomFunctions::playWave(const Arguments& args, ScopePtr scope) {
  return play(args, std::move(scope), SubFunc::Play);
}

EvalResults::Ptr CustomFunctions::playWaveNow(const Arguments& args, ScopePtr scope) {
  return play(args, std::move(scope), SubFunc::Now);
}

EvalResults::Ptr CustomFunctions::playWaveDigTrigger(const Arguments& args, ScopePtr scope) {
  // A digital-trigger play is refused as soon as the group has two or more devices.
  if (config.deviceCount >= 2) {
    throw CustomFunctionsException(ErrorMessages::format(59, "playWaveDigTrigger"));
  }
  return play(args, std::move(scope), SubFunc::DigTrigger);
}

// ---- The common play ----

EvalResults::Ptr CustomFunctions::play(const Arguments& givenArgs, ScopePtr scope, SubFunc mode) {
  // Indexes by the SubFunc value. `at` throws for a value outside the five names.
  const std::string name(kPlayNames.at(static_cast<std::size_t>(mode)));
  if (givenArgs.empty()) throw CustomFunctionsException(ErrorMessages::format(61, name, 1, 0));

  std::uint32_t trigger = 0;
  // Copied so that the trigger argument can be removed. Positions in later messages then count
  // from the argument after the trigger.
  Arguments args = givenArgs;
  if (mode == SubFunc::DigTrigger) {
    const EvalResultValue& first = args.front();
    if (first.varType != TYPE_CONST && first.varType != TYPE_CVAR) {
      throw CustomFunctionsException(ErrorMessages::format(62, name));
    }
    // A parameter without a value (the definition pass of a user function)
    // is checked when the function is called with one; nothing plays now.
    if (builtin::isUnboundParameter(first)) return EvalResults::make(TYPE_VOID);
    const double number = first.value.toDouble();
    // Only exactly 1 or 2 are accepted. A fractional 1.5 is refused rather than truncated.
    if (number != 1.0 && number != 2.0) {
      throw CustomFunctionsException(ErrorMessages::format(214, name, "1 or 2"));
    }
    trigger = static_cast<std::uint32_t>(number);
    args.erase(args.begin());
  }

  PlayArgs playArgs(config, wavetable, warningCallback, name, /*aux=*/false);
  const PlayArgs::Position waveEnd = playArgs.parse(args);
  // The rate is read even for a definition pass, so its kind is still checked there.
  const int rate = parseOptionalRate(args.begin(), args.end(), waveEnd, name, /*aux=*/false);

  auto result = EvalResults::make(TYPE_VOID);
  // A parameter without a value (the definition pass of a user function) plays nothing.
  if (playArgs.hasArgValue) return result;

  // The longest wave across every device serves as the minimum length of each merged wave, so all
  // devices of the group play for the same duration.
  const int maxLength = playArgs.getMaxSampleLength();
  const int compiled = config.deviceIndex;
  std::vector<WavePtr> waves(playArgs.waveAssignments.size());
  std::uint32_t suppress = kAllSuppressed;
  bool secondChannelOnly = false;
  for (std::size_t device = 0; device < waves.size(); ++device) {
    const auto& entries = playArgs.waveAssignments[device];
    // A device without entries keeps a null wave, which shows up as nullopt in `wavesPerDev`.
    if (entries.empty()) continue;
    const Arguments deviceWaves = namedWaves(entries);
    const bool isCompiled = static_cast<int>(device) == compiled;
    if (isCompiled) {
      // Only the compiled device's routing word and second-channel flag reach the play
      // instruction.
      suppress = routingWord(entries, /*routeSilent=*/false);
      secondChannelOnly = playsOnSecondChannelOnly(entries);
    }
    // Waves of the other devices are merged into their own table; only their names reach the node.
    waves[device] = mergeWaveforms(deviceWaves, config.channelCounts[0], /*interleave=*/false, name,
                                   maxLength, /*forOtherDevice=*/!isCompiled);
  }

  // A device index outside the group leaves `wave` null. That means a dummy play when there is no
  // single-slot cache, and an empty result for a prefetch.
  const bool compiledInGroup = compiled >= 0 && static_cast<std::size_t>(compiled) < waves.size();
  const WavePtr wave = compiledInGroup ? waves[static_cast<std::size_t>(compiled)] : nullptr;
  if (mode == SubFunc::DigTrigger) checkWaveformMinLengthTrig(wave);
  checkOffspecWaveLength(wave, static_cast<int>(constants.minPlayLength));

  if (mode == SubFunc::Prefetch) {
    if (!wave) return result;
    // A prefetch needs the single-slot cache. Without one, a prefetch whose device has a wave is
    // an error.
    if (!config.singleSlotCache) throw CustomFunctionsException(errMsg[165]);
    AsmList::Asm entry = asmCommands->asmPrefetch(wave, compiled, 0, maxLength);
    entry.node->wavesPerDev = wavesPerDevice(waves);
    entry.node->deviceIndex = compiled;
    result->node = entry.node;
    result->addAssembler(std::move(entry));
    return result;
  }

  // Without the single-slot cache, a device with no wave of its own still has to stay in step with
  // the group.
  if (!config.singleSlotCache && !wave) {
    // Another device of the group plays: this one waits as long as that play lasts.
    generator->createDummyWaveform(maxLength);
    AsmList::Asm entry = asmCommands->asmDummyPlay();
    entry.node->wavesPerDev = wavesPerDevice(waves);
    entry.node->deviceIndex = compiled;
    result->node = entry.node;
    result->addAssembler(std::move(entry));
    // The wait lasts as long as the longest wave takes at the given rate.
    const auto wait = waitPlay(dummyPlayCycles(config.deviceType, maxLength, rate), scope);
    for (const AsmList::Asm& waitEntry : wait->asmEntries) result->addAssembler(waitEntry);
    return result;
  }

  AsmList::Asm entry = asmCommands->asmPlay(
      waves, compiled, secondChannelOnly, /*now=*/mode == SubFunc::Now, /*hold=*/false, rate,
      suppress, /*is4Channel=*/false, AsmRegister(0), maxLength, AsmRegister(), trigger);
  result->node = entry.node;
  result->addAssembler(std::move(entry));
  return result;
}

// ---- Merging ----

std::shared_ptr<WaveformFront> CustomFunctions::mergeWaveforms(const Arguments& waves,
                                                               std::int16_t maxChannels,
                                                               bool interleave,
                                                               const std::string& functionName,
                                                               int minLength, bool forOtherDevice) {
  WavePtr merged;
  try {
    std::vector<Value> items;
    std::int64_t longest = 0;
    for (const EvalResultValue& wave : waves) {
      const std::string waveName = argumentText(wave);
      // Silent entries are dropped from the merge. If every entry is silent, message 238 follows.
      if (waveName.empty()) continue;
      items.emplace_back(waveName);
      longest = std::max<std::int64_t>(longest, wavetable->getWaveformSampleLength(waveName));
    }
    if (items.empty()) {
      throw CustomFunctionsValueException(ErrorMessages::format(238, functionName), 0);
    }
    const std::size_t named = items.size();
    // The trailing item is the required length, or 0 when the waves are already long enough. Since
    // `items` also keys reuse, merges that differ only in padding stay distinct.
    items.emplace_back(static_cast<std::int32_t>(longest < minLength ? minLength : 0));

    // Merged waves of the other devices stay out of the compiler's table;
    // the waves they are made of are read from it. Their names come from a
    // base of their own: the planner looks the names of every device up in
    // the compiler's table, where a generated name of the same counter exists.
    const auto shared = [&](const std::string& descriptor, const WaveformGenerator::Handler& make) {
      if (!forOtherDevice) return generator->getOrCreateWaveform(descriptor, items, make);
      // An identical merge made earlier for another device is reused instead of generating it
      // again.
      if (auto earlier = otherDeviceWavetable->getWaveformByFunDescr(descriptor, items)) {
        return earlier;
      }
      // The name is built from the base, the current line number and the other-device table's
      // size, so successive entries get distinct names.
      const std::string uniqueName =
          getUniqueName(kOtherDeviceWaveBase, wavetable->manager().lineNr,
                        static_cast<std::int32_t>(otherDeviceWavetable->size()));
      return otherDeviceWavetable->newWaveform(uniqueName, make(items), descriptor, items);
    };

    // A single wave is used as it stands and only grows when it is shorter than `minLength`.
    if (named == 1) {
      merged = wavetable->getWaveformByName(items.front().toString());
      if (static_cast<std::int64_t>(merged->signal.length) < minLength) {
        merged =
            shared("playWave", [this](const std::vector<Value>& a) { return generator->grow(a); });
      }
    } else if (interleave) {
      merged = shared("playWaveI", [this](const std::vector<Value>& a) {
        return generator->mergeInterleaved(a);
      });
    } else {
      merged =
          shared("playWave", [this](const std::vector<Value>& a) { return generator->merge(a); });
    }
  } catch (const WavetableException& e) {
    throw CustomFunctionsValueException(e.what(), 0);
  } catch (const WaveformGeneratorException& e) {
    throw CustomFunctionsValueException(e.what(), 0);
  } catch (const WaveformGeneratorValueException& e) {
    // Generator value errors keep their own argument index. The other failures are reported at
    // position 0.
    throw CustomFunctionsValueException(e.what(), e.argumentIndex());
  }

  // Checked after merging, because the merged wave's channel count is only known then.
  if (merged->signal.channels > maxChannels) {
    throw CustomFunctionsValueException(
        ErrorMessages::format(158, functionName, maxChannels, merged->signal.channels), 0);
  }
  return merged;
}

// ---- Length checks ----

void CustomFunctions::checkWaveformMinLengthTrig(const std::shared_ptr<WaveformFront>& wave) const {
  // A null wave (no wave for the compiled device) is not checked.
  if (!wave) return;
  const auto minimum = static_cast<std::int64_t>(constants.minDigTriggerWaveLength);
  if (static_cast<std::int32_t>(wave->signal.length) >= minimum) return;
  throw CustomFunctionsException(ErrorMessages::format(244, std::to_string(minimum)));
}

int CustomFunctions::checkPlayMinLength(int length) const {
  const auto minimum = static_cast<int>(constants.minPlayLength);
  if (length >= minimum) return length;
  // A short length is not an error: it warns and returns the minimum instead.
  warn(ErrorMessages::format(246, length, minimum));
  return minimum;
}

int CustomFunctions::checkPlayAlignment(int length) const {
  const auto granularity = static_cast<int>(constants.playLengthGranularity);
  if (granularity <= 0 || length % granularity == 0) return length;
  // Rounds up to the next multiple. Example: granularity 16 and length 40 give 48, with a warning.
  const int aligned = (length / granularity + 1) * granularity;
  warn(ErrorMessages::format(230, length, granularity, aligned));
  return aligned;
}

// Warns but never throws. A short wave gets only the length warning, and the alignment check is
// skipped.
void CustomFunctions::checkOffspecWaveLength(const std::shared_ptr<WaveformFront>& wave,
                                             int minLength) const {
  if (!wave) return;
  const auto length = static_cast<std::int32_t>(wave->signal.length);
  if (length < minLength) {
    warn(ErrorMessages::format(245, wave->name, length, std::to_string(minLength)));
    return;
  }
  const auto granularity = static_cast<std::int32_t>(constants.playLengthGranularity);
  if (granularity <= 0 || length % granularity == 0) return;
  const auto rounded = static_cast<std::uint32_t>((length / granularity + 1) * granularity);
  const std::uint32_t extended =
      std::max(static_cast<std::uint32_t>(wave->minLengthSamples), rounded);
  warn(ErrorMessages::format(229, wave->name, length, granularity, extended));
}

// ---- Waiting ----

EvalResults::Ptr CustomFunctions::waitPlay(int cycles, ScopePtr) {
  auto result = EvalResults::make(TYPE_VOID);
  // A fresh register receives the cycle count through an add to register 0. Its value is then
  // written to user register 30, which the dummy play waits on.
  const AsmRegister counter(Resources::getRegisterNumber());
  for (const AsmList::Asm& entry :
       asmCommands->addi(counter, AsmRegister(0), Immediate(std::int32_t{cycles})).entries) {
    result->addAssembler(entry);
  }
  result->addAssembler(asmCommands->suser(counter, kPlayWaitRegister));
  return result;
}

}  // namespace vexil
