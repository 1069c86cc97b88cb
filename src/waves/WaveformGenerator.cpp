/*
 * Keeps the process-wide table of built-in waveform functions and turns a call by name into a
 * waveform record of the front wave table. `registry` lists each function with its argument rules,
 * implementation, replacement name and sharing flag, and `registryByName` indexes it once. `bind`
 * wraps an entry so that, when the entry has rules, `readArguments` checks and reads the arguments
 * before the implementation runs. `call` goes through `getOrCreateWaveform`, which hands back an
 * earlier unmodified record for an equal shared call and otherwise computes and registers a new
 * one. While `regenerate` runs, `remakingFrom_` is set: wave names resolve from the given sources,
 * and warnings, sample admission and work charges are skipped. The generator also caches all-zero
 * marker buffers per length and maps value-conversion failures to numbered diagnostics.
 */
#include "waves/WaveformGenerator.hpp"

#include <algorithm>

#include <boost/numeric/conversion/converter_policies.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/ScopedSetting.hpp"
#include "waves/WaveformGeneratorCall.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil {
namespace wavegen {
namespace {

using P = Parameter;
using R = Reader;

// Parameter 0 of most rule sets; the PositiveInt reader refuses only negatives, so a length of 0
// passes.
const Parameter kLength{"length", R::PositiveInt};
// The fallback of 1.0 is the amplitude a form gets when it leaves this parameter out.
const Parameter kAmplitude{"amplitude", R::Amplitude, 1.0};

// Each rule set holds the count diagnostic, the parameters by slot, and the forms, each listing
// slots in call order; the form whose size equals the argument count is used.
const ArgumentRules kLengthOnly{{91, "1"}, {kLength}, {{0}}};
const ArgumentRules kRect{{91, "2"}, {kLength, P{"value", R::Amplitude}}, {{0, 1}}};
const ArgumentRules kRamp{
    {91, "3"}, {kLength, P{"start level", R::Double}, P{"end level", R::Double}}, {{0, 1, 2}}};
// With four arguments every slot is read; with three, form {0, 2, 3} reads length, phase offset
// and number of periods, and the amplitude stays 1.0.
const ArgumentRules kPeriodic{
    {91, "3"},
    {kLength, kAmplitude, P{"phase offset", R::Double}, P{"number of periods", R::Double}},
    {{0, 1, 2, 3}, {0, 2, 3}}};
const ArgumentRules kSinc{
    {91, "3"},
    {kLength, kAmplitude, P{"position", R::PositiveInt}, P{"beta", R::Double}},
    {{0, 1, 2, 3}, {0, 2, 3}}};
const ArgumentRules kPulse{{91, "3"},
                           {kLength, kAmplitude, P{"position", R::Double}, P{"sigma", R::Double}},
                           {{0, 1, 2, 3}, {0, 2, 3}}};
// Five arguments set the width, four leave it at 1.0, and three also leave the amplitude at 1.0.
const ArgumentRules kRrc{{91, "3"},
                         {kLength, kAmplitude, P{"position", R::Double}, P{"beta", R::Double},
                          P{"width", R::Double, 1.0}},
                         {{0, 1, 2, 3, 4}, {0, 1, 2, 3}, {0, 2, 3}}};
const ArgumentRules kBlackman{
    {91, "2"}, {kLength, kAmplitude, P{"alpha", R::Double}}, {{0, 1, 2}, {0, 2}}};
const ArgumentRules kWindow{{91, "1"}, {kLength, kAmplitude}, {{0, 1}, {0}}};
// Diagnostic 92 names two expected counts; the initial phase falls back to 0.0 when only four or
// three arguments are given.
const ArgumentRules kChirp{{92, "3", "4"},
                           {kLength, kAmplitude, P{"start frequency", R::Double},
                            P{"stop frequency", R::Double}, P{"initial phase", R::Double, 0.0}},
                           {{0, 1, 2, 3, 4}, {0, 2, 3, 4}, {0, 2, 3}}};
const ArgumentRules kGaussNoise{
    {91, "3"},
    {kLength, kAmplitude, P{"mean", R::Double}, P{"standard deviation", R::Double}},
    {{0, 1, 2, 3}, {0, 2, 3}}};
const ArgumentRules kUniformNoise{{91, "1"}, {kLength, kAmplitude}, {{0, 1}, {0}}};
const ArgumentRules kMarker{
    {91, "2"}, {P{"samples", R::PositiveInt}, P{"markerValue", R::PositiveInt}}, {{0, 1}}};
const ArgumentRules kMask{{91, "2"}, {kLength, P{"mask", R::PositiveInt}}, {{0, 1}}};
// Markers left out read as the default fallback 0.0.
const ArgumentRules kPlaceholder{
    {91, "1 to 3"},
    {P{"samples", R::PositiveInt}, P{"marker0", R::Int}, P{"marker1", R::Int}},
    {{0}, {0, 1}, {0, 1, 2}}};

// Only diagnostic 92 takes the second expected count; every other rule passes one expected text
// and the given count.
std::string countMessage(const CountRule& rule, std::string_view function, std::size_t given) {
  if (rule.diagnostic == 92) {
    return ErrorMessages::format(92, function, rule.expected, rule.orExpected, given);
  }
  return ErrorMessages::format(rule.diagnostic, function, rule.expected, given);
}

}  // namespace

// For example, position 2 and role "amplitude" give "2 (amplitude)".
std::string argumentName(std::int32_t position, std::string_view role) {
  return std::to_string(position) + " (" + std::string(role) + ")";
}

// Uses the position that `readArguments` recorded; a parameter the form left out still has
// position 0, so it is named "0 (role)".
std::string Call::argumentName(std::size_t parameter) const {
  return wavegen::argumentName(position[parameter], rules->parameters[parameter].role);
}

// Used by implementations that have no rule set and read their own arguments.
void expectCount(const Call& call, std::int32_t expected) {
  if (call.argumentCount() != expected) {
    throw WaveformGeneratorException(
        ErrorMessages::format(91, call.function, expected, call.argumentCount()));
  }
}


}  // namespace wavegen

