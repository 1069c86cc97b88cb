// The waveform-load planning stage of a compilation: between the two
// optimiser runs the load planner and the IR wave table decide, in a fixed
// order, which waves this core uses, where they lie in waveform memory,
// when they are loaded, and which instructions replace the placeholders.

#include <iostream>
#include <string>
#include <utility>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "codegen/Prefetch.hpp"
#include "compiler/Compiler.hpp"
#include "foundation/Exception.hpp"
#include "waves/WavetableException.hpp"
#include "waves/WavetableIR.hpp"

namespace vexil {

namespace {

constexpr int kTreeRuleLength = 47;

// The table as the serialisation check sees it: written to JSON and read back.
std::shared_ptr<WavetableIR> roundTrip(const WavetableIR& ir, const DeviceConstants& constants,
                                       const AWGCompilerConfig& config,
                                       std::weak_ptr<CancelCallback> cancel) {
  auto rebuilt = WavetableIR::fromJson(ir.toJson(), constants, config.memoryOffset,
                                       static_cast<std::uint64_t>(config.waveformCacheSize),
                                       config.waveformCacheDir, std::move(cancel));
  // A renamed wave must keep its name against an older wave of that name.
  rebuilt->adoptNameIndex(ir);
  return rebuilt;
}

}  // namespace

std::pair<AsmList, std::shared_ptr<WavetableIR>> Compiler::runPrefetcher(
    std::shared_ptr<WavetableIR> ir, AsmList& programList,
    const std::shared_ptr<AsmCommands>& commands, AsmList::Asm placeholder,
    const DeviceConstants& constants, const AWGCompilerConfig& configuration) {
  if (configuration.wavetableDumpPath) {
    writeFile(*configuration.wavetableDumpPath, boost::json::serialize(ir->toJson()));
  }
  if (configuration.serializationCheck) {
    ir = roundTrip(*ir, constants, configuration, cancelCallback);
  }

  Prefetch prefetch(
      configuration, constants, commands, placeholder.node, ir,
      [this](const std::string& text) { warningMessage(text, -1); }, cancelCallback);

  // A planner failure is reported and the stage goes on, so that one
  // compilation shows every error; `compile` fails at its final check.
  try {
    prefetch.preparePlays();
  } catch (const QXAWGCompilerException& e) {
    errorMessage(e.what());
  }

  try {
    ir->setUsedWaveforms(
        prefetch.getUsedWavesForDevice(static_cast<std::size_t>(configuration.deviceIndex)));
    ir->assignWaveIndexImplicit();
    ir->alignWaveformSizes();
    if (configuration.fifoPlayMode) {
      ir->assignWaveformAllocationSizes();
      prefetch.determineFixedWaves();
    }
    ir->updateWaveforms(configuration.fifoPlayMode && configuration.singleSlotCache,
                        constants.mappedWaveforms);
  } catch (const WavetableException& e) {
    // Without placed waves nothing after this stage can be built.
    errorMessage(e.what());
    throw CompilerException("Error updating waveforms");
  }

  try {
    prefetch.placeLoads();
  } catch (const QXAWGCompilerException& e) {
    errorMessage(e.what());
  }

  if (configuration.debugPrint & AWGCompilerConfig::PrintPlayLoadTree) {
    std::cout << "Generated Tree:\n" << std::string(kTreeRuleLength, '-') << "\n";
    prefetch.print(nullptr, 0);
  }

  AsmList filled;
  try {
    filled = prefetch.fillInPlaceholders(std::move(programList));
  } catch (const QXAWGCompilerException& e) {
    // The report must carry the cause: the caller sees only the messages.
    errorMessage(e.what());
    throw CompilerException(e.what());
  }

  usedChannels = prefetch.getUsedChannels();
  fourChannelMode = prefetch.getUsedFourChannelMode();
  return {std::move(filled), std::move(ir)};
}

}  // namespace vexil
