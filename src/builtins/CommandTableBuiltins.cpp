// The command-table and wave-table built-ins: the play of a table entry by
// index, register or feedback data (`executeTableEntry`, `playWaveTLink`),
// the play of the DIO-selected entry (`playWaveDIO`), the waves of a DIO
// table entry (`setWaveDIO`) and fixed wave indices and names
// (`assignWaveIndex`).

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "builtins/BuiltinArguments.hpp"
#include "builtins/CustomFunctions.hpp"
#include "builtins/FeedbackDataTypes.hpp"
#include "builtins/PlayArgs.hpp"
#include "builtins/PlaySupport.hpp"
#include "codegen/AsmCommands.hpp"
#include "codegen/PlayConfig.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/Resources.hpp"
#include "waves/Waveform.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {

namespace {

using WavePtr = std::shared_ptr<WaveformFront>;

using play_support::isCompileTime;

// The command-table entries a table index can select (2^b of them).
std::int64_t tableEntries(const DeviceConstants& constants) {
  return std::int64_t{1} << (constants.tableIndexBits & 0x1F);
}

// The register-held index selects code 2 x 2^b.
constexpr std::int64_t kRegisterIndexMultiple = 2;

AwgDeviceType target(const AWGCompilerConfig& config) {
  return static_cast<AwgDeviceType>(config.deviceType);
}

// The whole part of a compile-time argument.
double wholeNumber(const EvalResultValue& arg) { return std::trunc(arg.value.toDouble()); }

bool isWaveName(const std::string& name) {
  if (name.empty()) return false;
  const auto letter = [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
  };
  if (!letter(name.front())) return false;
  for (const char c : name) {
    if (!letter(c) && !std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The compiled device's waves merged into one, with their routing.
struct DeviceWaves {
  CustomFunctions::Arguments named;
  std::uint32_t suppress = play_support::kAllSuppressed;
  bool secondChannelOnly = false;
};

DeviceWaves deviceWaves(const std::vector<PlayArgs::WaveAssignment>& entries, bool routeSilent) {
  DeviceWaves waves;
  waves.named = play_support::namedWaves(entries);
  waves.suppress = play_support::routingWord(entries, routeSilent);
  waves.secondChannelOnly = play_support::playsOnSecondChannelOnly(entries);
  return waves;
}

}  // namespace

EvalResults::Ptr CustomFunctions::executeTableEntry(const Arguments& args, ScopePtr scope) {
  const std::string name = "executeTableEntry";
  if (args.empty()) throw CustomFunctionsException(ErrorMessages::format(61, name, 1, 0));
  auto result = setWaitCyclesReg(args, builtin::voidResult(), scope, name);
  const EvalResultValue& entry = args.front();
  const std::int64_t entries = tableEntries(constants);
  if (isCompileTime(entry) && builtin::isUnboundParameter(entry)) return result;

  // Only a named constant is a data type: a cvar holding the same number is an index.
  if (entry.varType == TYPE_CONST) {
    if (const builtin::FeedbackDataType* source =
            builtin::findFeedbackDataType(wholeNumber(entry), target(config), constantScope(scope),
                                          /*acceptsReadoutData=*/true)) {
      if (!source->tableCodeMultiple) throw CustomFunctionsException(errMsg[46]);
      builtin::append(
          *result,
          asmCommands->wvft(builtin::R0, static_cast<int>(*source->tableCodeMultiple * entries)));
      return result;
    }
  }
  if (entry.varType == TYPE_VAR) {
    builtin::append(
        *result, asmCommands->wvft(entry.reg, static_cast<int>(kRegisterIndexMultiple * entries)));
    return result;
  }
  if (!isCompileTime(entry)) throw CustomFunctionsException(errMsg[45]);
  const double index = wholeNumber(entry);
  if (!(index >= 0.0 && index < static_cast<double>(entries))) {
    throw CustomFunctionsException(errMsg[48]);
  }
  builtin::append(*result, asmCommands->wvft(builtin::R0, static_cast<int>(index)));
  return result;
}

EvalResults::Ptr CustomFunctions::playWaveTLink(const Arguments& args, ScopePtr scope) {
  const std::string name = "playWaveTLink";
  const auto count = static_cast<int>(args.size());
  if (count < 1 || count > 2) {
    throw CustomFunctionsException(ErrorMessages::format(92, name, 1, 2, count));
  }
  if (args.front().varType != TYPE_CONST) {
    throw CustomFunctionsException(ErrorMessages::format(62, name));
  }
  if (builtin::isUnboundParameter(args.front())) return EvalResults::make();
  // The whole number, not a 32-bit wrap of it: 2^32 + 1024 names no data type.
  const builtin::FeedbackDataType* source =
      builtin::findFeedbackDataType(wholeNumber(args.front()), target(config), constantScope(scope),
                                    /*acceptsReadoutData=*/false);
  if (source == nullptr) throw CustomFunctionsException(errMsg[117]);

  auto result = setWaitCyclesReg(args, EvalResults::make(), scope, name);
  builtin::append(*result,
                  asmCommands->wvft(builtin::R0, static_cast<int>(*source->tableCodeMultiple *
                                                                  tableEntries(constants))));
  return result;
}

EvalResults::Ptr CustomFunctions::playWaveDIO(const Arguments& args, ScopePtr) {
  if (!args.empty()) throw CustomFunctionsException(ErrorMessages::format(66, "playWaveDIO"));
  auto result = EvalResults::make(TYPE_VOID);
  // The code just past the table's indices selects the DIO input.
  result->addAssembler(
      asmCommands->wvft(AsmRegister(0), static_cast<int>(tableEntries(constants))));
  return result;
}

EvalResults::Ptr CustomFunctions::setWaveDIO(const Arguments& args, ScopePtr) {
  const std::string name = "setWaveDIO";
  if (args.size() < 2) {
    throw CustomFunctionsException(ErrorMessages::format(61, name, 2, args.size()));
  }
  const EvalResultValue& indexArg = args.front();
  if (indexArg.varType != TYPE_CONST) throw CustomFunctionsException(errMsg[242]);
  if (builtin::isUnboundParameter(indexArg)) return EvalResults::make(TYPE_VOID);
  // The DIO table has one entry per table index; any other index would be
  // written over the entry's configuration or size words.
  const double index = indexArg.value.toDouble();
  if (!(index >= 0.0 && index < static_cast<double>(tableEntries(constants)))) {
    throw CustomFunctionsValueException(ErrorMessages::format(110, 0, name), 0);
  }

  const Arguments waveArgs(args.begin() + 1, args.end());
  PlayArgs playArgs(config, wavetable, warningCallback, name, /*aux=*/false);
  const PlayArgs::Position waveEnd = playArgs.parse(waveArgs);
  const int rate =
      parseOptionalRate(waveArgs.begin(), waveArgs.end(), waveEnd, name, /*aux=*/false);

  auto result = EvalResults::make(TYPE_VOID);
  const auto compiled = static_cast<std::size_t>(config.deviceIndex);
  if (playArgs.hasArgValue || compiled >= playArgs.waveAssignments.size() ||
      playArgs.waveAssignments[compiled].empty()) {
    return result;
  }
  const int maxLength = playArgs.getMaxSampleLength();
  const DeviceWaves waves = deviceWaves(playArgs.waveAssignments[compiled], /*routeSilent=*/true);
  const WavePtr merged = mergeWaveforms(waves.named, config.channelCounts[0],
                                        /*interleave=*/false, name, maxLength,
                                        /*forOtherDevice=*/false);
  const auto tableIndex = static_cast<int>(index);
  if (!wavetable->updateDioTableUsage(static_cast<std::size_t>(tableIndex),
                                      merged->getSizePerDevice64())) {
    throw CustomFunctionsException(errMsg[243]);
  }
  result->addAssembler(asmCommands->asmTable(
      tableIndex, merged, config.deviceIndex, waves.secondChannelOnly, /*now=*/false, rate,
      waves.suppress, /*is4Channel=*/false, AsmRegister(0), maxLength));
  result->node = result->asmEntries.back().node;
  return result;
}

EvalResults::Ptr CustomFunctions::assignWaveIndex(const Arguments& givenArgs, ScopePtr) {
  const std::string name = "assignWaveIndex";
  if (givenArgs.empty()) throw CustomFunctionsException(ErrorMessages::format(61, name, 1, 0));
  Arguments args = givenArgs;
  const std::optional<std::string> newName = parseOptionalString(args);
  if (newName) {
    if (!isWaveName(*newName)) throw CustomFunctionsException(errMsg[252]);
    if (!checkingDefinition && !assignedWaveNames.insert(*newName).second) {
      throw CustomFunctionsException(ErrorMessages::format(253, *newName));
    }
  }

  PlayArgs playArgs(config, wavetable, warningCallback, name, /*aux=*/false);
  const PlayArgs::Position indexAt = playArgs.parse(args);
  if (indexAt == args.end() || !isCompileTime(*indexAt)) {
    throw CustomFunctionsException(ErrorMessages::format(149, name));
  }
  if (indexAt + 1 != args.end()) throw CustomFunctionsException(ErrorMessages::format(150, name));

  auto result = EvalResults::make(TYPE_VOID);
  if (playArgs.hasArgValue || builtin::isUnboundParameter(*indexAt)) return result;
  const auto indexPosition = static_cast<std::uint64_t>(indexAt - args.begin());
  // -1 is how a wave says "no index yet": as a given index it would silently
  // leave the wave without one.
  const double index = indexAt->value.toDouble();
  if (!(index >= 0.0 && index <= static_cast<double>(INT32_MAX))) {
    throw CustomFunctionsValueException(ErrorMessages::format(110, indexPosition, name),
                                        indexPosition);
  }

  const int maxLength = playArgs.getMaxSampleLength();
  const auto compiled = static_cast<std::size_t>(config.deviceIndex);
  WavePtr merged;
  if (compiled < playArgs.waveAssignments.size() && !playArgs.waveAssignments[compiled].empty()) {
    const DeviceWaves waves =
        deviceWaves(playArgs.waveAssignments[compiled], /*routeSilent=*/false);
    merged = mergeWaveforms(waves.named, config.channelCounts[0], /*interleave=*/false, name,
                            maxLength, /*forOtherDevice=*/false);
    // A definition check fixes no index and no name: the function may never be called.
    if (checkingDefinition) return result;
    // Renaming the user's own wave would take it away from the plays that
    // name it later: a wave named here is a copy of its own.
    if (newName && merged->name != *newName && waves.named.size() == 1 &&
        merged->name == argumentText(waves.named.front())) {
      merged = wavetable->copyWaveform(merged);
    }
    merged->load = true;
    const PlayConfig playConfig = asmCommands->genPlayConfig(
        merged, waves.secondChannelOnly, /*dummy=*/false, /*now=*/false, /*hold=*/false,
        /*rate=*/-1, waves.suppress, /*is4Channel=*/false, /*trigger=*/0);
    merged->playConfig = static_cast<std::int32_t>(playConfig.encodeCwvf(-1));
    wavetable->assignWaveIndex(merged, static_cast<std::int32_t>(index));
    if (newName) wavetable->updateWave(merged, *newName);
    merged->minLengthSamples = static_cast<std::int32_t>(constants.minIndexedWaveLength);
    checkOffspecWaveLength(merged, static_cast<int>(constants.minIndexedWaveLength));
  }

  AsmList::Asm entry = asmCommands->asmLoadPlaceholder();
  if (merged) {
    auto& names = entry.node->wavesPerDev;
    if (names.size() <= compiled) names.resize(compiled + 1);
    names.set(compiled, merged->name);
    entry.node->deviceIndex = config.deviceIndex;
  }
  result->node = entry.node;
  result->addAssembler(std::move(entry));
  return result;
}

}  // namespace vexil
