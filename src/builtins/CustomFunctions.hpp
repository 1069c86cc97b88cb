#pragma once
// The library of the language's predefined functions for one compiler. The
// evaluator hands it every call of a name that is no user function; the
// library decides whether the name is a deprecated alias (a warning, then the
// call goes on), a name refused in FIFO play mode, a registered built-in, a
// compile-time math function or, failing all of these, a waveform function,
// and answers with the values, instruction entries and play/load node of the
// call. Failures are thrown as CustomFunctionsException or
// CustomFunctionsValueException.
//
// Besides dispatch the library records, for every program compiled with its
// compiler, the instrument nodes written and how, the device options relied
// on, the external trigger source and the wave names given fixed indices; the
// program image is written from them. The records only grow: a library
// describes everything its compiler compiled. The check of a user function's
// definition records nothing (DefinitionCheck).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "builtins/AccessMode.hpp"
#include "builtins/CustomFunctionsException.hpp"
#include "builtins/PlayArgs.hpp"
#include "codegen/EvalResults.hpp"
#include "device/AwgDeviceType.hpp"
#include "device/NodeMap.hpp"
#include "frontend/EvalResultValue.hpp"
#include "frontend/MathCompiler.hpp"

namespace vexil {

struct AWGCompilerConfig;
struct DeviceConstants;
class AsmCommands;
class Resources;
class WaveformFront;
class WaveformGenerator;
class WavetableFront;

namespace builtin {
struct BuiltinSpec;
struct NodeWords;
struct NodeWriteRule;
}  // namespace builtin

class CustomFunctions {
 public:
  using Ptr = std::shared_ptr<CustomFunctions>;

  // The registered names in registration order (BuiltinTable.cpp); read-only.
  static std::span<const builtin::BuiltinSpec> builtinTable();
  using Arguments = std::vector<EvalResultValue>;
  using ScopePtr = std::shared_ptr<Resources>;
  using WarningCallback = std::function<void(const std::string&)>;
  // Every built-in: (the evaluated arguments in source order, the caller's scope).
  using BuiltinHandler = EvalResults::Ptr (CustomFunctions::*)(const Arguments&, ScopePtr);

  // The external trigger source of a program; the first built-in that uses
  // one claims it, and the other one is refused from then on.
  enum class ExternalTrigger : std::int32_t { None = 0, Dio = 1, TLink = 2 };

  // `config` and `constants` are held by reference and must outlive the library.
  CustomFunctions(const AWGCompilerConfig& config, const DeviceConstants& constants,
                  std::shared_ptr<WavetableFront> wavetable,
                  std::shared_ptr<WaveformGenerator> generator,
                  std::shared_ptr<AsmCommands> asmCommands, WarningCallback warningCallback);
  ~CustomFunctions();
  CustomFunctions(const CustomFunctions&) = delete;
  CustomFunctions& operator=(const CustomFunctions&) = delete;

  // While it lives, the calls the library answers belong to the check of a
  // user function's definition, whose code is dropped: they are checked as
  // always, but they leave no record for the program (nodes, device options,
  // the external trigger source, fixed wave indices and names) and claim no
  // wave index, since the function may never be called. Each call of the
  // function makes the records of its own values.
  class DefinitionCheck {
   public:
    explicit DefinitionCheck(CustomFunctions& library)
        : library_(library), saved_(library.checkingDefinition) {
      library_.checkingDefinition = true;
    }
    ~DefinitionCheck() { library_.checkingDefinition = saved_; }
    DefinitionCheck(const DefinitionCheck&) = delete;
    DefinitionCheck& operator=(const DefinitionCheck&) = delete;

   private:
    CustomFunctions& library_;
    bool saved_;
  };

  // ---- Dispatch ----
  // Whether the library knows `name` in any way: a built-in (deprecated and
  // refused names included), a math function (any argument count) or a
  // waveform function. A user function may not take such a name.
  bool functionExists(const std::string& name) const noexcept;
  // The result of the call; throws CustomFunctionsException and
  // CustomFunctionsValueException, and lets the wave table's exceptions through.
  EvalResults::Ptr call(const std::string& name, const Arguments& args, ScopePtr scope);
  // CustomFunctionsException (message 73) when the configured target has a bit outside `mask`.
  void checkFunctionSupported(const std::string& name, std::uint32_t mask) const;
  // The waveform function `name` evaluated at compile time (the last step of
  // `call`). A value exception names the argument's position in `args`.
  EvalResults::Ptr generateWaveform(const std::string& name, const Arguments& args, ScopePtr scope);

