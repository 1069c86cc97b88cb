// The indexed plays (`playWaveIndexed`, `playWaveIndexedNow`,
// `playAuxWaveIndexed`): a window of the merged waves, given by an offset and
// a length in samples behind the wave arguments. A compile-time offset is
// checked against the wave and loaded into a register through a set-variable
// placeholder; a run-time offset is played from its own register.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "builtins/PlayArgs.hpp"
#include "builtins/PlaySupport.hpp"
#include "codegen/AsmCommands.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"
#include "waves/Waveform.hpp"
#include "waves/WaveformGenerator.hpp"
#include "waves/WaveformGeneratorException.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

using SubFunc = CustomFunctions::SubFunc;
using WavePtr = std::shared_ptr<WaveformFront>;

// The built-in's name, used in every message of the call. Any mode other than Aux and Now, Play
// included, reports as "playWaveIndexed".
std::string indexedPlayName(SubFunc mode) {
  switch (mode) {
    case SubFunc::Aux: return "playAuxWaveIndexed";
    case SubFunc::Now: return "playWaveIndexedNow";
    default: return "playWaveIndexed";
  }
}

// The three numeric kinds an offset or a length may take. Waves, strings and any other kind fail
// the test.
bool isNumber(const EvalResultValue& value) {
  return value.varType == TYPE_VAR || value.varType == TYPE_CONST || value.varType == TYPE_CVAR;
}

using play_support::isCompileTime;
using play_support::kAuxMinRate;

}  // namespace

EvalResults::Ptr CustomFunctions::playWaveIndexed(const Arguments& args, ScopePtr scope) {
  return playIndexed(args, std::move(scope), SubFunc::Play);
}

EvalResults::Ptr CustomFunctions::playWaveIndexedNow(const Arguments& args, ScopePtr scope) {
  return playIndexed(args, std::move(scope), SubFunc::Now);
}

EvalResults::Ptr CustomFunctions::playAuxWaveIndexed(const Arguments& args, ScopePtr scope) {
  return playIndexed(args, std::move(scope), SubFunc::Aux);
}

// Builds one slot per auxiliary channel, config.channelCounts[1] of them, placing each wave in the
// slots of its 1-based channels. Channels outside 1..slotCount are ignored, and a later entry on
// the same channel replaces an earlier one.
CustomFunctions::Arguments CustomFunctions::auxChannelSlots(
    const std::vector<PlayArgs::WaveAssignment>& entries) {
  const auto slotCount = static_cast<std::size_t>(config.channelCounts[1]);
  Arguments slots(slotCount, EvalResultValue());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EvalResultValue& argument = entries[i].argument;
    // The slots take one-channel waves; a wider wave given in a row would
    // have its further channels dropped, so it is refused.
    if (PlayArgs::isFiller(argument)) {
      // The message names the wave in front of the filler, the one whose channels spilled over.
      // When that wave is not found, its channel count is reported as 2.
      const std::string wide = i > 0 ? argumentText(entries[i - 1].argument) : std::string();
      const WavePtr wave = wavetable->getWaveformByName(wide);
      throw CustomFunctionsValueException(
          ErrorMessages::format(236, wide, 1, wave ? wave->signal.channels : 2), 0);
    }
    wavetable->checkWaveformInitialized(argumentText(argument));
    for (const std::int32_t channel : entries[i].channels) {
      if (channel >= 1 && static_cast<std::size_t>(channel) <= slotCount) {
        slots[static_cast<std::size_t>(channel - 1)] = argument;
      }
    }
  }
  // Empty slots are filled only when the entry count differs from the slot count. front() relies
  // on `entries` being non-empty, which playIndexed guarantees by calling only when entries exist.
  if (entries.size() != slotCount) {
    const std::string first = argumentText(entries.front().argument);
    const auto length = static_cast<std::int32_t>(wavetable->getWaveformSampleLength(first));
    WavePtr zeros;
    // Generator failures keep their kind: a whole-call failure stays one, and a value failure is
    // charged to argument 0.
    try {
      zeros = generator->call("zeros", {Value(length)});
    } catch (const WaveformGeneratorException& e) {
      throw CustomFunctionsException(e.what());
    } catch (const WaveformGeneratorValueException& e) {
      throw CustomFunctionsValueException(e.what(), 0);
    }
    for (EvalResultValue& slot : slots) {
      if (slot.varType == TYPE_NOTYPE) slot = EvalResultValue(TYPE_WAVE, zeros->name);
    }
  }
  return slots;
}

