#pragma once
// Internal to the waveform generator: the argument rules of the functions
// whose arguments are plain numbers, and the view a function implementation
// gets of one call. Not for use outside the generator's own files.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.hpp"
#include "waves/WaveformGenerator.hpp"

namespace vexil::wavegen {

// How one argument is read (the generator's argument readers).
enum class Reader : std::uint8_t { PositiveInt, Int, Double, Amplitude };

struct Parameter {
  std::string_view role;  // "length", "amplitude", "phase offset", ...
  Reader reader;
  double fallback = 0.0;  // the value when a form leaves the parameter out
};

// What a wrong number of arguments reports: diagnostic 91 with one expected
// count (a number or a text such as "1 to 3"), or 92 with two.
struct CountRule {
  int diagnostic;
  std::string_view expected;
  std::string_view orExpected = {};
};

inline constexpr std::size_t kMaxParameters = 5;

// The accepted call forms of a function. Each form lists, in call order, the
// parameters it passes; the number of arguments selects the form.
struct ArgumentRules {
  CountRule count;
  std::vector<Parameter> parameters;
  std::vector<std::vector<std::uint8_t>> forms;
};

// One call as an implementation sees it: the name it was called by (which
// the messages use), the raw argument values and, for functions with argument
// rules, the values read by parameter with the call position of each.
struct Call {
  Call(std::string_view name, const std::vector<Value>& args, const ArgumentRules* argumentRules)
      : function(name), values(args), rules(argumentRules) {}

  double operator[](std::size_t parameter) const { return number[parameter]; }
  // Parameter 0 of every rule set is the length or sample count.
  std::size_t length() const { return static_cast<std::size_t>(number[0]); }
  bool given(std::size_t parameter) const { return position[parameter] != 0; }
  // "<call position> (<role>)", as the diagnostics name an argument.
  std::string argumentName(std::size_t parameter) const;
  std::int32_t argumentCount() const { return static_cast<std::int32_t>(values.size()); }

  std::string function;
  const std::vector<Value>& values;
  const ArgumentRules* rules;
  std::array<double, kMaxParameters> number{};
  std::array<std::int32_t, kMaxParameters> position{};
};

struct FunctionSpec {
  std::string_view name;
  const ArgumentRules* rules;  // null: the implementation reads its own arguments
  Signal (WaveformGenerator::*implementation)(const Call&);
  std::string_view replacement;  // set for a deprecated name: the name to use instead
  bool shared;                   // identical calls share one waveform
};

// Diagnostic 91 unless the call has exactly `expected` arguments (for the
// functions that read their own arguments).
void expectCount(const Call& call, std::int32_t expected);

// Whether a sample or an amplitude lies beyond full scale (±1).
inline bool beyondAmplitude(double value) { return value > 1.0 || value < -1.0; }

// "<position> (<role>)".
std::string argumentName(std::int32_t position, std::string_view role);


}  // namespace vexil::wavegen