  // ---- Services of the built-ins ----
  // The text the format text of `args[0]` makes with the further arguments;
  // `name` is the built-in's name for messages.
  std::string printF(const Arguments& args, const std::string& name) const;
  // Whether the target has the device option `option` (exact code); an
  // option answered true is recorded for the program image.
  bool optionAvailable(const std::string& option);
  // The sample clock frequency conversions use, in Hz.
  double getSampleClock() const;
  // Claims the program's external trigger source; message 79 when the other
  // source is claimed already. A claim is never withdrawn. A definition check
  // claims nothing and is refused nothing.
  void claimExternalTriggering(ExternalTrigger source);

  // ---- Services of the play built-ins ----
  // The variant of a play: selects the function name, the emitted entry and
  // the settings of the play.
  enum class SubFunc : std::int32_t { Prefetch = 0, Play = 1, Aux = 2, Now = 3, DigTrigger = 4 };

  // The one wave that plays `waves` (names, or empty texts for silent
  // channels) side by side, at least `minLength` samples long; identical
  // merges share one wave. Merges for another device of the group go to a
  // table of their own.
  std::shared_ptr<WaveformFront> mergeWaveforms(const Arguments& waves, std::int16_t maxChannels,
                                                bool interleave, const std::string& functionName,
                                                int minLength, bool forOtherDevice);
  void checkWaveformMinLengthTrig(const std::shared_ptr<WaveformFront>& wave) const;
  // The play length to use: at least the minimum, a multiple of the
  // granularity (each warns when it changes the length).
  int checkPlayMinLength(int length) const;
  int checkPlayAlignment(int length) const;
  // Warns when the wave will be zero-extended to the minimum or the granularity.
  void checkOffspecWaveLength(const std::shared_ptr<WaveformFront>& wave, int minLength) const;
  // Waits `cycles` sequencer cycles through the play-wait register.
  EvalResults::Ptr waitPlay(int cycles, ScopePtr scope);

  // ---- Waits and synchronisation shared with other built-ins ----
  // The wait cycles that cover a play of `samples` samples at the rate
  // exponent `rate` (a negative rate counts as 0).
  int getWaitTime(int samples, int rate) const;
  // On the Monder targets, the optional second argument of `caller` (a
  // wait-cycle count, const or var) written to the wait-cycles register;
  // nothing elsewhere or without that argument. Returns `result`.
  EvalResults::Ptr setWaitCyclesReg(const Arguments& args, EvalResults::Ptr result, ScopePtr scope,
                                    const std::string& caller);
  // The synchronisation of the sequencer cores on the configured target, if it has one.
  EvalResults::Ptr addSyncCommand(EvalResults::Ptr result, ScopePtr scope);
  // A wait of a fixed number of cycles through the Monder wait register.
  EvalResults::Ptr addWaitCycles(int cycles, EvalResults::Ptr result, ScopePtr scope);

  // ---- Node records ----
  // A copy of the node map row of `path`; value error 131 (argument 0) when
  // the target has no such node.
  NodeMapItem lookupNode(const std::string& path);
  // Records one access of a node: its mode, and the node itself on first use;
  // nothing during a definition check.
  void addNodeAccess(const NodeMapItem& item, AccessMode mode);
  // Builds the node map of the configured target unless it exists.
  void initNodeMap();
  // getNodeAddress for the trap write, which also serves a definition check
  // that recorded nothing.
  std::uint32_t trapNodeAddress(const NodeMapItem& item) const;

