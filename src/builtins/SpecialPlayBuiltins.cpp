// The plays that do not follow the plain pattern: silence and held samples
// (`playZero`, `playHold`), the auxiliary and DIO plays of the Tarvik targets
// (`playAuxWave`, `playDIOWave`), and the settings that steer the wave cache
// and the plays that follow (`lock`, `unlock`, `setRate`, `setPrecompClear`).

#include <algorithm>
#include <cstdint>
#include <string>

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
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

using WavePtr = std::shared_ptr<WaveformFront>;

using play_support::isCompileTime;
using play_support::kAuxMinRate;
using play_support::kAuxRouting;
// The fastest rate a DIO play accepts.
constexpr int kDioMinRate = 2;

}  // namespace

// Emits one merged play. Without a single-slot cache and without a wave for this device, it
// registers a dummy waveform of dummyLength, emits a dummy play, then copies the entries of a
// waitPlay of waitCycles; the result's node is the dummy play's.
EvalResults::Ptr CustomFunctions::emitMergedPlay(const MergedPlay& play, int dummyLength,
                                                 int waitCycles, ScopePtr scope) {
  auto result = EvalResults::make(TYPE_VOID);
  if (!config.singleSlotCache && !play.wave) {
    // The device plays nothing here: it waits as long as the others play.
    generator->createDummyWaveform(dummyLength);
    AsmList::Asm entry = asmCommands->asmDummyPlay();
    result->node = entry.node;
    result->addAssembler(std::move(entry));
    const auto wait = waitPlay(waitCycles, std::move(scope));
    for (const AsmList::Asm& waitEntry : wait->asmEntries) result->addAssembler(waitEntry);
    return result;
  }
  // Otherwise the play gets the merged wave, or an empty list when there is none, with index 0, no
  // hold and trigger 0.
  std::vector<WavePtr> waves;
  if (play.wave) waves.push_back(play.wave);
  AsmList::Asm entry = asmCommands->asmPlay(waves, 0, play.secondChannelOnly, play.now,
                                            /*hold=*/false, play.rate, play.suppress,
                                            play.fourChannel, play.indexOffsetReg, play.length,
                                            AsmRegister(), /*trigger=*/0);
  result->node = entry.node;
  result->addAssembler(std::move(entry));
  return result;
}

// ---- Silence and held samples ----

EvalResults::Ptr CustomFunctions::playZero(const Arguments& args, ScopePtr scope) {
  // playZero and playHold share playSilence, which the hold flag steers.
  return playSilence(args, std::move(scope), /*hold=*/false);
}

EvalResults::Ptr CustomFunctions::playHold(const Arguments& args, ScopePtr scope) {
  return playSilence(args, std::move(scope), /*hold=*/true);
}

// Takes a length and an optional rate. An unbound length returns an empty void result. A var
// length is passed as a register, which RASKKA refuses for playZero. A constant one is bounded,
// checked for the minimum and aligned, and playZero on RASKKA or RASKTE must also stay below
// cacheSize.
EvalResults::Ptr CustomFunctions::playSilence(const Arguments& args, ScopePtr, bool hold) {
  const std::string name = hold ? "playHold" : "playZero";
  if (args.empty()) throw CustomFunctionsException(ErrorMessages::format(61, name, 1, 0));
  if (args.size() > 2) {
    throw CustomFunctionsException(ErrorMessages::format(69, name, 2, args.size()));
  }
  auto result = EvalResults::make(TYPE_VOID);
  const EvalResultValue& lengthArg = args.front();
  if (builtin::isUnboundParameter(lengthArg)) return result;

  // Targets are compared by their underlying value; the Tarvik checks cover RASKKA and RASKTE.
  const auto target = static_cast<std::uint32_t>(config.deviceType);
  const bool raskka = target == toUnderlying(AwgDeviceType::RASKKA);
  const bool tarvik = raskka || target == toUnderlying(AwgDeviceType::RASKTE);
  int length = 0;
  // Exactly one of length and lengthReg carries the length: a var leaves length at 0, and a
  // constant leaves the register at 0.
  AsmRegister lengthReg(0);
  if (lengthArg.varType == TYPE_VAR) {
    if (!hold && raskka) {
      throw CustomFunctionsException(ErrorMessages::format(103, name));
    }
    lengthReg = AsmRegister(lengthArg.reg);
  } else {
    // The alignment below rounds up: a length near the 32-bit limit would
    // wrap, so the longest accepted one is the last aligned length below it.
    const auto granularity = std::max<std::int64_t>(constants.playLengthGranularity, 1);
    // With a granularity of 16, longest is (2147483647 / 16) * 16 = 134217727 * 16 = 2147483632.
    const std::int64_t longest = (std::int64_t{INT32_MAX} / granularity) * granularity;
    const double samples = lengthArg.value.toDouble();
    // The negated test also refuses NaN, and a length equal to longest is refused too.
    if (!(samples < static_cast<double>(longest))) {
      throw CustomFunctionsException(ErrorMessages::format(78, name, 1, longest));
    }
    // As an integer the way every value becomes one: a length below the
    // 32-bit range is a numeric error, not a conversion without meaning.
    length = checkPlayAlignment(checkPlayMinLength(lengthArg.value.toInt()));
  }
  // A var length left length at 0, so only constant lengths meet the cache limit here.
  if (!hold && tarvik && length >= static_cast<std::int64_t>(constants.cacheSize)) {
    throw CustomFunctionsException(ErrorMessages::format(78, name, 1, constants.cacheSize));
  }

  // Stays -1 when no rate argument follows the length.
  int rate = -1;
  if (args.size() == 2) {
    checkPlayRateArgument(args[1], name, 1, /*aux=*/false);
    rate = getPlayRate(args[1], name, /*aux=*/false);
  }
  // The play has no waves, the hold flag, all outputs suppressed, index register 0 and trigger 0;
  // the length comes from length or lengthReg.
  AsmList::Asm entry = asmCommands->asmPlay({}, 0, false, /*now=*/false, hold, rate,
                                            play_support::kAllSuppressed, /*is4Channel=*/false,
                                            AsmRegister(0), length, lengthReg, /*trigger=*/0);
  result->node = entry.node;
  result->addAssembler(std::move(entry));
  return result;
}