using wavegen::Call;
using wavegen::FunctionSpec;

// Built once on first use as a function-local static. The fourth field is non-empty only for
// deprecated names, and `call` warns with it. The last field decides whether equal calls share a
// record; the random functions and "placeholder" never do.
const std::vector<FunctionSpec>& WaveformGenerator::registry() {
  using G = WaveformGenerator;
  using namespace wavegen;
  static const std::vector<FunctionSpec> functions{
      {"zeros", &kLengthOnly, &G::zeros, {}, true},
      {"ones", &kLengthOnly, &G::ones, {}, true},
      {"sine", &kPeriodic, &G::sin, {}, true},
      {"cosine", &kPeriodic, &G::cos, {}, true},
      {"sinc", &kSinc, &G::sinc, {}, true},
      {"ramp", &kRamp, &G::ramp, {}, true},
      {"sawtooth", &kPeriodic, &G::sawtooth, {}, true},
      {"triangle", &kPeriodic, &G::triangle, {}, true},
      {"gauss", &kPulse, &G::gauss, {}, true},
      {"drag", &kPulse, &G::drag, {}, true},
      {"blackman", &kBlackman, &G::blackman, {}, true},
      {"hamming", &kWindow, &G::hamming, {}, true},
      {"hann", &kWindow, &G::hann, {}, true},
      {"rect", &kRect, &G::rect, {}, true},
      {"chirp", &kChirp, &G::chirp, {}, true},
      {"mask", &kMask, &G::mask, "marker", true},
      {"marker", &kMarker, &G::marker, {}, true},
      {"rand", &kGaussNoise, &G::rand, "randomGauss", false},
      {"randomGauss", &kGaussNoise, &G::randomGauss, {}, false},
      {"randomUniform", &kUniformNoise, &G::randomUniform, {}, false},
      {"lfsrGaloisMarker", nullptr, &G::lfsrGaloisMarker, {}, true},
      {"rrc", &kRrc, &G::rrc, {}, true},
      {"vect", nullptr, &G::vect, {}, true},
      {"placeholder", &kPlaceholder, &G::placeholder, {}, false},
      {"join", nullptr, &G::join, {}, true},
      {"add", nullptr, &G::add, {}, true},
      {"interleave", nullptr, &G::interleave, {}, true},
      {"scale", nullptr, &G::scale, {}, true},
      {"multiply", nullptr, &G::multiply, {}, true},
      {"cut", nullptr, &G::cut, {}, true},
      {"flip", nullptr, &G::flip, {}, true},
      {"filter", nullptr, &G::filter, {}, true},
      {"circshift", nullptr, &G::circshift, {}, true},
  };
  return functions;
}

// Never destroyed: compilations may run on other threads during exit.
const std::unordered_map<std::string_view, const FunctionSpec*>& WaveformGenerator::registryByName() {
  static const auto* const byName = [] {
    auto* table = new std::unordered_map<std::string_view, const FunctionSpec*>;
    // `emplace` keeps the first entry for a repeated name; the keys view the registry's own name
    // strings.
    for (const FunctionSpec& entry : registry()) table->emplace(entry.name, &entry);
    return table;
  }();
  return *byName;
}

