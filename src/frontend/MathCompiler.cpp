/*
 * Evaluates named math functions on doubles while compiling. Single-argument functions sit in one
 * name table, and functions over the whole argument list sit in another. Both tables are built
 * once per process from the arrays below, and every MathCompiler refers to them. call looks in the
 * single-argument table first, demanding exactly one value, then in the list table, and otherwise
 * throws for an unknown name. functionExists applies the same count rules without evaluating
 * anything. Functions with a limited domain throw through refuseIf.
 */
#include "frontend/MathCompiler.hpp"

#include <cmath>
#include <iterator>
#include <limits>

#include "foundation/ErrorMessages.hpp"

namespace vexil {

namespace {

constexpr int kInvalidArgument = 135;
constexpr int kSingleArgument = 136;
constexpr int kTwoArguments = 137;
constexpr int kUnknownFunction = 215;

// log2 is computed as ln(x) divided by this constant; log2(8) is 2.0794/0.6931, about 3.
constexpr double kLn2 = 0.6931471805599453;
// The largest double below 0.5: adding it rounds halves away from zero
// without pushing 0.49999999999999994 up to 1.
constexpr double kJustBelowHalf = 0.49999999999999994;

// Functions with a restricted domain refuse an argument outside it; a NaN
// fails no test and comes back as NaN.
void refuseIf(bool outsideDomain, const char* name) {
  if (outsideDomain) throw MathCompilerException(ErrorMessages::format(kInvalidArgument, name));
}

double mathAbs(double x) { return std::fabs(x); }
double mathAcos(double x) {
  // The closed interval [-1, 1] is allowed; 1.0000001 is refused.
  refuseIf(x > 1 || x < -1, "acos");
  return std::acos(x);
}
double mathAcosh(double x) {
  refuseIf(x < 1, "acosh");
  return std::acosh(x);
}
double mathAsin(double x) {
  refuseIf(x > 1 || x < -1, "asin");
  return std::asin(x);
}
double mathAsinh(double x) { return std::asinh(x); }
double mathAtan(double x) { return std::atan(x); }
double mathAtanh(double x) {
  // The open interval only: ±1, where atanh would be infinite, is refused.
  refuseIf(x >= 1 || x <= -1, "atanh");
  return std::atanh(x);
}
double mathCos(double x) { return std::cos(x); }
double mathCosh(double x) { return std::cosh(x); }
double mathExp(double x) { return std::exp(x); }
// Logarithms accept 0 (minus infinity).
double mathLn(double x) {
  // -0 passes, because -0 < 0 is false, and gives minus infinity.
  refuseIf(x < 0, "ln");
  return std::log(x);
}
double mathLog(double x) {
  refuseIf(x < 0, "log");
  return std::log10(x);
}
double mathLog2(double x) {
  refuseIf(x < 0, "log2");
  return std::log(x) / kLn2;
}
double mathLog10(double x) {
  refuseIf(x < 0, "log10");
  return std::log10(x);
}
// Never 0: the sign bit decides, so -0 gives -1.
double mathSign(double x) { return std::isnan(x) ? x : std::copysign(1.0, x); }
double mathSin(double x) { return std::sin(x); }
double mathSinh(double x) { return std::sinh(x); }
double mathSqrt(double x) { return std::sqrt(x); }
double mathTan(double x) { return std::tan(x); }
double mathTanh(double x) { return std::tanh(x); }
double mathCeil(double x) { return std::ceil(x); }
// Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
double mathRound(double x) { return std::trunc(x + std::copysign(kJustBelowHalf, x)); }
double mathFloor(double x) { return std::floor(x); }

double mathSum(const std::vector<double>& values) {
  double sum = 0;
  // An empty list sums to 0.
  for (double value : values) sum += value;
  return sum;
}

double mathAvg(const std::vector<double>& values) {
  // An empty list gives 0/0, which is NaN.
  return mathSum(values) / static_cast<double>(values.size());
}

// The first greatest value. An empty list has none: NaN.
double mathMax(const std::vector<double>& values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  double best = values.front();
  for (double value : values) {
    // A strict comparison keeps the first of equal values. A NaN fails every comparison, so
    // max({NaN, 1}) stays NaN while max({1, NaN}) gives 1. min behaves the same way.
    if (best < value) best = value;
  }
  return best;
}

double mathMin(const std::vector<double>& values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  double best = values.front();
  for (double value : values) {
    if (best > value) best = value;
  }
  return best;
}

double mathPow(const std::vector<double>& values) {
  // functionExists accepts any nonzero count for list functions, so pow checks its exact count of
  // two here.
  if (values.size() != 2) throw MathCompilerException(ErrorMessages::format(kTwoArguments, "pow"));
  return std::pow(values[0], values[1]);
}

const std::pair<const char*, MathCompiler::UnaryFunction> kUnaryFunctions[] = {
    {"abs", mathAbs},     {"acos", mathAcos},   {"acosh", mathAcosh}, {"asin", mathAsin},
    {"asinh", mathAsinh}, {"atan", mathAtan},   {"atanh", mathAtanh}, {"cos", mathCos},
    {"cosh", mathCosh},   {"exp", mathExp},     {"ln", mathLn},       {"log", mathLog},
    {"log2", mathLog2},   {"log10", mathLog10}, {"sign", mathSign},   {"sin", mathSin},
    {"sinh", mathSinh},   {"sqrt", mathSqrt},   {"tan", mathTan},     {"tanh", mathTanh},
    {"ceil", mathCeil},   {"round", mathRound}, {"floor", mathFloor},
};

const std::pair<const char*, MathCompiler::ListFunction> kListFunctions[] = {
    {"avg", mathAvg}, {"max", mathMax}, {"min", mathMin}, {"pow", mathPow}, {"sum", mathSum},
};

// Never destroyed: compilations may run on other threads during exit.
template <typename Function, typename Rows>
const std::map<std::string, Function>& tableOf(const Rows& rows) {
  // Each template instantiation has its own static. The two row arrays differ in type, so each
  // gets its own map, built once under the language's guarantee for static initialisation. If a
  // name were repeated, the map's range constructor would keep only the first entry.
  static const auto* const table = new std::map<std::string, Function>(std::begin(rows),
                                                                      std::end(rows));
  return *table;
}

}  // namespace

MathCompiler::MathCompiler()
    : unaryFunctions(tableOf<UnaryFunction>(kUnaryFunctions)),
      listFunctions(tableOf<ListFunction>(kListFunctions)) {}

bool MathCompiler::functionExists(const std::string& name, std::size_t count, bool anyCount) const {
  // A single-argument function exists only for one argument: sin with 2 arguments gives false. A
  // list function accepts any nonzero count: max with 3 gives true, max with 0 gives false.
  if (unaryFunctions.count(name)) return anyCount || count == 1;
  if (listFunctions.count(name)) return anyCount || count != 0;
  return false;
}

double MathCompiler::call(const std::string& name, const std::vector<double>& values) const {
  // A name found here never reaches the list table, so a single-argument function called with
  // several values throws rather than falling through.
  if (auto unary = unaryFunctions.find(name); unary != unaryFunctions.end()) {
    if (values.size() != 1) {
      throw MathCompilerException(ErrorMessages::format(kSingleArgument, name));
    }
    return unary->second(values.front());
  }
  if (auto list = listFunctions.find(name); list != listFunctions.end()) {
    return list->second(values);
  }
  throw MathCompilerException(ErrorMessages::format(kUnknownFunction, name));
}

}  // namespace vexil
