/*
 * Builds the scope of predefined constants for one compilation. Constants are grouped with the set
 * of targets each group applies to, and `addTargetConstants` adds, in one fixed order, the groups
 * that include the configured target. Building that scope is costly, so `prototypeFor` keeps one
 * built scope per device type, sample rates and table-index width in a process-wide cache guarded
 * by a mutex. `init` copies the entries of the matching cached scope and keeps a hold on it.
 * `getVariable` runs before the ordinary lookup to record uses of DEVICE_SAMPLE_RATE and to warn
 * about deprecated trigger constants. A scope must be constructed and then given `init` before any
 * lookup.
 */
#include "frontend/StaticResources.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "device/AwgDeviceType.hpp"
#include "foundation/CompilationMemory.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil {

// `getVariable` compares lookups against these names, and the last three are the deprecated ones.
const std::string constDeviceSampleRate = "DEVICE_SAMPLE_RATE";
const std::string constAwgMonitorTrigger = "AWG_MONITOR_TRIGGER";
const std::string constAwgIntegrationTrigger = "AWG_INTEGRATION_TRIGGER";
const std::string constAwgIntegrationArm = "AWG_INTEGRATION_ARM";

namespace {

// The ErrorMessages entry for a deprecated constant, formatted with the constant's name and its
// replacement.
constexpr int kDeprecatedConstant = 52;

using enum AwgDeviceType;

// Which targets a group of constants belongs to.
struct Targets {
  AwgDeviceType mask;
  bool allBut;  // every target except those of the mask
  // `allBut` flips the mask test: only(VANTOR) includes VANTOR because false != true, while
  // allBut(KELMTE) excludes KELMTE because true != true is false.
  bool includes(AwgDeviceType target) const { return allBut != hasAnyOf(target, mask); }
};

constexpr Targets only(AwgDeviceType mask) { return {mask, false}; }
constexpr Targets allBut(AwgDeviceType mask) { return {mask, true}; }
constexpr Targets kEveryTarget = allBut(None);

struct Constant {
  std::string name;
  double value;
  // Only `true` and `false` set a subtype (SUBTYPE_BOOL); every other constant keeps SUBTYPE_NONE.
  VarSubType subType = SUBTYPE_NONE;
};

struct ConstantGroup {
  Targets targets;
  std::vector<Constant> constants;
};

// Names numbered from 0 in order: sample-rate codes and trigger indices.
std::vector<Constant> numbered(std::initializer_list<const char*> names) {
  std::vector<Constant> constants;
  for (const char* name : names) {
    // The value is the count before the push, so the first name gets 0, the next 1, and so on:
    // AWG_RATE_1800MHZ is 0 and AWG_RATE_900MHZ is 1.
    constants.push_back({name, static_cast<double>(constants.size())});
  }
  return constants;
}

// prefix0 .. prefix<count-1> with the values 1, 2, 4, ...; then prefixALL and
// prefixNONE with all bits and none.
std::vector<Constant> bitMasks(const std::string& prefix, int count) {
  std::vector<Constant> constants;
  for (int bit = 0; bit < count; ++bit) {
    constants.push_back({prefix + std::to_string(bit), std::ldexp(1.0, bit)});
  }
  // Example: bitMasks("QA_INT_", 10) gives QA_INT_0 = 1 through QA_INT_9 = 512, then QA_INT_ALL =
  // 2^10 - 1 = 1023 and QA_INT_NONE = 0.
  constants.push_back({prefix + "ALL", std::ldexp(1.0, count) - 1});
  constants.push_back({prefix + "NONE", 0});
  return constants;
}

std::vector<Constant> concat(std::vector<Constant> first, const std::vector<Constant>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Values follow list order from 0 to 31: AWG_DIG_TRIGGER1_INDEX is 2, AWG_TLINK_TRIGGER_INDEX is
// 25 and AWG_TIME_TRIGGER_INDEX is 31. It is defined above `triggerMasks`, which reads it.
const std::vector<Constant> kTriggerIndices = numbered({
    "AWG_ANA_TRIGGER1_INDEX",
    "AWG_ANA_TRIGGER2_INDEX",
    "AWG_DIG_TRIGGER1_INDEX",
    "AWG_DIG_TRIGGER2_INDEX",
    "AWG_DEMOD_TRIGGER1_INDEX",
    "AWG_DEMOD_TRIGGER2_INDEX",
    "AWG_DEMOD_TRIGGER3_INDEX",
    "AWG_DEMOD_TRIGGER4_INDEX",
    "AWG_DEMOD_TRIGGER5_INDEX",
    "AWG_DEMOD_TRIGGER6_INDEX",
    "AWG_DEMOD_TRIGGER7_INDEX",
    "AWG_DEMOD_TRIGGER8_INDEX",
    "AWG_DEMODRATEMAX_TRIGGER1_INDEX",
    "AWG_DEMODRATE_TRIGGER1_INDEX",
    "AWG_DEMODRATE_TRIGGER2_INDEX",
    "AWG_DEMODRATE_TRIGGER3_INDEX",
    "AWG_DEMODRATE_TRIGGER4_INDEX",
    "AWG_DEMODRATE_TRIGGER5_INDEX",
    "AWG_DEMODRATE_TRIGGER6_INDEX",
    "AWG_DEMODRATE_TRIGGER7_INDEX",
    "AWG_DEMODRATE_TRIGGER8_INDEX",
    "AWG_MDS_RE_TRIGGER_INDEX",
    "AWG_MDS_FE_TRIGGER_INDEX",
    "AWG_MDS_LVL1_TRIGGER_INDEX",
    "AWG_MDS_LVL0_TRIGGER_INDEX",
    "AWG_TLINK_TRIGGER_INDEX",
    "AWG_CNT_TRIGGER0_INDEX",
    "AWG_CNT_TRIGGER1_INDEX",
    "AWG_MAP_TRIGGER_INDEX",
    "AWG_WAIT_TRIGGER_INDEX",
    "AWG_TS_TRIGGER_INDEX",
    "AWG_TIME_TRIGGER_INDEX",
});

// Each mask is bit i, i being the index constant of the same name plus "_INDEX".
// The TLINK and CNT triggers have an index but no mask.
const char* const kTriggerMaskNames[] = {
    "AWG_ANA_TRIGGER1",          "AWG_ANA_TRIGGER2",
    "AWG_DIG_TRIGGER1",          "AWG_DIG_TRIGGER2",
    "AWG_DEMOD_TRIGGER1",        "AWG_DEMOD_TRIGGER2",
    "AWG_DEMOD_TRIGGER3",        "AWG_DEMOD_TRIGGER4",
    "AWG_DEMOD_TRIGGER5",        "AWG_DEMOD_TRIGGER6",
    "AWG_DEMOD_TRIGGER7",        "AWG_DEMOD_TRIGGER8",
    "AWG_DEMODRATEMAX_TRIGGER1", "AWG_DEMODRATE_TRIGGER1",
    "AWG_DEMODRATE_TRIGGER2",    "AWG_DEMODRATE_TRIGGER3",
    "AWG_DEMODRATE_TRIGGER4",    "AWG_DEMODRATE_TRIGGER5",
    "AWG_DEMODRATE_TRIGGER6",    "AWG_DEMODRATE_TRIGGER7",
    "AWG_DEMODRATE_TRIGGER8",    "AWG_MDS_RE_TRIGGER",
    "AWG_MDS_FE_TRIGGER",        "AWG_MDS_LVL1_TRIGGER",
    "AWG_MDS_LVL0_TRIGGER",      "AWG_MAP_TRIGGER",
    "AWG_WAIT_TRIGGER",          "AWG_TS_TRIGGER",
    "AWG_TIME_TRIGGER",
};

// Masks come out in the order of kTriggerMaskNames. Each name is matched by its text against the
// index list, so a name without an "_INDEX" twin adds no mask. Example: AWG_DIG_TRIGGER1 has index
// 2 and so the value 4, while AWG_TIME_TRIGGER gets 1 << 31, which reads as -2147483648.
std::vector<Constant> triggerMasks() {
  std::vector<Constant> constants;
  for (const char* name : kTriggerMaskNames) {
    for (const Constant& index : kTriggerIndices) {
      if (index.name != std::string(name) + "_INDEX") continue;
      // Bit 31 reads as a signed 32-bit integer: AWG_TIME_TRIGGER is negative.
      const auto bit = static_cast<std::uint32_t>(1) << static_cast<int>(index.value);
      constants.push_back({name, static_cast<double>(static_cast<std::int32_t>(bit))});
    }
  }
  return constants;
}

// The groups that do not depend on the device constants or the configuration.
struct FixedGroups {
  // Sample-rate codes 0 to 13, plus the three deprecated trigger constants, so those three exist
  // only on these targets.
  ConstantGroup raskRates{
      only(RASKKA | RASKTE),
      concat(numbered({"AWG_RATE_1800MHZ", "AWG_RATE_900MHZ", "AWG_RATE_450MHZ", "AWG_RATE_225MHZ",
                       "AWG_RATE_112MHZ", "AWG_RATE_56MHZ", "AWG_RATE_28MHZ", "AWG_RATE_14MHZ",
                       "AWG_RATE_7MHZ", "AWG_RATE_3P5MHZ", "AWG_RATE_1P8MHZ", "AWG_RATE_880KHZ",
                       "AWG_RATE_440KHZ", "AWG_RATE_220KHZ"}),
             {{constAwgMonitorTrigger, 32},
              {constAwgIntegrationTrigger, 16},
              {constAwgIntegrationArm, 0x3FF0000}})};
  ConstantGroup vantorRates{
      only(VANTOR),
      numbered({"AWG_RATE_2400MHZ", "AWG_RATE_1200MHZ", "AWG_RATE_600MHZ", "AWG_RATE_300MHZ",
                "AWG_RATE_150MHZ", "AWG_RATE_75MHZ", "AWG_RATE_37P5MHZ", "AWG_RATE_18P75MHZ",
                "AWG_RATE_9P4MHZ", "AWG_RATE_4P5MHZ", "AWG_RATE_2P34MHZ", "AWG_RATE_1P2MHZ",
                "AWG_RATE_586KHZ", "AWG_RATE_293KHZ"})};
  ConstantGroup kelmRates{
      only(KELMTE | KELMDI | KELMFO),
      numbered({"AWG_RATE_2000MHZ", "AWG_RATE_1000MHZ", "AWG_RATE_500MHZ", "AWG_RATE_250MHZ",
                "AWG_RATE_125MHZ", "AWG_RATE_62P5MHZ", "AWG_RATE_31P25MHZ", "AWG_RATE_15P63MHZ",
                "AWG_RATE_7P81MHZ", "AWG_RATE_3P9MHZ", "AWG_RATE_1P95MHZ", "AWG_RATE_976KHZ",
                "AWG_RATE_488KHZ", "AWG_RATE_244KHZ"})};
  // RASKTE gets ten integration masks (QA_INT_ALL = 1023) and KELMTE gets sixteen integration and
  // sixteen generator masks (QA_INT_ALL = QA_GEN_ALL = 65535). Both set TLINK_DATA_RAW to 0, while
  // feedbackCodes gives that name a code above the table indices for its own list of targets.
  ConstantGroup raskteQa{only(RASKTE), concat(bitMasks("QA_INT_", 10), {{"TLINK_DATA_RAW", 0}})};
  ConstantGroup kelmteQa{
      only(KELMTE),
      concat(concat(bitMasks("QA_INT_", 16), bitMasks("QA_GEN_", 16)), {{"TLINK_DATA_RAW", 0}})};
  ConstantGroup triggerIndices{kEveryTarget, kTriggerIndices};
  ConstantGroup triggerInputs{kEveryTarget,
                              {{"AWG_TRIGGER1", 1},
                               {"AWG_TRIGGER2", 2},
                               {"AWG_TRIGGER3", 4},
                               {"AWG_TRIGGER4", 8},
                               {"AWG_TRIGGER5", 16},
                               {"AWG_TRIGGER6", 32},
                               {"AWG_TRIGGER7", 64},
                               {"AWG_TRIGGER8", 128}}};
  ConstantGroup triggerMaskGroup{kEveryTarget, triggerMasks()};
  // Every target but KELMTE; the marker constants reuse the channel values 1 and 2.
  ConstantGroup channels{
      allBut(KELMTE), {{"AWG_CHAN1", 1}, {"AWG_CHAN2", 2}, {"AWG_MARKER1", 1}, {"AWG_MARKER2", 2}}};
  // The suppress and enable masks use the same bit for each channel and output, so either spelling
  // gives the same value.
  ConstantGroup outputs{kEveryTarget,
                        {{"AWG_SUPPRESS_CHAN1_SIGOUT1", 1},
                         {"AWG_SUPPRESS_CHAN1_SIGOUT2", 2},
                         {"AWG_SUPPRESS_CHAN2_SIGOUT1", 4},
                         {"AWG_SUPPRESS_CHAN2_SIGOUT2", 8},
                         {"AWG_ENABLE_CHAN1_SIGOUT1", 1},
                         {"AWG_ENABLE_CHAN1_SIGOUT2", 2},
                         {"AWG_ENABLE_CHAN2_SIGOUT1", 4},
                         {"AWG_ENABLE_CHAN2_SIGOUT2", 8}}};
  ConstantGroup oscillatorAndUserRegisters{allBut(KELMTE),
                                           {{"AWG_OSC_PHASE_START", 1},
                                            {"AWG_OSC_PHASE_MIDDLE", 0},
                                            {"AWG_USERREG_SWEEP_COUNT0", 35},
                                            {"AWG_USERREG_SWEEP_COUNT1", 36}}};
  ConstantGroup mathematical{kEveryTarget,
                             {{"M_E", 2.718281828459045},
                              {"M_LOG2E", 1.4426950408889634},
                              {"M_LOG10E", 0.4342944819032518},
                              {"M_LN2", 0.6931471805599453},
                              {"M_LN10", 2.302585092994046},
                              {"M_PI", 3.141592653589793},
                              {"M_PI_2", 1.5707963267948966},
                              {"M_PI_4", 0.7853981633974483},
                              {"M_1_PI", 0.3183098861837907},
                              {"M_2_PI", 0.6366197723675814},
                              {"M_2_SQRTPI", 1.1283791670955126},
                              {"M_SQRT2", 1.4142135623730951},
                              {"M_SQRT1_2", 0.7071067811865476}}};
  ConstantGroup truthValues{kEveryTarget, {{"true", 1, SUBTYPE_BOOL}, {"false", 0, SUBTYPE_BOOL}}};
};

// Built once, on the first call, through the thread-safe initialisation of function-local statics,
// and only read afterwards.
const FixedGroups& fixedGroups() {
  static const FixedGroups groups;
  return groups;
}

// Feedback and QA data codes sit just above the command-table index range.
double firstCodeAboveTableIndices(const DeviceConstants& deviceConstants) {
  // The & 0xFF keeps the exponent within 0..255. Example: tableIndexBits 10 gives 1024, so
  // TLINK_DATA_RAW is 1024, the two TOVAN codes are 1025 and 1026, QA_DATA_RAW is 1027 and
  // QA_DATA_PROCESSED is 1028.
  return std::ldexp(1.0, static_cast<int>(deviceConstants.tableIndexBits & 0xFF));
}

ConstantGroup feedbackCodes(const DeviceConstants& deviceConstants) {
  const double base = firstCodeAboveTableIndices(deviceConstants);
  return {only(VANTOR | KELMDI | KELMFO),
          {{"TLINK_DATA_RAW", base},
           {"TLINK_DATA_TOVAN_REGISTER", base + 1},
           {"TLINK_DATA_TOVAN_DECODER", base + 2}}};
}

ConstantGroup qaDataCodes(const DeviceConstants& deviceConstants) {
  const double base = firstCodeAboveTableIndices(deviceConstants);
  return {only(KELMFO), {{"QA_DATA_RAW", base + 3}, {"QA_DATA_PROCESSED", base + 4}}};
}

// A configured rate wins; otherwise the device's clock, except on VANTOR,
// whose clock depends on the instrument and must be configured.
ConstantGroup deviceSampleRate(const AWGCompilerConfig& config,
                               const DeviceConstants& deviceConstants) {
  // A NaN sample rate in the configuration means no rate was configured. Without one, a VANTOR
  // target has no DEVICE_SAMPLE_RATE at all, yet a lookup of it still sets `usesDeviceSampleRate`.
  if (!std::isnan(config.sampleRate)) {
    return {kEveryTarget, {{constDeviceSampleRate, config.sampleRate}}};
  }
  return {allBut(VANTOR), {{constDeviceSampleRate, deviceConstants.sampleRate}}};
}

// What the constants of a scope depend on: the target and the sample rates.
struct PrototypeKey {
  // Keys are compared as integers, so two keys with NaN configured rates are equal where a double
  // comparison would fail. The device rate is compared by its bits, so 0.0 and -0.0 count as
  // different rates.
  std::int32_t deviceType;
  std::uint64_t configuredRate;  // bits of the configured rate; every NaN alike
  std::uint64_t deviceRate;
  std::uint32_t tableIndexBits;

  static PrototypeKey of(const AWGCompilerConfig& config, const DeviceConstants& deviceConstants) {
    // Every NaN is replaced by one quiet NaN, so NaNs with different payloads or signs give the
    // same key.
    const double configured = std::isnan(config.sampleRate)
                                  ? std::numeric_limits<double>::quiet_NaN()
                                  : config.sampleRate;
    return {config.deviceType, std::bit_cast<std::uint64_t>(configured),
            std::bit_cast<std::uint64_t>(deviceConstants.sampleRate),
            static_cast<std::uint32_t>(deviceConstants.tableIndexBits)};
  }
  bool operator==(const PrototypeKey&) const = default;
};

// The scopes that compilations copy their constants from, one per target and
// sample rate, made on first use and never changed or released afterwards:
// building the scope anew cost more than compiling a small program.
struct PrototypeCache {
  // Few rates are in use at a time; past this many, scopes are built each time.
  static constexpr std::size_t kMaxPrototypes = 64;

  // Never destroyed: compilations may run on other threads during exit.
  static PrototypeCache& instance() {
    static PrototypeCache* const cache = new PrototypeCache;
    return *cache;
  }

  // Guards `prototypes` and stays held while a missing prototype is built. While the cache has
  // room, two threads asking for the same new key build it once, and different new keys are built
  // one after another.
  std::mutex mutex;
  std::vector<std::pair<PrototypeKey, std::shared_ptr<const StaticResources>>> prototypes;
};

}  // namespace

StaticResources::StaticResources(const WarningCallback& callback)
    : Resources("static", std::weak_ptr<Resources>()), warningCallback(callback) {}

StaticResources::~StaticResources() = default;

void StaticResources::init(const AWGCompilerConfig& config,
                           const DeviceConstants& deviceConstants) {
  // A second call reports the names as declared twice, as adding them again does.
  if (!variables.empty()) {
    addTargetConstants(config, deviceConstants);
    return;
  }
  // Copies the prototype's entries instead of building them. `prototype_` keeps the source alive
  // even when a full cache holds no other owner.
  prototype_ = prototypeFor(config, deviceConstants);
  copyEntriesOf(*prototype_);
}

std::shared_ptr<const StaticResources> StaticResources::prototypeFor(
    const AWGCompilerConfig& config, const DeviceConstants& deviceConstants) {
  const PrototypeKey key = PrototypeKey::of(config, deviceConstants);
  PrototypeCache& cache = PrototypeCache::instance();
  const std::lock_guard<std::mutex> lock(cache.mutex);
  for (const auto& [cachedKey, prototype] : cache.prototypes) {
    if (cachedKey == key) return prototype;
  }
  // Kept for later compilations, perhaps on other threads: not from this one's arena.
  const OutsideCompilationMemory outside;
  // An empty callback means the prototype never warns; each copy warns through its own callback.
  auto prototype = std::make_shared<StaticResources>(WarningCallback());
  prototype->addTargetConstants(config, deviceConstants);
  // Done before the prototype is cached or returned, so no copy sees it without its index.
  prototype->indexNames();
  // Past the limit the prototype is returned but not kept, and the next compilation with this key
  // builds it again.
  if (cache.prototypes.size() < PrototypeCache::kMaxPrototypes) {
    cache.prototypes.emplace_back(key, prototype);
  }
  return prototype;
}

void StaticResources::addTargetConstants(const AWGCompilerConfig& config,
                                         const DeviceConstants& deviceConstants) {
  const FixedGroups& fixed = fixedGroups();
  const ConstantGroup feedback = feedbackCodes(deviceConstants);
  const ConstantGroup qaData = qaDataCodes(deviceConstants);
  const ConstantGroup sampleRate = deviceSampleRate(config, deviceConstants);
  // The order of the groups is the order of the entries in the scope.
  const ConstantGroup* const ordered[] = {
      &fixed.raskRates,
      &fixed.vantorRates,
      &fixed.kelmRates,
      &fixed.raskteQa,
      &fixed.kelmteQa,
      &feedback,
      &qaData,
      &sampleRate,
      &fixed.triggerIndices,
      &fixed.triggerInputs,
      &fixed.triggerMaskGroup,
      &fixed.channels,
      &fixed.outputs,
      &fixed.oscillatorAndUserRegisters,
      &fixed.mathematical,
      &fixed.truthValues,
  };
  // deviceType is stored as an int32 and converted to the enum for the mask tests.
  const auto target = static_cast<AwgDeviceType>(config.deviceType);
  for (const ConstantGroup* group : ordered) {
    if (!group->targets.includes(target)) continue;
    for (const Constant& constant : group->constants) {
      addConst(constant.name, constant.value, constant.subType);
    }
  }
}

Resources::Variable* StaticResources::getVariable(const std::string& variableName) {
  // Set before the lookup, so the flag is raised even when the target defines no
  // DEVICE_SAMPLE_RATE.
  if (variableName == constDeviceSampleRate) usesDeviceSampleRate = true;
  Variable* entry = Resources::getVariable(variableName);
  const bool deprecated = variableName == constAwgMonitorTrigger ||
                          variableName == constAwgIntegrationTrigger ||
                          variableName == constAwgIntegrationArm;
  // Warns on each successful lookup, not only the first. The deprecated names exist only on RASKKA
  // and RASKTE, so other targets never warn, and a scope without a callback stays silent.
  if (entry && deprecated && warningCallback) {
    warningCallback(ErrorMessages::format(kDeprecatedConstant, variableName, "'startQA' function"));
  }
  return entry;
}

}  // namespace vexil