WaveformGenerator::WaveformGenerator(std::shared_ptr<WavetableFront> wavetable,
                                     WarningCallback warningCallback)
    : functions(registryByName()),
      wavetable(std::move(wavetable)),
      warningCallback(std::move(warningCallback)) {
  // Lets the wave table ask this generator to make given-up samples again; the destructor clears
  // it so the table stops calling a generator that no longer exists.
  this->wavetable->setSampleRegenerator(this);
}

WaveformGenerator::~WaveformGenerator() { wavetable->setSampleRegenerator(nullptr); }

CowVector<uint8_t> WaveformGenerator::zeroMarkers(std::size_t count) {
  // A zero-length request gets an empty vector and never touches the cache or its byte total.
  if (count == 0) return {};
  // The cache holds its own reference, so a signal never holds a cached buffer alone
  // and every write copies it first.
  const auto cached = zeroMarkers_.find(count);
  if (cached != zeroMarkers_.end()) return CowVector<uint8_t>::sharing(cached->second);
  // A request larger than the whole budget gets a private buffer and leaves the cache alone.
  if (count > kMostZeroMarkerBytes) return CowVector<uint8_t>(count, 0);
  // A program of very many lengths starts the cache afresh; the buffers it drops
  // are not handed out again.
  if (zeroMarkerBytes_ + count > kMostZeroMarkerBytes) {
    zeroMarkers_.clear();
    zeroMarkerBytes_ = 0;
  }
  // The map and the returned vector both refer to this buffer; its bytes count towards the budget
  // until the next reset.
  auto buffer = CowVector<uint8_t>::makeBuffer(count, uint8_t{0});
  zeroMarkers_.emplace(count, buffer);
  zeroMarkerBytes_ += count;
  return CowVector<uint8_t>::sharing(std::move(buffer));
}

// True only when the signal reads the very buffer cached for its length; an equal private copy, or
// a buffer dropped by a reset, gives false.
bool WaveformGenerator::hasZeroMarkers(const Signal& signal) const {
  const auto cached = zeroMarkers_.find(signal.marker.size());
  return cached != zeroMarkers_.end() && signal.marker.reads(cached->second);
}

// One channel, marker bits 0, length equal to the sample count; the marker bytes come from the
// shared zero cache.
Signal WaveformGenerator::oneChannel(Samples&& samples) {
  const std::size_t length = samples.size();
  Signal signal(std::move(samples), {}, MarkerBitsPerChannel{0}, 1, false, length);
  signal.marker = zeroMarkers(length);
  return signal;
}

// Unknown names and non-shared functions (random ones, "placeholder") are not remade, since equal
// arguments need not give equal samples.
bool WaveformGenerator::regenerates(const std::string& functionName) const {
  const auto found = functions.find(functionName);
  return found != functions.end() && found->second->shared;
}

Signal WaveformGenerator::regenerate(const WaveformFront& waveform, const Sources& sources) {
  // `at` throws for a name that is not registered.
  const FunctionSpec& entry = *functions.at(waveform.genFunc);
  // While the handler runs, wave arguments resolve from `sources`, and warnings, admission and
  // charges are skipped.
  const ScopedSetting<const Sources*> remaking(remakingFrom_, &sources);
  return bind(entry)(waveform.args);
}

WaveformGenerator::Handler WaveformGenerator::bind(const FunctionSpec& entry) {
  // The lambda keeps `entry` by reference, which is fine because entries live in the static
  // registry; it also keeps `this`, so it must not outlive the generator.
  return [this, &entry](const std::vector<Value>& args) {
    Call call(entry.name, args, entry.rules);
    if (entry.rules != nullptr) readArguments(call);
    return (this->*entry.implementation)(call);
  };
}

