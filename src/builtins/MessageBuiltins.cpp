// The built-ins that talk to the user: `error` and `info` format a text and
// place it in the program as a message entry, which code generation reports
// at the call's line.

#include <cmath>
#include <cstdint>
#include <optional>

#include <boost/format.hpp>

#include "builtins/CustomFunctions.hpp"
#include "builtins/FormatArgumentNumbers.hpp"
#include "codegen/AsmCommands.hpp"
#include "foundation/ErrorMessages.hpp"
#include "foundation/FloatCompare.hpp"

namespace vexil {

namespace {

// The format text, or the numbers fed to it, cannot be read as intended.
CustomFunctionsValueException unreadableFormat(const std::string& name) {
  return CustomFunctionsValueException(ErrorMessages::format(168, name), 0);
}

// A whole number prints as one, without a fraction and without wrapping at
// 32 bits; any other number as a double. A 32-bit value stays 32 bits wide so
// that hexadecimal directives show its own two's complement.
void feedNumber(boost::format& formatter, double number) {
  constexpr double kInt64Bound = 0x1p63;
  const bool whole = floatEqual(number, std::round(number));
  if (whole && number >= INT32_MIN && number <= INT32_MAX) {
    formatter % static_cast<std::int32_t>(number);
  } else if (whole && number >= -kInt64Bound && number < kInt64Bound) {
    formatter % static_cast<std::int64_t>(number);
  } else {
    formatter % number;
  }
}

bool isCompileTimeNumber(VarType type) { return type == TYPE_CONST || type == TYPE_CVAR; }

}  // namespace

EvalResults::Ptr CustomFunctions::error(const Arguments& args, ScopePtr) {
  return message(args, "error", true);
}

EvalResults::Ptr CustomFunctions::info(const Arguments& args, ScopePtr) {
  return message(args, "info", false);
}

EvalResults::Ptr CustomFunctions::message(const Arguments& args, const std::string& name,
                                          bool isError) {
  auto result = EvalResults::make();
  AsmList::Asm entry = asmCommands->asmMessage(printF(args, name), isError);
  // The emitter stamps messages with line 0; the user's message belongs to
  // the line of the call.
  entry.line = asmCommands->lineNr;
  result->addAssembler(std::move(entry));
  return result;
}

std::string CustomFunctions::printF(const Arguments& args, const std::string& name) const {
  if (args.empty()) throw CustomFunctionsException(ErrorMessages::format(136, name));
  if (args[0].varType != TYPE_STRING) {
    throw CustomFunctionsException(
        ErrorMessages::format(70, str(args[0].varType), name, 1, "string"));
  }
  // An ill-formed directive is the user's text at fault, reported at the call,
  // and so is a field too wide to print. An argument number too large for
  // the formatter to count would wrap to another argument: bounded, it names
  // one that is missing, as it does.
  std::optional<boost::format> formatter;
  try {
    formatter.emplace(boundFormatArgumentNumbers(args[0].value.toString()));
  } catch (const std::exception&) {
    throw unreadableFormat(name);
  }

  for (std::size_t i = 1; i < args.size(); ++i) {
    const EvalResultValue& arg = args[i];
    if (arg.varType != TYPE_STRING && !isCompileTimeNumber(arg.varType)) {
      throw CustomFunctionsException(
          ErrorMessages::format(70, str(arg.varType), name, static_cast<int>(i + 1), "string"));
    }
    try {
      if (arg.varType == TYPE_STRING) {
        *formatter % arg.value.toString();
      } else {
        feedNumber(*formatter, arg.value.toDouble());
      }
    } catch (const boost::io::too_many_args&) {
      throw CustomFunctionsException(ErrorMessages::format(167, name));
    } catch (const std::exception&) {
      throw unreadableFormat(name);
    }
  }

  try {
    return formatter->str();
  } catch (const boost::io::too_few_args&) {
    throw CustomFunctionsException(ErrorMessages::format(166, name));
  } catch (const std::exception&) {
    throw unreadableFormat(name);
  }
}

}  // namespace vexil