EvalResults::Ptr CustomFunctions::playIndexed(const Arguments& args, ScopePtr scope,
                                              SubFunc mode) {
  const std::string name = indexedPlayName(mode);
  const bool aux = mode == SubFunc::Aux;
  // The fewest a call can have: one wave, an offset and a length.
  if (args.size() < 3) {
    throw CustomFunctionsException(ErrorMessages::format(61, name, 3, args.size()));
  }

  PlayArgs playArgs(config, wavetable, warningCallback, name, aux);
  // parse returns the position just past the wave arguments. The offset and the length must be the
  // next two arguments.
  const PlayArgs::Position waveEnd = playArgs.parse(args);
  if (args.end() - waveEnd < 2) throw CustomFunctionsException(ErrorMessages::format(152, name));
  const EvalResultValue& offset = *waveEnd;
  const EvalResultValue& length = *(waveEnd + 1);
  if (!isNumber(offset) || !isNumber(length)) {
    throw CustomFunctionsException(ErrorMessages::format(152, name));
  }
  // Positions of the window in the call: a rate behind it does not move them.
  const auto offsetIndex = static_cast<std::uint64_t>(waveEnd - args.begin());
  const std::uint64_t lengthIndex = offsetIndex + 1;

  // A rate, if any, is read only from the arguments after the window. For the aux play it must be
  // at least kAuxMinRate.
  const int rate = parseOptionalRate(args.begin(), args.end(), waveEnd + 2, name, aux);
  if (aux && rate < kAuxMinRate) throw CustomFunctionsException(ErrorMessages::format(160, name));
  // Only the length must be known at compile time. The offset may be a run-time value.
  if (!isCompileTime(length)) throw CustomFunctionsException(ErrorMessages::format(154, name));

  auto result = EvalResults::make(TYPE_VOID);
  // A parameter without a value (the definition pass of a user function) plays nothing.
  if (playArgs.hasArgValue || builtin::isUnboundParameter(length) ||
      builtin::isUnboundParameter(offset)) {
    return result;
  }
  // A length of exactly zero warns and emits nothing at all.
  const double samples = length.value.toDouble();
  if (samples == 0.0) {
    warn(ErrorMessages::format(156, name));
    return result;
  }
  // A negative or absurd length cannot be a window of any wave.
  if (!(samples > 0.0 && samples <= INT32_MAX)) {
    throw CustomFunctionsValueException(ErrorMessages::format(153, name), lengthIndex);
  }
  // Truncates toward zero, so a length of 10.7 plays 10 samples.
  const auto n = static_cast<std::int64_t>(samples);

  // Only the assignments of the device being compiled count. Without them, no wave is merged and
  // no offset register is set, but the play is still emitted.
  const auto compiled = static_cast<std::size_t>(config.deviceIndex);
  const bool hasEntries = compiled < playArgs.waveAssignments.size() &&
                          !playArgs.waveAssignments[compiled].empty();
  MergedPlay play;
  play.rate = rate;
  play.length = static_cast<int>(n);
  play.fourChannel = aux;
  play.now = mode == SubFunc::Now;
  if (hasEntries) {
    const auto& entries = playArgs.waveAssignments[compiled];
    Arguments waves;
    if (aux) {
      waves = auxChannelSlots(entries);
      play.suppress = play_support::kAuxRouting;
    } else {
      waves = play_support::namedWaves(entries);
      play.suppress = play_support::routingWord(entries, /*routeSilent=*/false);
    }
    const WavePtr merged = mergeWaveforms(waves, aux ? config.channelCounts[1] : config.channelCounts[0], aux,
                            name, 0, /*forOtherDevice=*/false);
    play.wave = merged;
    // The play is marked second-channel-only when the first of at least two slots holds a wave
    // with empty text.
    play.secondChannelOnly = waves.size() >= 2 && argumentText(waves.front()).empty();

    // The window is checked against the merged wave, not against any single argument.
    const auto waveLength = static_cast<std::int64_t>(merged->signal.length);
    if (n > waveLength) {
      throw CustomFunctionsValueException(ErrorMessages::format(153, name), lengthIndex);
    }
    wavetable->loadWaveform(merged);
    if (isCompileTime(offset)) {
      const double start = offset.value.toDouble();
      // The offset may equal the wave's length here; the sum check below then refuses any window
      // that would run past the end. For example, with a wave of 1024 samples, offset 1000 and
      // length 32 give 1032, which is refused and charged to the length argument.
      if (!(start >= 0.0 && start <= static_cast<double>(waveLength))) {
        throw CustomFunctionsValueException(ErrorMessages::format(151, name), offsetIndex);
      }
      const auto o = static_cast<std::int64_t>(start);
      if (o + n > waveLength) {
        throw CustomFunctionsValueException(ErrorMessages::format(153, name), lengthIndex);
      }
      // A fresh register is loaded with the offset by an addi from register 0. The set-variable
      // placeholder becomes the result's first node, so the play's node is chained after it below.
      play.indexOffsetReg = AsmRegister(Resources::getRegisterNumber());
      for (const AsmList::Asm& entry :
           asmCommands->addi(play.indexOffsetReg, AsmRegister(0), Immediate(static_cast<std::int32_t>(o)))
               .entries) {
        result->addAssembler(entry);
      }
      AsmList::Asm setVar = asmCommands->asmSetVarPlaceholder(play.indexOffsetReg);
      result->node = setVar.node;
      result->addAssembler(std::move(setVar));
    } else {
      // A run-time offset plays from its own register and cannot be range-checked here.
      play.indexOffsetReg = AsmRegister(offset.reg);
    }
  }
  checkOffspecWaveLength(play.wave, static_cast<int>(constants.minPlayLength));

  // The wait of a dummy play: the play's cycles and the set-up of the play,
  // four times over for the four interleaved channels.
  const std::int64_t cycles =
      (std::int64_t{play_support::dummyPlayCycles(config.deviceType, play.length, rate)} + 3) *
      (aux ? 4 : 1);
  const auto played = emitMergedPlay(play, play.length, static_cast<int>(std::min<std::int64_t>(cycles, INT32_MAX)), scope);
  // Without a placeholder, for example with a run-time offset, the play's node alone starts the
  // result.
  if (result->node && played->node) {
    result->node->next = played->node;
  } else if (played->node) {
    result->node = played->node;
  }
  // The play's entries follow the addi and the placeholder, so the register is set before the play
  // reads it.
  for (const AsmList::Asm& entry : played->asmEntries) result->addAssembler(entry);
  return result;
}

}  // namespace vexil