void WaveformGenerator::readArguments(Call& call) const {
  const wavegen::ArgumentRules& rules = *call.rules;
  const std::vector<std::uint8_t>* form = nullptr;
  // The loop does not stop at a match, so the last form of that size would win; the forms here all
  // differ in size.
  for (const auto& candidate : rules.forms) {
    if (candidate.size() == call.values.size()) form = &candidate;
  }
  if (form == nullptr) {
    throw WaveformGeneratorException(
        wavegen::countMessage(rules.count, call.function, call.values.size()));
  }
  // Fallbacks go in first so that slots missing from the chosen form keep their defaults.
  for (std::size_t slot = 0; slot < rules.parameters.size(); ++slot) {
    call.number[slot] = rules.parameters[slot].fallback;
  }
  // For example, "gauss" with three arguments picks {0, 2, 3}: argument 2 fills slot 2 (position)
  // with call position 2, slot 1 keeps 1.0, and `given(1)` stays false.
  for (std::size_t k = 0; k < form->size(); ++k) {
    const std::uint8_t slot = (*form)[k];
    // This is the 1-based call position, not the slot; diagnostics and `given` use it.
    const auto position = static_cast<std::int32_t>(k + 1);
    const wavegen::Parameter& parameter = rules.parameters[slot];
    const std::string name = wavegen::argumentName(position, parameter.role);
    const Value& value = call.values[k];
    double number = 0.0;
    switch (parameter.reader) {
      case wavegen::Reader::PositiveInt:
        number = readPositiveInt(value, name, position, call.function);
        break;
      case wavegen::Reader::Int: number = readInt(value, name, position, call.function); break;
      case wavegen::Reader::Double: number = readDouble(value, name, call.function); break;
      case wavegen::Reader::Amplitude:
        number = readDoubleAmplitude(value, name, call.function);
        break;
    }
    call.number[slot] = number;
    call.position[slot] = position;
  }
}

bool WaveformGenerator::functionExists(const std::string& name) const {
  return functions.count(name) != 0;
}

std::shared_ptr<WaveformFront> WaveformGenerator::call(const std::string& name,
                                                       const std::vector<Value>& args) {
  // An unknown name is a value exception at index 0.
  auto found = functions.find(name);
  if (found == functions.end()) {
    throw WaveformGeneratorValueException(ErrorMessages::format(215, name), 0);
  }
  const FunctionSpec& entry = *found->second;
  // The deprecation warning comes on every call, including one that reuses an earlier record.
  if (!entry.replacement.empty()) warn(ErrorMessages::format(55, name, entry.replacement));
  return getOrCreateWaveform(name, args, bind(entry));
}

std::shared_ptr<WaveformFront> WaveformGenerator::getOrCreateWaveform(
    const std::string& name, const std::vector<Value>& args, const Handler& handler) {
  // Names the registry does not know (the handlers of other callers) share their results.
  const auto registered = functions.find(name);
  // Names outside the registry (handlers passed by other callers) count as shared.
  const bool shared = registered == functions.end() || registered->second->shared;
  if (shared && !namesModifiedWaveform(args)) {
    // A record changed in place after it was made no longer holds what the call
    // would produce; only an unmodified one may be handed out again.
    auto earlier = wavetable->getWaveformByFunDescr(name, args);
    if (earlier && !earlier->modified) {
      // A reused record counts one more use instead of being made again.
      ++earlier->useCount;
      return earlier;
    }
  }
  // The flag, set only while the handler runs, lets `admitSamples` reach `sampleAdmission`.
  const ScopedSetting<bool> making(makingForTable_, true);
  const Signal signal = handler(args);
  return wavetable->newWaveform(signal, name, args);
}

bool WaveformGenerator::namesModifiedWaveform(const std::vector<Value>& args) const {
  // A wave argument travels as its name, and a waveform changed in place keeps
  // its name: an earlier result made from it may predate the change.
  return std::any_of(args.begin(), args.end(), [this](const Value& arg) {
    // Only text arguments can name a waveform; numbers never make a call unshareable.
    if (arg.valueType != Value::String) return false;
    auto waveform = wavetable->getWaveformByName(arg.toString());
    return waveform && waveform->modified;
  });
}

void WaveformGenerator::createDummyWaveform(int32_t length) {
  // Goes through `call`, so an existing equal zero waveform is reused rather than duplicated.
  auto record = call("zeros", {Value(length)});
  if (auto registered = wavetable->getWaveformByName(record->name)) registered->load = true;
}

void WaveformGenerator::warn(const std::string& message) const {
  // Samples made again were made once already, with their warnings then.
  if (remakingFrom_ != nullptr) return;
  // An empty callback drops the message.
  if (warningCallback) warningCallback(message);
}

void WaveformGenerator::checkFits(uint64_t channels, uint64_t length, int32_t argumentIndex) const {
  // The memory check comes first, so a refused size never reaches `sampleAdmission`.
  checkFitsReserve(channels, length, argumentIndex);
  admitSamples(channels * length);
}

