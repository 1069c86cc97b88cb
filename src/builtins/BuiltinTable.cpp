// The built-in names of the language: the registered names with their
// accepted targets, claims and handlers; the deprecated names with their
// replacements; the names refused in FIFO play mode.

#include <algorithm>
#include <array>

#include "builtins/BuiltinTable.hpp"
#include "device/AwgDeviceType.hpp"

namespace vexil {

namespace {

using builtin::alias;
using builtin::BuiltinSpec;
using builtin::handled;

// The underlying value of each device type serves as that target's bit, so a mask is the OR of the
// targets it accepts, and a target is accepted when its bit is set in the row's mask.
constexpr std::uint32_t RASKKA = toUnderlying(AwgDeviceType::RASKKA);
constexpr std::uint32_t VANTOR = toUnderlying(AwgDeviceType::VANTOR);
constexpr std::uint32_t RASKTE = toUnderlying(AwgDeviceType::RASKTE);
constexpr std::uint32_t KELMTE = toUnderlying(AwgDeviceType::KELMTE);
constexpr std::uint32_t KELMDI = toUnderlying(AwgDeviceType::KELMDI);
constexpr std::uint32_t KELMFO = toUnderlying(AwgDeviceType::KELMFO);

// The accepted target masks of the table.
constexpr std::uint32_t kAll = RASKKA | VANTOR | RASKTE | KELMTE | KELMDI | KELMFO;
// Each clears one bit from kAll: kAllButRaskka accepts the five targets other than RASKKA, and
// kAllButKelmte the five other than KELMTE.
constexpr std::uint32_t kAllButRaskka = kAll & ~RASKKA;
constexpr std::uint32_t kAllButKelmte = kAll & ~KELMTE;
// Accepts RASKKA and RASKTE only. Every play refused in FIFO play mode except prefetchIndexed
// carries this mask: playWaveNow, playWaveIndexed, playWaveIndexedNow and playDIOWave.
constexpr std::uint32_t kTarvik = RASKKA | RASKTE;
// VANTOR, KELMDI and KELMFO; the rows for table entries, sine phase, hold and the PRNG use it.
constexpr std::uint32_t kSineGenerators = VANTOR | KELMDI | KELMFO;
// Shares KELMDI and KELMFO with kSineGenerators but has KELMTE in place of VANTOR; only the
// frequency-sweep and oscillator-frequency rows use it.
constexpr std::uint32_t kOscillators = KELMTE | KELMDI | KELMFO;
// Used only by setInt and setDouble.
constexpr std::uint32_t kNodeWriters = RASKKA | VANTOR | RASKTE;
// Every target but RASKKA and KELMTE; used only by resetRTLoggerTimestamp.
constexpr std::uint32_t kLoggers = VANTOR | RASKTE | KELMDI | KELMFO;
// Zero shares no bit with any target, so a row with this mask is refused on every device.
constexpr std::uint32_t kNone = 0;

// An empty optional rather than a mask: its rows make no device check at all, unlike kAll, whose
// rows are still checked against the six bits above.
constexpr std::optional<std::uint32_t> kAnyTarget = std::nullopt;

using enum builtin::Claim;

}  // namespace

// The rows live in a function-local static built once on the first call, so the returned span
// stays valid for the program's life. The array size must equal the row count, now 77: an extra
// initializer does not compile, while a missing one would leave a default row with an empty name
// and no handler. An alias may come before the row it names, as setUser precedes setUserReg.
std::span<const BuiltinSpec> CustomFunctions::builtinTable() {
  // In registration order. The one entry without a handler, prefetchIndexed,
  // accepts no target: every call is refused (by the device check, or first
  // by the FIFO refusal in FIFO play mode) before a handler would be asked
  // for, so the name is known but never compiles.
  static const std::array<BuiltinSpec, 77> table = {{
      handled("setDIO", kAnyTarget, DioBeforeDeviceCheck, &CustomFunctions::setDIO),
      handled("getDIO", kAnyTarget, DioBeforeDeviceCheck, &CustomFunctions::getDIO),
      handled("getDIOTriggered", kAnyTarget, DioBeforeDeviceCheck,
              &CustomFunctions::getDIOTriggered),
      handled("getTLinkData", kAllButRaskka, TLinkAfterDeviceCheck, &CustomFunctions::getTLinkData),
      handled("getFeedback", kAllButRaskka, TLinkAfterDeviceCheck, &CustomFunctions::getFeedback),
      handled("setID", kAllButKelmte, None, &CustomFunctions::setID),
      alias("setReadoutRegisterAddress", "setID"),
      alias("setSeqIndex", "setID"),
      handled("assignWaveIndex", kAllButKelmte, None, &CustomFunctions::assignWaveIndex),
      handled("prefetch", VANTOR, None, &CustomFunctions::prefetch),
      handled("prefetchIndexed", kNone),
      handled("playWave", kAllButKelmte, None, &CustomFunctions::playWave),
      handled("playWaveNow", kTarvik, None, &CustomFunctions::playWaveNow),
      handled("playWaveIndexed", kTarvik, None, &CustomFunctions::playWaveIndexed),
      handled("playWaveIndexedNow", kTarvik, None, &CustomFunctions::playWaveIndexedNow),
      handled("playAuxWave", kTarvik, None, &CustomFunctions::playAuxWave),
      handled("playAuxWaveIndexed", kTarvik, None, &CustomFunctions::playAuxWaveIndexed),
      handled("playDIOWave", kTarvik, DioBeforeDeviceCheck, &CustomFunctions::playDIOWave),
      handled("playWaveDIO", kSineGenerators, DioBeforeDeviceCheck, &CustomFunctions::playWaveDIO),
      handled("playWaveTLink", kSineGenerators, TLinkAfterDeviceCheck,
              &CustomFunctions::playWaveTLink),
      handled("playWaveDigTrigger", VANTOR, None, &CustomFunctions::playWaveDigTrigger),
      handled("playZero", kAll, None, &CustomFunctions::playZero),
      handled("playHold", kSineGenerators, None, &CustomFunctions::playHold),
      handled("wait", kAnyTarget, None, &CustomFunctions::wait),
      handled("waitWave", kAllButKelmte, None, &CustomFunctions::waitWave),
      handled("waitTrigger", kTarvik, None, &CustomFunctions::waitTrigger),
      handled("waitAnaTrigger", kTarvik, None, &CustomFunctions::waitAnaTrigger),
      handled("waitDigTrigger", kAnyTarget, None, &CustomFunctions::waitDigTrigger),
      handled("waitDIOTrigger", kAnyTarget, DioBeforeDeviceCheck, &CustomFunctions::waitDIOTrigger),
      handled("waitTLinkTrigger", kAllButRaskka, TLinkAfterDeviceCheck,
              &CustomFunctions::waitTLinkTrigger),
      handled("waitCntTrigger", VANTOR, None, &CustomFunctions::waitCntTrigger),
      alias("waitOscPhaseOfDemod", "waitDemodOscPhase"),
      handled("waitDemodOscPhase", RASKKA, None, &CustomFunctions::waitDemodOscPhase),
      handled("waitSineOscPhase", kSineGenerators, None, &CustomFunctions::waitSineOscPhase),
      handled("waitTimestamp", VANTOR, None, &CustomFunctions::waitTimestamp),
      handled("resetOscPhase", kAllButRaskka, None, &CustomFunctions::resetOscPhase),
      handled("setSinePhase", kSineGenerators, None, &CustomFunctions::setSinePhase),
      handled("incrementSinePhase", kSineGenerators, None, &CustomFunctions::incrementSinePhase),
      handled("waitDemodSample", RASKKA, None, &CustomFunctions::waitDemodSample),
      handled("waitPlayQueueEmpty", VANTOR, None, &CustomFunctions::waitPlayQueueEmpty),
      handled("setTrigger", kAnyTarget, None, &CustomFunctions::setTrigger),
      handled("getTrigger", kAnyTarget, None, &CustomFunctions::getTrigger),
      handled("getAnaTrigger", kTarvik, None, &CustomFunctions::getAnaTrigger),
      handled("getDigTrigger", kAnyTarget, None, &CustomFunctions::getDigTrigger),
      handled("setInt", kNodeWriters, None, &CustomFunctions::setInt),
      handled("setDouble", kNodeWriters, None, &CustomFunctions::setDouble),
      handled("randomSeed", kAllButKelmte, None, &CustomFunctions::randomSeed),
      handled("generate", kAnyTarget, None, &CustomFunctions::generate),
      alias("setUser", "setUserReg"),
      alias("getUser", "getUserReg"),
      handled("setUserReg", kAll, None, &CustomFunctions::setUserReg),
      handled("getUserReg", kAll, None, &CustomFunctions::getUserReg),
      handled("getSweeperLength", kTarvik, None, &CustomFunctions::getSweeperLength),
      handled("setRate", kTarvik, None, &CustomFunctions::setRate),
      handled("setPrecompClear", VANTOR, None, &CustomFunctions::setPrecompClear),
      handled("setWaveDIO", VANTOR, DioBeforeDeviceCheck, &CustomFunctions::setWaveDIO),
      handled("now", kTarvik, None, &CustomFunctions::now),
      handled("at", kTarvik, None, &CustomFunctions::at),
      handled("error", kAnyTarget, None, &CustomFunctions::error),
      handled("info", kAnyTarget, None, &CustomFunctions::info),
      handled("lock", kTarvik, None, &CustomFunctions::lock),
      handled("unlock", kTarvik, None, &CustomFunctions::unlock),
      handled("sync", kAllButKelmte, None, &CustomFunctions::sync),
      handled("getCnt", VANTOR, None, &CustomFunctions::getCnt),
      handled("waitQAResultTrigger", RASKTE, None, &CustomFunctions::waitQAResultTrigger),
      handled("getQAResult", RASKTE, None, &CustomFunctions::getQAResult),
      handled("startQAResult", RASKTE, None, &CustomFunctions::startQAResult),
      handled("startQAMonitor", RASKTE, None, &CustomFunctions::startQAMonitor),
      handled("executeTableEntry", kSineGenerators, None, &CustomFunctions::executeTableEntry),
      handled("setPRNGSeed", kSineGenerators, None, &CustomFunctions::setPRNGSeed),
      handled("getPRNGValue", kSineGenerators, None, &CustomFunctions::getPRNGValue),
      handled("setPRNGRange", kSineGenerators, None, &CustomFunctions::setPRNGRange),
      handled("startQA", RASKTE | KELMTE, None, &CustomFunctions::startQA),
      handled("resetRTLoggerTimestamp", kLoggers, None, &CustomFunctions::resetRTLoggerTimestamp),
      handled("configFreqSweep", kOscillators, None, &CustomFunctions::configFreqSweep),
      handled("setSweepStep", kOscillators, None, &CustomFunctions::setSweepStep),
      handled("setOscFreq", kOscillators, None, &CustomFunctions::setOscFreq),
  }};
  // Converts to a read-only span over all 77 rows.
  return table;
}

// Maps each deprecated name to one or more replacements; getTrigger points to both getDigTrigger
// and getAnaTrigger. Every key and every replacement is also a row of builtinTable. A replacement
// need not share the name's handler: setReadoutRegisterAddress runs setID's handler yet points to
// startQA.
const std::unordered_map<std::string_view, std::vector<std::string_view>>&
CustomFunctions::deprecatedNames() {
  // Each still works through its own registered entry after the warning.
  static const std::unordered_map<std::string_view, std::vector<std::string_view>> names = {
      {"setUser", {"setUserReg"}},
      {"getUser", {"getUserReg"}},
      {"getTrigger", {"getDigTrigger", "getAnaTrigger"}},
      {"waitOscPhaseOfDemod", {"waitDemodOscPhase"}},
      {"startQAResult", {"startQA"}},
      {"startQAMonitor", {"startQA"}},
      {"setReadoutRegisterAddress", {"startQA"}},
      {"getTLinkData", {"getFeedback"}},
      {"playWaveTLink", {"executeTableEntry"}},
  };
  // The string_view keys and values view string literals, which have static storage, so the views
  // never dangle.
  return names;
}

// A linear scan over five names, matched exactly and case-sensitively. All five are registered
// names, and prefetchIndexed is also refused on every device by its zero mask.
bool CustomFunctions::isFifoRefused(std::string_view name) {
  // Plays the FIFO play architecture cannot carry out.
  static constexpr std::string_view kFifoRefused[] = {
      "prefetchIndexed", "playWaveNow", "playWaveIndexed", "playWaveIndexedNow", "playDIOWave",
  };
  // std::find compares string_view contents, not pointers, so any view with the same characters
  // matches.
  return std::find(std::begin(kFifoRefused), std::end(kFifoRefused), name) !=
         std::end(kFifoRefused);
}

}  // namespace vexil