// ---- Auxiliary and DIO plays ----

EvalResults::Ptr CustomFunctions::playAuxWave(const Arguments& args, ScopePtr scope) {
  // Waves come first, with an optional rate after them. A rate below kAuxMinRate is refused, and
  // when playArgs.hasArgValue is set nothing is emitted after these checks.
  const std::string name = "playAuxWave";
  if (args.empty()) throw CustomFunctionsException(ErrorMessages::format(61, name, 1, 0));
  PlayArgs playArgs(config, wavetable, warningCallback, name, /*aux=*/true);
  const PlayArgs::Position waveEnd = playArgs.parse(args);
  const int rate = parseOptionalRate(args.begin(), args.end(), waveEnd, name, /*aux=*/true);
  if (rate < kAuxMinRate) throw CustomFunctionsException(ErrorMessages::format(160, name));
  if (playArgs.hasArgValue) return EvalResults::make(TYPE_VOID);

  const int maxLength = playArgs.getMaxSampleLength();
  // Only this device's assignments, picked by deviceIndex, are merged; with none the wave stays
  // empty and emitMergedPlay may emit a dummy play with a wait.
  const auto compiled = static_cast<std::size_t>(config.deviceIndex);
  MergedPlay play;
  play.fourChannel = true;
  play.rate = rate;
  if (compiled < playArgs.waveAssignments.size() && !playArgs.waveAssignments[compiled].empty()) {
    const Arguments slots = auxChannelSlots(playArgs.waveAssignments[compiled]);
    // The aux slots are interleaved on the second channel count; playDIOWave merges without
    // interleaving on the first count and passes maxLength.
    play.wave = mergeWaveforms(slots, config.channelCounts[1], /*interleave=*/true, name, 0,
                               /*forOtherDevice=*/false);
    play.suppress = kAuxRouting;
  }
  checkOffspecWaveLength(play.wave, static_cast<int>(constants.minPlayLength));
  // Four times the dummy-play cycles, in 64 bits and then clamped: 600000000 cycles give
  // 2400000000, which becomes 2147483647.
  const std::int64_t cycles =
      4 * std::int64_t{play_support::dummyPlayCycles(config.deviceType, maxLength, rate)};
  return emitMergedPlay(play, maxLength, static_cast<int>(std::min<std::int64_t>(cycles, INT32_MAX)),
                        std::move(scope));
}