  // ---- Records for the program image ----
  // A recorded node's address in a trap write: its direct register address,
  // else its position in the node list. std::out_of_range for a node never
  // recorded.
  std::uint32_t getNodeAddress(const NodeMapItem& item) const;
  // Every mode a recorded node was accessed with; std::out_of_range for a node
  // never recorded.
  const std::set<AccessMode>& getAccessModes(const NodeMapItem& item) const;
  const std::vector<NodeMapItem>& getNodeAccessList() const { return nodeAccessList; }
  const std::unordered_map<NodeMapItem, std::set<AccessMode>>& getNodeToModeMap() const {
    return nodeToModeMap;
  }
  ExternalTrigger getExternalTriggering() const { return externalTriggering; }
  const std::set<std::string>& getRequiredOptions() const { return requiredOptions; }

  // The outermost scope of the current compilation (it reaches the predefined
  // constants); the compiler sets it before every evaluation.
  ScopePtr globalScope;

 private:
  // How a registered name reaches its handler (BuiltinTable.hpp). The
  // dispatcher runs the handler's prologue from the row (the external-trigger
  // claim and the device check, in the order the row gives) so that every
  // handler starts with its argument checks.
  using BuiltinSpec = builtin::BuiltinSpec;

  // The deprecated names, each with the names that replace it.
  static const std::unordered_map<std::string_view, std::vector<std::string_view>>&
  deprecatedNames();
  static bool isFifoRefused(std::string_view name);
  // The row whose handler serves `name` (the shared handler's row for an alias); null when
  // `name` is not registered.
  static const BuiltinSpec* findBuiltin(std::string_view name);
  // A reader that takes no arguments and whose value is one load into a fresh register.
  EvalResults::Ptr loadWithoutArguments(const Arguments& args, const std::string& name,
                                        const std::function<AsmList::Asm(AsmRegister)>& load);

  // Runs the row's prologue, then its handler; refuses a row without handler.
  EvalResults::Ptr callBuiltin(const std::string& calledName, const BuiltinSpec& row,
                               const Arguments& args, ScopePtr scope);
  EvalResults::Ptr callMath(const std::string& name, const Arguments& args) const;
  void warnIfDeprecated(const std::string& name) const;
  void warn(const std::string& text) const;

  // ---- Handlers ----
  // Each registered name's handler is a BuiltinHandler entered in its row of
  // BuiltinTable.cpp. The dispatcher has run the row's claim and device check
  // before the handler is entered.