void WaveformGenerator::checkFitsReserve(uint64_t channels, uint64_t length,
                                         int32_t argumentIndex) const {
  try {
    // The table's exception becomes a value exception carrying the argument index, so the
    // diagnostic points at that argument.
    checkWaveformFitsMemory(channels, length, wavetable->deviceConstants());
  } catch (const WavetableException& e) {
    throw WaveformGeneratorValueException(e.what(), argumentIndex);
  }
}

void WaveformGenerator::admitSamples(uint64_t count) const {
  // Other devices' merged waves, and samples made again, are not the table's new samples.
  if (!makingForTable_ || remakingFrom_ != nullptr || !sampleAdmission) return;
  sampleAdmission(count);
}

void WaveformGenerator::chargeOperations(uint64_t operations) const {
  // Unlike admission, charging does not depend on `makingForTable_`.
  if (remakingFrom_ != nullptr || !workCharge) return;
  workCharge(operations);
}

double WaveformGenerator::readDouble(Value value, const std::string& argumentName,
                                     const std::string& functionName) const {
  // A text is refused with diagnostic 85 as a plain exception; a failed numeric conversion gives
  // the same text as a value exception at index 0.
  if (value.valueType == Value::String) {
    throw WaveformGeneratorException(ErrorMessages::format(85, argumentName, functionName));
  }
  try {
    return value.toDouble();
  } catch (const std::exception&) {
    throw WaveformGeneratorValueException(ErrorMessages::format(85, argumentName, functionName), 0);
  }
}

double WaveformGenerator::readDoubleAmplitude(Value value, const std::string& argumentName,
                                              const std::string& functionName) const {
  const double amplitude = readDouble(std::move(value), argumentName, functionName);
  // A value outside ±1 is still returned unchanged; only a warning is given.
  if (wavegen::beyondAmplitude(amplitude)) warn(ErrorMessages::format(84, functionName));
  return amplitude;
}

int32_t WaveformGenerator::readInt(Value value, const std::string& argumentName, int32_t index,
                                   const std::string& functionName) const {
  if (value.valueType == Value::String) {
    throw WaveformGeneratorException(ErrorMessages::format(85, argumentName, functionName));
  }
  try {
    // The boost overflow types tell a value below the `int32_t` range from one above it, for
    // diagnostic 96; any other failure gives 85.
    return value.toInt();
  } catch (const boost::numeric::negative_overflow&) {
    throw WaveformGeneratorValueException(
        ErrorMessages::format(96, argumentName, functionName, "negative"), index);
  } catch (const boost::numeric::positive_overflow&) {
    throw WaveformGeneratorValueException(
        ErrorMessages::format(96, argumentName, functionName, "positive"), index);
  } catch (const std::exception&) {
    throw WaveformGeneratorException(ErrorMessages::format(85, argumentName, functionName));
  }
}

int32_t WaveformGenerator::readPositiveInt(Value value, const std::string& argumentName,
                                           int32_t index, const std::string& functionName) const {
  const int32_t number = readInt(std::move(value), argumentName, index, functionName);
  // Zero passes; -1 gives diagnostic 94 at `index`.
  if (number < 0) {
    throw WaveformGeneratorValueException(ErrorMessages::format(94, argumentName, functionName),
                                          index);
  }
  return number;
}

std::shared_ptr<WaveformFront> WaveformGenerator::readWave(Value value,
                                                           const std::string& argumentName,
                                                           int32_t index,
                                                           const std::string& functionName) const {
  // Waves are passed by name, so any non-text value is diagnostic 86.
  if (value.valueType != Value::String) {
    throw WaveformGeneratorException(ErrorMessages::format(86, argumentName, functionName));
  }
  return findWave(value, index, functionName);
}

std::shared_ptr<WaveformFront> WaveformGenerator::findWave(const Value& value, int32_t index,
                                                           const std::string& functionName) const {
  const std::string name = value.toString();
  if (remakingFrom_ != nullptr) {
    // During regeneration the sources are searched by name first, in order, and a match is
    // returned without consulting or loading the table.
    for (const auto& [sourceName, source] : *remakingFrom_) {
      if (sourceName == name) return source;
    }
  }
  // A name the table does not know is diagnostic 90 at the argument's index.
  if (!wavetable->waveformExists(name)) {
    throw WaveformGeneratorValueException(ErrorMessages::format(90, functionName, name), index);
  }
  auto waveform = wavetable->getWaveformByName(name);
  // Loaded before it is returned, so callers can read its samples.
  wavetable->loadWaveform(waveform);
  return waveform;
}

}  // namespace vexil
