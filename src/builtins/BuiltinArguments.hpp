#pragma once
// Reading the arguments of the instruction-emitting built-ins: the kind
// tests, the conversions of compile-time numbers to the words and counts the
// instructions take, and the predefined constants. Private to the library.
// Every failure is a library exception, so that the evaluator reports it at
// the call's line like any other refusal of a built-in.

#include <cstdint>
#include <string>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/EvalResults.hpp"
#include "foundation/AsmRegister.hpp"
#include "frontend/EvalResultValue.hpp"

namespace vexil {

class Resources;

namespace builtin {

// Register 0 always reads zero.
inline const AsmRegister R0{0};

// A value known at compile time: const or cvar.
inline bool isCompileTimeNumber(const EvalResultValue& arg) {
  return arg.varType == TYPE_CONST || arg.varType == TYPE_CVAR;
}

// A user function's definition is checked with its parameters unbound: such a
// parameter, and any number computed from one, has no value of its own and
// reads as a stand-in. No check of its value can be made there, and every call
// of the function makes them on the value it binds. So a built-in given an
// unbound argument checks only the count and kinds of its arguments and then
// yields its usual result without code: a void result, or a run-time value in
// a fresh register.
inline bool isUnboundParameter(const EvalResultValue& arg) { return arg.subType == SUBTYPE_ARG; }
bool anyUnboundParameter(const std::vector<EvalResultValue>& args);

// A whole number prints without a fraction, also beyond 32 bits; anything
// else as the stream prints a double.
std::string printNumber(double number);

// The 32-bit word of a compile-time number; numbers up to 2^32 are taken as
// unsigned words (masks, hexadecimal constants). A number no 32-bit word can
// hold is value error 5 at `position`. An unbound parameter reads as 0 and
// is never refused.
std::int32_t wordValue(const EvalResultValue& arg, std::uint64_t position);

// A count or point in time that an instruction takes as a signed 32-bit
// number: beyond that range (from 2^31 up, or not a number) is value error 5
// at `position`, never a wrapped negative count.
std::int32_t countValue(const EvalResultValue& arg, std::uint64_t position);

// The value of the predefined constant `name` in `scope`; a failed lookup
// is a CustomFunctionsException carrying the scope's diagnostic.
std::int32_t constantValue(Resources* scope, const std::string& name);

// Message 66 for a built-in that takes no arguments.
void requireNoArguments(const std::vector<EvalResultValue>& args, const std::string& name);

// A result holding one void value; one holding a run-time value in `reg`.
EvalResults::Ptr voidResult();
EvalResults::Ptr varResult(AsmRegister reg);

// A virtual register of the compilation that nobody else uses.
AsmRegister freshRegister();

inline void append(EvalResults& result, const AsmList& list) {
  for (const AsmList::Asm& entry : list.entries) result.addAssembler(entry);
}
inline void append(EvalResults& result, AsmList::Asm entry) {
  result.addAssembler(std::move(entry));
}

}  // namespace builtin
}  // namespace vexil