// Parses like playAuxWave, but a rate below kDioMinRate is refused only when the rate argument is
// not itself an unbound parameter. The play also carries maxLength, the routing word and the
// second-channel flag.
EvalResults::Ptr CustomFunctions::playDIOWave(const Arguments& args, ScopePtr scope) {
  const std::string name = "playDIOWave";
  if (args.empty()) throw CustomFunctionsException(ErrorMessages::format(61, name, 1, 0));
  PlayArgs playArgs(config, wavetable, warningCallback, name, /*aux=*/false);
  const PlayArgs::Position waveEnd = playArgs.parse(args);
  const int rate = parseOptionalRate(args.begin(), args.end(), waveEnd, name, /*aux=*/false);
  // A rate without a value is checked at the call.
  const bool rateUnbound = waveEnd != args.end() && builtin::isUnboundParameter(*waveEnd);
  if (rate < kDioMinRate && !rateUnbound) {
    throw CustomFunctionsException(ErrorMessages::format(161));
  }
  if (playArgs.hasArgValue) return EvalResults::make(TYPE_VOID);

  const int maxLength = playArgs.getMaxSampleLength();
  const auto compiled = static_cast<std::size_t>(config.deviceIndex);
  MergedPlay play;
  play.rate = rate;
  play.length = maxLength;
  if (compiled < playArgs.waveAssignments.size() && !playArgs.waveAssignments[compiled].empty()) {
    const auto& entries = playArgs.waveAssignments[compiled];
    const Arguments waves = play_support::namedWaves(entries);
    play.secondChannelOnly = play_support::playsOnSecondChannelOnly(entries);
    // A DIO play routes its channels as the other plays do.
    play.suppress = play_support::routingWord(entries, /*routeSilent=*/false);
    play.wave = mergeWaveforms(waves, config.channelCounts[0], /*interleave=*/false, name,
                               maxLength, /*forOtherDevice=*/false);
  }
  checkOffspecWaveLength(play.wave, static_cast<int>(constants.minPlayLength));
  // Unlike playAuxWave, the wait uses dummyPlayCycles as returned, not four times it.
  return emitMergedPlay(play, maxLength,
                        play_support::dummyPlayCycles(config.deviceType, maxLength, rate),
                        std::move(scope));
}

// ---- The wave cache ----

EvalResults::Ptr CustomFunctions::lock(const Arguments& args, ScopePtr) {
  return cachePin(args, /*pin=*/true);
}

EvalResults::Ptr CustomFunctions::unlock(const Arguments& args, ScopePtr) {
  return cachePin(args, /*pin=*/false);
}

// Takes exactly one wave argument, looks the wave up by name and emits a lock or unlock
// placeholder for this device. An unknown name raises a value error, and pin picks the message
// pair of the other errors.
EvalResults::Ptr CustomFunctions::cachePin(const Arguments& args, bool pin) {
  if (args.size() != 1) throw CustomFunctionsException(errMsg[pin ? 121 : 219]);
  if (args.front().varType != TYPE_WAVE) throw CustomFunctionsException(errMsg[pin ? 122 : 220]);
  const std::string waveName = argumentText(args.front());
  const WavePtr wave = wavetable->getWaveformByName(waveName);
  if (!wave) throw CustomFunctionsValueException(ErrorMessages::format(226, waveName), 0);
  auto result = EvalResults::make();
  const int device = config.deviceIndex;
  AsmList::Asm entry = pin ? asmCommands->asmLockPlaceholder(wave, device)
                           : asmCommands->asmUnlockPlaceholder(wave, device);
  result->node = entry.node;
  result->addAssembler(std::move(entry));
  return result;
}

// ---- Settings of the plays that follow ----

EvalResults::Ptr CustomFunctions::setRate(const Arguments& args, ScopePtr) {
  // Sets the default rate of later plays; the argument must be a compile-time value that passes
  // the play-rate check.
  if (args.size() != 1) throw CustomFunctionsException(errMsg[192]);
  if (!isCompileTime(args.front())) throw CustomFunctionsException(errMsg[191]);
  // The default rate fills the same 4-bit field as a play's own rate.
  checkPlayRateArgument(args.front(), "setRate", 0, /*aux=*/false);
  auto result = EvalResults::make();
  // The cast truncates toward zero, so 3.7 would become 3.
  AsmList::Asm entry = asmCommands->asmRate(static_cast<int>(args.front().value.toDouble()));
  result->node = entry.node;
  result->addAssembler(std::move(entry));
  return result;
}

EvalResults::Ptr CustomFunctions::setPrecompClear(const Arguments& args, ScopePtr) {
  if (args.size() != 1) throw CustomFunctionsException(errMsg[194]);
  if (!isCompileTime(args.front())) throw CustomFunctionsException(errMsg[193]);
  auto result = EvalResults::make();
  // Any nonzero value sets the flag: 0.5 and -2 both give 1, and only 0 gives 0.
  AsmList::Asm entry =
      asmCommands->asmSetPrecompFlags(args.front().value.toDouble() != 0.0 ? 1U : 0U);
  result->node = entry.node;
  result->addAssembler(std::move(entry));
  return result;
}

}  // namespace vexil