  // Messages and compile-time built-ins.
  EvalResults::Ptr error(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr info(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr message(const Arguments& args, const std::string& name, bool isError);
  EvalResults::Ptr generate(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr randomSeed(const Arguments& args, ScopePtr scope);

  // Play built-ins: each forwards to `play` with its variant.
  EvalResults::Ptr prefetch(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playWave(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playWaveNow(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playWaveDigTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr play(const Arguments& args, ScopePtr scope, SubFunc mode);

  // Timing and synchronisation (TimingBuiltins.cpp).
  EvalResults::Ptr wait(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitWave(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitPlayQueueEmpty(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitTimestamp(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr now(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr at(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr sync(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr resetRTLoggerTimestamp(const Arguments& args, ScopePtr scope);
  // The wait of `wait` for a count known at compile time.
  void waitConstantCycles(EvalResults& result, const EvalResultValue& cycles, Resources* scope);

  // Trigger inputs and outputs, the DIO port, counters and feedback data (TriggerBuiltins.cpp).
  EvalResults::Ptr waitTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitAnaTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitDigTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitDIOTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitTLinkTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitCntTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitDemodOscPhase(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitDemodSample(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getAnaTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getDigTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getDIO(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getDIOTriggered(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getCnt(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getFeedback(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getTLinkData(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setTrigger(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setDIO(const Arguments& args, ScopePtr scope);
  // `getAnaTrigger` and `getDigTrigger`: the trigger bit read as 0 or 1.
  EvalResults::Ptr readTriggerBit(const Arguments& args, Resources* scope, const std::string& name,
                                  const std::string& maskPrefix);
  // `getFeedback` and `getTLinkData`; only the former reads the readout data.
  EvalResults::Ptr readFeedback(const Arguments& args, ScopePtr scope, const std::string& name,
                                bool acceptsReadoutData);
  // The Monder wait for the trigger whose index the constant `indexName` holds.
  AsmList::Asm waitTriggerIndex(Resources* scope, const std::string& indexName);
  // The Tarvik wait until the trigger bits of the constant `maskName` are all set.
  void waitTriggerMask(EvalResults& result, Resources* scope, const std::string& maskName);

  // User registers, the sequencer ID and the random generator (RegisterBuiltins.cpp).
  EvalResults::Ptr setUserReg(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getUserReg(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setID(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getSweeperLength(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setPRNGSeed(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setPRNGRange(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getPRNGValue(const Arguments& args, ScopePtr scope);

  // Readout units (ReadoutBuiltins.cpp).
  EvalResults::Ptr startQA(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr startQAResult(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr startQAMonitor(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr getQAResult(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitQAResultTrigger(const Arguments& args, ScopePtr scope);

  // Instrument node writes (NodeWrites.cpp).
  EvalResults::Ptr setInt(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setDouble(const Arguments& args, ScopePtr scope);
  // Writes `value` (scaled by the instrument with `factor` where the write
  // carries one) to the node `path` names, and records the node. The result
  // carries no value; a path for another device of the group emits nothing.
  EvalResults::Ptr writeToNode(EvalResultValue path, EvalResultValue value, EvalResultValue factor,
                               ScopePtr scope);
  // Message 133 when `path` is a node of another sequencer of the device.
  void checkSequencerDrivesNode(const std::string& path) const;
  void writeFastAddress(EvalResults& result, const NodeMapItem& item,
                        const builtin::NodeWriteRule& rule, const EvalResultValue& value,
                        const std::string& writtenPath);
  void writeTrapRecord(const EvalResults::Ptr& result, const NodeMapItem& item,
                       const builtin::NodeWriteRule& rule, const EvalResultValue& value,
                       const EvalResultValue& factor, const std::string& writtenPath,
                       ScopePtr scope);
  void warnOfLostPrecision(const builtin::NodeWriteRule& rule, const builtin::NodeWords& words,
                           const std::string& writtenPath) const;
  // Hands the command record in user registers 16 to 20 to the instrument's
  // firmware: the trap, with the synchronisation of a channel group.
  void issueTrap(const EvalResults::Ptr& result, ScopePtr scope);
  // Stores the low and the high half of `word` into two user registers.
  EvalResults::Ptr writeLS64bit(std::uint64_t word, std::int32_t lowAddress,
                                std::int32_t highAddress, EvalResults::Ptr results, ScopePtr scope);

  // Oscillators and sine generators (OscillatorBuiltins.cpp).
  EvalResults::Ptr resetOscPhase(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setSinePhase(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr incrementSinePhase(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr waitSineOscPhase(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setOscFreq(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr configFreqSweep(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setSweepStep(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr resetOscPhaseMonder(const Arguments& args, std::optional<std::uint32_t> mask,
                                       ScopePtr scope);
  EvalResults::Ptr resetOscPhaseOstrel(std::optional<std::uint32_t> mask);
  // The phase-reset code of the target into its user register, where it has one.
  void storeResetCode(EvalResults& result);
  // `setSinePhase` and `incrementSinePhase`: the phase word into the register
  // of the sine generator, counted from `firstAddress`.
  EvalResults::Ptr writeSinePhase(const Arguments& args, const std::string& name,
                                  std::uint32_t firstAddress);
  // Oscillator masks: bit i stands for oscillator i. VANTOR has 16
  // oscillators with the option PIM (recorded when installed), else 4,
  // shared among its sequencers by the channel grouping; the KELM targets
  // have `DeviceConstants::oscillatorCount`.
  std::uint32_t monderOscillatorCount();
  // The oscillators this sequencer may drive; nothing for a grouping or
  // sequencer index the device does not have.
  std::optional<std::uint32_t> monderOscillatorShare();
  bool oscMaskCheckMonder(std::uint32_t mask);
  std::uint32_t oscMaskSetAllMonder();
  bool oscMaskCheckOstrel(std::uint32_t mask) const;
  std::uint32_t oscMaskSetAllOstrel() const;
  // The oscillator index argument; value error 110 outside the target's oscillators.
  std::uint32_t oscillatorIndex(const EvalResultValue& arg, const std::string& name) const;
  // The frequency word of a frequency argument; value error 110 beyond 1 GHz.
  std::uint64_t oscillatorFrequencyWord(const EvalResultValue& arg, std::uint64_t position,
                                        const std::string& name) const;
  // The oscillator index into `reg` and its register, then the wait while
  // the oscillator takes the new setting up.
  void selectOscillator(const EvalResults::Ptr& result, std::uint32_t oscillator, AsmRegister reg,
                        ScopePtr scope);
  std::string oscillatorFrequencyNode(std::uint32_t oscillator) const;
  // Records a node a built-in wrote through its own registers; a node the
  // map does not hold is not recorded, and that fails nothing.
  void recordCustomAccess(const std::string& path);

  // The scope a handler reads constants from: the caller's, else the compilation's.
  Resources* constantScope(const ScopePtr& scope) const;
  // Whether the configured target is one of `targets`.
  bool targetIs(AwgDeviceType targets) const;

  // Indexed plays: a window of the waves, at a compile-time or run-time offset.
  EvalResults::Ptr playWaveIndexed(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playWaveIndexedNow(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playAuxWaveIndexed(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playIndexed(const Arguments& args, ScopePtr scope, SubFunc mode);
  // The waves of an auxiliary play, one per channel slot: the given waves
  // and, where fewer are given than slots, zeros as long as the first.
  Arguments auxChannelSlots(const std::vector<PlayArgs::WaveAssignment>& entries);

  // Special plays and the settings of later plays.
  EvalResults::Ptr playZero(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playHold(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playSilence(const Arguments& args, ScopePtr scope, bool hold);
  EvalResults::Ptr playAuxWave(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playDIOWave(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr lock(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr unlock(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr cachePin(const Arguments& args, bool pin);
  EvalResults::Ptr setRate(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setPrecompClear(const Arguments& args, ScopePtr scope);
  // The play of one merged wave on the compiled device (none: the device
  // plays nothing in this call).
  struct MergedPlay {
    std::shared_ptr<WaveformFront> wave;
    bool secondChannelOnly = false;
    std::uint32_t suppress = 0x3FFF;
    bool fourChannel = false;
    bool now = false;
    int rate = -1;
    AsmRegister indexOffsetReg{0};
    int length = 0;
  };
  // The play placeholder of `play`, or, when the device has no wave and
  // the cache is not single-slot, a dummy play of `dummyLength` samples
  // followed by a wait of `waitCycles`.
  EvalResults::Ptr emitMergedPlay(const MergedPlay& play, int dummyLength, int waitCycles,
                                  ScopePtr scope);

  // Command-table and wave-table built-ins (CommandTableBuiltins.cpp): table
  // plays by index, register or feedback data, DIO table waves and fixed wave indices.
  EvalResults::Ptr executeTableEntry(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playWaveTLink(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr playWaveDIO(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr setWaveDIO(const Arguments& args, ScopePtr scope);
  EvalResults::Ptr assignWaveIndex(const Arguments& args, ScopePtr scope);

  const AWGCompilerConfig& config;
  const DeviceConstants& constants;
  std::shared_ptr<WavetableFront> wavetable;
  // Receives the merged waves of the other devices of a device group; nothing else reads it.
  std::shared_ptr<WavetableFront> otherDeviceWavetable;
  std::shared_ptr<WaveformGenerator> generator;
  std::shared_ptr<AsmCommands> asmCommands;
  MathCompiler mathCompiler;
  std::unique_ptr<NodeMap> nodeMap;
  // Position of each recorded node in `nodeAccessList`.
  std::unordered_map<NodeMapItem, std::uint32_t> nodeIndex;
  std::unordered_map<NodeMapItem, std::set<AccessMode>> nodeToModeMap;
  // The recorded nodes, each once, in the order of their first access.
  std::vector<NodeMapItem> nodeAccessList;
  // Wave names given fixed indices by the program.
  std::unordered_set<std::string> assignedWaveNames;
  WarningCallback warningCallback;
  ExternalTrigger externalTriggering = ExternalTrigger::None;
  std::set<std::string> requiredOptions;
  // Set while a user function's definition is checked (DefinitionCheck).
  bool checkingDefinition = false;
};

}  // namespace vexil
