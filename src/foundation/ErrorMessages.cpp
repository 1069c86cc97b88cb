/*
 * Maps numeric error ids to message templates and fills their %N% placeholders with Boost.Format.
 * The rows of kMessages are loaded once, before main, into the static map ErrorMessages::messages.
 * Both operator[] and formatPrinted look ids up through textOf, so an unknown id raises the same
 * std::out_of_range from either. The printArgument overloads turn typed values into strings with
 * default stream formatting; callers pass those strings to formatPrinted, which substitutes them
 * in order.
 */
#include "foundation/ErrorMessages.hpp"

#include <sstream>
#include <stdexcept>

#include <boost/format.hpp>

namespace vexil {
namespace {

// A plain aggregate, so the whole table is a constant array with no construction at run time.
struct MessageRow {
  // Ids need not be contiguous. A number with no row, such as 47 or 53, is treated as unknown by
  // textOf and throws.
  int id;
  // A Boost.Format template. %1%, %2% and so on take the printed arguments by position, so they
  // may repeat or appear out of order (row 99 uses %3% before %1%). A literal percent sign would
  // have to be written as %%.
  const char* text;
};

// clang-format off
constexpr MessageRow kMessages[] = {
    {0, "%1% command without valid register"},
    {1, "opcode %1% register %2% not given"},
    {2, "opcode %1% value %2% not given"},
    {3, "register does not exist"},
    {4, "instruction %1% (opcode %2%) expects at least %3% argument(s), %4% argument(s) given"},
    {5, "value %1% is out of range for %2% bits"},
    {6, "addr, subr, andr, orr and xnorr expect exactly 2 arguments"},
    {7, "instruction %1% (opcode %2%) expects %3% arguments"},
    {8, "wrong argument type, expected register"},
    {9, "wrong argument type, expected value"},
    {10, "user register does not exist, just %1% registers available"},
    {11, "%1% is not a valid opcode"},
    {12, "program is too large to fit into memory - has %1% instructions, maximum is %2%"},
    {13, "arrays are just supported with type wave"},
    {14, "an array index always needs to be a const or cvar value"},
    {15, "the array index is out of the array range"},
    {16, "can't logically invert a variable of type %1%"},
    {17, "can't interpret %1% as boolean expression"},
    {18, "broken or empty %1% list detected"},
    {19, "tried to free a NULL pointer"},
    {20, "tried to free a modified memory pointer"},
    {21, "cache memory full"},
    {22, "tried to play a NULL pointer"},
    {23, "case needs to be a const"},
    {24, "redefined case %1%"},
    {25, "redefined default case"},
    {26, "required to define a case before any statement"},
    {27, "case has to be a positive natural number, %1% not valid"},
    {28, "case should be a natural number, gets rounded from %1% to %2%"},
    {29, "case should only be called out of a switch statment"},
    {30, "could not compress sections in output file '%1%'"},
    {31, "conditional expression expects a var, cvar or const argument"},
    {32, "tried to modify const value"},
    {33, "expected a command"},
    {34, "this command will never be reached"},
    {35, "CSV file '%1%' has an inconsistent number of channels"},
    {36, "wrong value in CSV file '%1%' (line %2%), only numerical values are allowed"},
    {37, "value in CSV file '%1%' (line %2%) out of range"},
    {38, "CSV file '%1%' exists but is empty"},
    {39, "%1% expects a var or const argument"},
    {40, "invalid device nr %1%, just %2% devices activated"},
    {41, "division by zero"},
    {42, "can't divide a const by a wave"},
    {43, "nothing to write, empty input"},
    {44, "empty operation, something went wrong"},
    {45, "executeTableEntry expects a single const or var argument"},
    {46, "Invalid constant argument used for executeTableEntry"},
    {48, "Invalid table index used for executeTableEntry"},
    {49, "waveforms are not fitting into cache memory, load not aligned across AWGs - every play will be prepended by sync"},
    {50, "waveforms are not fitting into cache memory, gapless playback is not guaranteed"},
    {51, "waveforms are not fitting into wave memory"},
    {52, "constant '%1%' is deprecated, please use %2%"},
    {54, "function '%1%' called with logical value instead of cycle count"},
    {55, "function '%1%' is deprecated, please use '%2%'"},
    {56, "function '%1%' is deprecated, please use '%2%' or '%3%'"},
    {57, "function '%1%' is deprecated"},
    {58, "function '%1%' is deprecated as not compatible with AWG FIFO architecture"},
    {59, "function '%1%' is not supported in multi-core mode"},
    {60, "function '%1% %2%%3%' is empty"},
    {61, "function '%1%' expects at least %2% argument(s), %3% arguments given"},
    {62, "function '%1%' expects (const) as argument"},
    {63, "function '%1%' expects (const, const) as arguments"},
    {64, "function '%1%' expects (const, var) as arguments"},
    {65, "function '%1%' expects (const, const, const) as arguments"},
    {66, "function '%1%' expects no arguments"},
    {67, "function '%1%' expects a single const, cvar or var argument"},
    {68, "function '%1%' expects %2% arguments, %3% arguments given"},
    {69, "function '%1%' expects %2% or fewer argument(s), %3% arguments given"},
    {70, "invalid argument type %1% in function '%2%'; expects argument '%3%' to be %4%"},
    {71, "function does not have a name"},
    {72, "function '%1%' reaches end without returning a %2%"},
    {73, "function '%1%' not supported on %2% devices"},
    {74, "function '%1%' expects only const arguments"},
    {75, "function '%1%' is a predefined function and cannot be overwritten"},
    {76, "function '%1%' not found, possible alternatives are"},
    {77, "function '%1%' expects %2% argument(s), %3% argument(s) given"},
    {78, "function '%1%' expects argument %2% to be less than %3%"},
    {79, "DIO and TLink external triggering can't be mixed in the same program"},
    {80, "function '%1%' expects a string or wave as first argument"},
    {81, "function '%1%' expects a const as second argument"},
    {82, "function '%1%' expects just waveforms (string or wave) as arguments"},
    {83, "function 'add' expects more than one waveform (string or wave)"},
    {84, "%1% has a higher amplitude than 1.0, waveform amplitude will be limited to 1.0"},
    {85, "argument %1% of %2% must be a const"},
    {86, "argument %1% of %2% must be a string"},
    {87, "argument %1% of %2% is out of the allowed range of -1.0 to 1.0"},
    {88, "argument %1% of %2% is greater than the waveform length"},
    {89, "join expects at least 2 waveforms"},
    {90, "tried to '%1%' the unknown waveform '%2%'"},
    {91, "function '%1%' expects %2% argument(s), %3% argument(s) given"},
    {92, "function '%1%' expects %2% or %3% arguments, %4% argument(s) given"},
    {93, "function '%1%' expects %2% to %3% arguments, %4% argument(s) given"},
    {94, "argument %1% of %2% must be positive"},
    {95, "argument %1% of %2% is larger than the waveform length"},
    {96, "argument %1% of %2% out of range, %3% overflow"},
    {97, "called function '%1%' without arguments; string or const arguments expected"},
    {98, "argument %1% of %2% is not allowed to be 0"},
    {99, "%3% value %1% is larger than the maximum possible value 3, will be capped to %2%"},
    {100, "%2% value %1% must be 1 or 2"},
    {101, "argument %1%, LFSR initial value, can't be 0"},
    {102, "generate(string, const...) expects a string as first argument"},
    {103, "%1% can't be called with var arguments"},
    {104, "getUserReg expects exactly one const argument"},
    {105, "getUserReg register arguments must be in the range of 0 to 15"},
    {106, "getCnt expects exactly one const argument"},
    {107, "getCnt counter argument must be either 0 or 1"},
    {108, "getSweeperLength expects zero arguments or a single const argument"},
    {109, "getSweeperLength argument must be 1"},
    {110, "invalid value for argument %1% of function %2%"},
    {111, "can't increment %1% value %2%"},
    {112, "can't decrement %1% value %2%"},
    {113, "Input file '%1%' does not exist"},
    {114, "no such file or directory: '%1%'"},
    {115, "can't add variables of type %1% and %2%"},
    {116, "can't subtract variables of type %1% and %2%"},
    {117, "Invalid TLink data_type provided"},
    {118, "Invalid Feedback data_type provided"},
    {119, "only const or var types can be inverted, %1% given"},
    {120, "label '%1%' not found"},
    {121, "lock expects exactly one argument"},
    {122, "it's just possible to lock variables of type wave"},
    {123, "too many iterations to unroll this loop, use a const variable for infinite loop or a var variable for this many iterations"},
    {124, "only const or var types can be negated, %1% given"},
    {125, "operation without operator, something went wrong"},
    {126, "no valid argument for branch command"},
    {127, "node '%1%' can only be written using setDouble"},
    {128, "node '%1%' requires an %2% value, therefore the double precision is lost"},
    {129, "frequency node '%1%' can only be set using a const or cvar"},
    {130, "phase node '%1%' can only be set using a const or cvar"},
    {131, "node '%1%' doesn't exist"},
    {132, "node '%1%' requires PIM option installed"},
    {133, "sequencer '%1%' can't drive '%2%'"},
    {134, "const or var types can be logically inverted, %1% given"},
    {135, "%1%: invalid argument"},
    {136, "function '%1%' accepts a single argument"},
    {137, "function '%1%' accepts exactly two arguments"},
    {138, "a var variable can just be multiplied with a natural number"},
    {139, "can't assign a %1% to a %2% variable"},
    {140, "can't multiply a %1% and a %2% variable"},
    {141, "can't divide a %1% and a %2% variable"},
    {142, "can't apply modulo on a %1% with a %2% variable"},
    {143, "can't apply bitwise AND on a %1% and a %2% variable"},
    {144, "can't apply bitwise OR on a %1% and a %2% variable"},
    {145, "can't combine variables of type %1% and %2%"},
    {146, "can't compare data type %1% with %2%"},
    {147, "no valid operation type"},
    {148, "Could not write to file '%1%': invalid path or filename"},
    {149, "%1%: only const waveform index allowed"},
    {150, "%1%: unexpected arguments"},
    {151, "%1% offset is higher than the waveform length itself"},
    {152, "%1% expects an offset and a length, just one parameter given"},
    {153, "%1% length is too long for the given offset"},
    {154, "%1% expects the number of samples to play as a const argument"},
    {155, "%1% expects the address within the waveform as const or var argument"},
    {156, "%1% length is 0, no wave will be played"},
    {157, "%1% expects the name of the waveform as a string or wave"},
    {158, "%1% expects at most %2% channels, %3% given"},
    {159, "%1% sample rate can only be described with a const, not with a %2%"},
    {160, "%1% sample rate can not be greater than 14.0 MHz"},
    {161, "playDIOWave sample rate can not be greater than 450 MHz"},
    {162, "prefetch Error: %1%"},
    {163, "invalid identifier while placing the fetch and play commands"},
    {164, "tried to swap two not connected nodes"},
    {165, "explicit prefetch is not supported on this HW type"},
    {166, "function '%1%' expected more arguments with the given string"},
    {167, "function '%1%' expected less arguments with the given string"},
    {168, "function '%1%' can't interpret the format of the given string"},
    {169, "function '%1%' expects %2% arguments, %3% given"},
    {170, "function '%1%' can't have a var argument with a %2% return value"},
    {171, "tried to define '%1%' but it is already defined"},
    {172, "run out of free registers, please reduce complexity"},
    {173, "return statement not in a function"},
    {174, "type mismatch, can't read %1% as %2%"},
    {175, "type mismatch, can't write %1% to %2%"},
    {176, "tried to access uninitialized variable '%1%'"},
    {177, "tried to access unknown variable '%1%'"},
    {178, "expected a return value of type %1% but no value given"},
    {179, "return label stack is empty"},
    {180, "expected no return value but value of type %1% given"},
    {181, "expected a return value of type %1%, %2% given"},
    {182, "invalid return argument"},
    {183, "repeat only accepts non-negative number of repetitions"},
    {184, "setDouble expects 2 or 3 arguments"},
    {185, "setDouble expects a string as first argument, %1% given"},
    {186, "setDouble expects a var or const as second argument, %1% given"},
    {187, "setDouble expects a const as third argument, %1% given"},
    {188, "setInt expects 2 arguments"},
    {189, "setInt expects a string as first argument, %1% given"},
    {190, "setInt expects a var or const as second argument, %1% given"},
    {191, "setRate expects a const argument"},
    {192, "setRate expects just one const argument"},
    {193, "setPrecompClear expects a const argument"},
    {194, "setPrecompClear expects just one const argument"},
    {195, "final value of precompensation flags must be consistent in all branches"},
    {196, "precompensation flags are indeterminate after loop execution"},
    {197, "setUserReg expects a const as first argument"},
    {198, "setUserReg register must be in the range of 0 to 15"},
    {199, "setUserReg expects exactly two arguments"},
    {200, "setUserReg expects a var or const as second argument"},
    {201, "invalid resetOscPhase argument"},
    {202, "resetOscPhase expects a single const argument"},
    {203, "PRNG seed expected to be positve"},
    {204, "PRNG seed equal to zero is not valid"},
    {205, "PRNG seed exceeded maximum of 65535 (0xFFFF)"},
    {206, "setPRNGRange expects two const arguments (lower, upper) in range 0...65534, lower < upper"},
    {207, "setTrigger expects a single const or var argument"},
    {208, "%1% expects two const arguments"},
    {209, "%1% expects one const argument"},
    {210, "%1% expects a sine generator index of 0 or 1"},
    {211, "can't shift a %1% variable depending on a %2%"},
    {212, "%1% statement is not supported"},
    {213, "switch statement contains no case statements and will, therefore, be ignored"},
    {214, "'%1%' index must be %2%"},
    {215, "calling unknown function '%1%'"},
    {216, "unknown target device '%1%'"},
    {217, "FIFO play mode is not supported on device type '%1%'"},
    {218, "FIFO play mode is required on device type '%1%'"},
    {219, "unlock expects exactly one argument"},
    {220, "it's just possible to unlock variables of type wave"},
    {221, "%1% is not supported in %2% channel grouping mode"},
    {222, "division is not supported for var, only for const"},
    {223, "can't assign the type-less variable '%1%'"},
    {224, "using vect with more that %1% arguments is discouraged, use CSV files to define your waveforms instead"},
    {225, "wait expects a positive argument"},
    {226, "waveform '%1%' does not exist"},
    {227, "can't modify a %1% variable depending on a var or inside of a repeat loop"},
    {228, "inconsistent number of channels in waveform %1% command (waveform %2% has %3%, expected %4%)"},
    {229, "waveform '%1%' size %2% is not aligned to %3% samples and will be zero-extended to %4% samples"},
    {230, "play length %1% is not aligned to %2% samples and will be extended to %3% samples"},
    {231, "the given waveforms are not of same length, shorter waveforms will be filled with zeros to match the length of the longest waveform"},
    {232, "no waveform with the name '%1%' found"},
    {233, "tried to access uninitialized waveform"},
    {234, "wave %1% is not unique, %2% used"},
    {235, "can't play channel %1%, valid values for channel are from 1 to %2%"},
    {236, "wave '%1%' expected to have %2% channel(s) but has %3%"},
    {237, "mixing of numbered and unnumbered channels [ %1%(1,w1,w2) ] is not allowed"},
    {238, "no waveform found in function %1%"},
    {239, "Channel %1% has been defined multiple times"},
    {240, "number of waveforms in wavetable is too large - has %1% waveforms, maximum is %2%"},
    {241, "XOR operations are not supported"},
    {242, "setWaveDIO expects a const as the first argument"},
    {243, "setWaveDIO waveform too long; cache memory full"},
    {244, "minimal waveform length for playWaveDigTrigger() command is %1% samples"},
    {245, "waveform '%1%' size %2% is below the minimal waveform length and will be zero-extended to %3% samples"},
    {246, "play length %1% is below minimum of %2% samples, will be extended"},
    {247, "waveform %1% is in the used waveforms list but is not marked for load"},
    {248, "waveform %1% is not fitting in preload cache - will cause play gap"},
    {249, "waveform %1% has already assigned index"},
    {250, "waveform index already used"},
    {251, "waveform index exceeds wavetable size"},
    {252, "invalid waveform name encountered. Please make sure that the waveform name supplied contains only alphanumeric characters or underscores and does not start with a digit."},
    {253, "waveform name %1% is already in use, please make sure to use unique waveform names."},
    {254, "attempting to perform a bitwise operation on a negative operand. Operands supplied: %1% and %2%."},
    {255, "attempting to perform a bitwise operation on a negative operand. Operand supplied: %1%."},
    {256, "unexpected error"},};
// clang-format on

template <typename T>
std::string printWithStream(const T& value) {
  // The stream starts in its default state: no boolalpha, six significant digits for floating
  // point, and the global locale in effect when it is constructed.
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

// Built once during static initialisation by an immediately invoked lambda, which copies each
// row's text into a std::string. emplace keeps the first row if an id were ever repeated.
const std::map<ErrorMessageT, std::string> ErrorMessages::messages = [] {
  std::map<ErrorMessageT, std::string> table;
  // Converts each int id to the map's key type, so lookups by int go through the same conversion
  // in textOf.
  for (const auto& row : kMessages) table.emplace(static_cast<ErrorMessageT>(row.id), row.text);
  return table;
}();

// A global instance through which callers use operator[]. The map it reads is defined earlier in
// this file, so within this file the map is built first.
const ErrorMessages errMsg;

namespace {

// The standard library's own text for a missing key differs between
// implementations; callers and users see this one everywhere.
const std::string& textOf(int id) {
  // find is used instead of at so that the exception text is the same fixed string on every
  // standard library.
  const auto found = ErrorMessages::messages.find(static_cast<ErrorMessageT>(id));
  if (found == ErrorMessages::messages.end()) throw std::out_of_range("map::at:  key not found");
  return found->second;
}

}  // namespace

// Returns a reference into the static map, which is never changed after initialisation, so the
// reference stays valid for the rest of the program.
const std::string& ErrorMessages::operator[](int id) const { return textOf(id); }

// Feeds the printed strings in order to the %N% placeholders. For example, id 5 with {"300", "8"}
// gives "value 300 is out of range for 8 bits". By default Boost.Format throws when the counts
// differ: an extra argument throws while it is fed, and a missing one throws at str().
std::string ErrorMessages::formatPrinted(int id, const std::vector<std::string>& printed) {
  boost::format formatter(textOf(id));
  for (const auto& argument : printed) formatter % argument;
  return formatter.str();
}

// Without boolalpha, true prints as "1" and false as "0".
std::string ErrorMessages::printArgument(bool value) { return printWithStream(value); }
// Each integer type has its own overload, so a value prints as its own type without conversion.
// For example, short -5 prints as "-5", and unsigned long long 18446744073709551615 prints in
// full.
std::string ErrorMessages::printArgument(short value) { return printWithStream(value); }
std::string ErrorMessages::printArgument(unsigned short value) { return printWithStream(value); }
std::string ErrorMessages::printArgument(int value) { return printWithStream(value); }
std::string ErrorMessages::printArgument(unsigned int value) { return printWithStream(value); }
std::string ErrorMessages::printArgument(long value) { return printWithStream(value); }
std::string ErrorMessages::printArgument(unsigned long value) { return printWithStream(value); }
std::string ErrorMessages::printArgument(long long value) { return printWithStream(value); }
std::string ErrorMessages::printArgument(unsigned long long value) {
  return printWithStream(value);
}
// Six significant digits: 0.1f prints as "0.1".
std::string ErrorMessages::printArgument(float value) { return printWithStream(value); }
// Six significant digits, switching to exponent form outside the fixed range. For example,
// 3.14159265 prints as "3.14159", 1e-7 as "1e-07" and 1234567.0 as "1.23457e+06".
std::string ErrorMessages::printArgument(double value) { return printWithStream(value); }

}  // namespace vexil
