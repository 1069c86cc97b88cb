/*
 * Checks the info and error builtins, which turn a format string and its arguments into one
 * message entry whose first immediate holds the finished text. Every call runs on a fresh Library,
 * so no call sees another's state. The tests cover the formatted text, the command and source line
 * of the entry, the refusals of bad argument counts and types, and the value exception raised for
 * a format that cannot be read.
 */
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "codegen/Assembler.hpp"

namespace vexil::testing {
namespace {

// The text of the one message entry `info` makes of `args`.
std::string infoText(const CustomFunctions::Arguments& args) {
  // A fresh library per call, so entries left by an earlier call are never counted.
  Library lib;
  const auto result = lib.call("info", args);
  EXPECT_EQ(result->asmEntries.size(), 1u);
  // Returns an empty text when no entry exists, so the comparison fails instead of indexing an
  // empty list.
  if (result->asmEntries.empty()) return "";
  // The formatted message is the entry's first immediate.
  return result->asmEntries[0].assembler.immediates.at(0).toString();
}

TEST(MessageBuiltins, FormatTheirTextLikeTheFormatter) {
  struct Case {
    CustomFunctions::Arguments args;
    const char* text;
  };
  // Positional %N% directives take their argument by number, while printf-style ones such as %x
  // and %d take arguments in order, and %% prints one percent sign. A fraction prints with six
  // significant digits, so 1/3 gives 0.333333, and 1e300 falls back to exponent form.
  const std::vector<Case> cases = {
      {{text("plain text")}, "plain text"},
      {{text("x = %1%"), constant(3.0)}, "x = 3"},
      {{text("x = %1%"), constant(2.5)}, "x = 2.5"},
      {{text("x = %1%"), cvar(-7)}, "x = -7"},
      {{text("x = %1%"), constant(1.0 / 3.0)}, "x = 0.333333"},
      // Whole numbers print exactly, also beyond 32 bits.
      {{text("%1%"), constant(3e9)}, "3000000000"},
      {{text("%1%"), constant(2147483648.0)}, "2147483648"},
      {{text("%1%"), constant(-3e9)}, "-3000000000"},
      {{text("%1%"), constant(1e18)}, "1000000000000000000"},
      {{text("%1%"), constant(1e300)}, "1e+300"},
      // A 32-bit value keeps its width for hexadecimal output.
      {{text("%x"), constant(-1)}, "ffffffff"},
      {{text("%x"), constant(255)}, "ff"},
      {{text("%1% and %2%"), text("a"), constant(4)}, "a and 4"},
      {{text("%2%-%1%"), constant(1), constant(2)}, "2-1"},
      {{text("%d%%"), constant(50)}, "50%"},
      {{text("%1%"), EvalResultValue(TYPE_CONST, SUBTYPE_BOOL, Value(true))}, "1"},
  };
  // Streaming the expected text names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(infoText(c.args), c.text) << c.text;
}

TEST(MessageBuiltins, MessageEntriesCarryTheCallsLine) {
  // Both builtins take the same path and differ only in the command, ERR for error and MSG for
  // info.
  for (const bool isError : {false, true}) {
    Library lib;
    // The line number is read when the call is made and copied into the entry, so it must be set
    // before the call.
    lib.asmCommands->lineNr = 3;
    const auto result = lib.call(isError ? "error" : "info", {text("stop %1%"), constant(1)});
    // A message produces neither a value nor a node, only its one entry.
    EXPECT_TRUE(result->values.empty());
    EXPECT_FALSE(result->node);
    ASSERT_EQ(result->asmEntries.size(), 1u);
    const AsmList::Asm& entry = result->asmEntries[0];
    EXPECT_EQ(entry.assembler.command, isError ? Assembler::ERR : Assembler::MSG);
    EXPECT_EQ(entry.line, 3);
    EXPECT_EQ(entry.assembler.immediates.at(0).toString(), "stop 1");
  }
}

TEST(MessageBuiltins, RefuseArgumentsTheyCannotPrint) {
  struct Case {
    const char* function;
    CustomFunctions::Arguments args;
    const char* message;
  };
  // The first argument must be a string, and each later one must be printable; a run-time var or a
  // wave is refused, with arguments counted from 1. The count is checked against the directives
  // both ways: too few gives 'more', while too many, or any argument for text without directives,
  // gives 'less'.
  const std::vector<Case> cases = {
      {"info", {}, "function 'info' accepts a single argument"},
      {"error", {}, "function 'error' accepts a single argument"},
      {"error",
       {constant(5)},
       "invalid argument type const in function 'error'; expects argument '1' to be string"},
      {"error",
       {text("%1%"), runtime()},
       "invalid argument type var in function 'error'; expects argument '2' to be string"},
      {"info",
       {text("%1% %2%"), constant(1), wave("w")},
       "invalid argument type wave in function 'info'; expects argument '3' to be string"},
      {"info",
       {text("%1% %2%"), constant(1)},
       "function 'info' expected more arguments with the given string"},
      {"info",
       {text("%1%"), constant(1), constant(2)},
       "function 'info' expected less arguments with the given string"},
      {"info",
       {text("no directive"), constant(1)},
       "function 'info' expected less arguments with the given string"},
  };
  for (const Case& c : cases) {
    Library lib;
    EXPECT_STREQ(thrownBy<CustomFunctionsException>([&] { lib.call(c.function, c.args); }).what(),
                 c.message);
  }
}

TEST(MessageBuiltins, AnUnreadableFormatIsAnErrorOfTheCall) {
  // A constant with no subtype and an empty value cannot be printed, even though its format string
  // is well formed.
  const EvalResultValue withoutValue(TYPE_CONST, SUBTYPE_NONE, Value());
  // A trailing lone percent sign, an unterminated %1, %| and %3$ are each malformed directives.
  const std::vector<CustomFunctions::Arguments> cases = {
      {text("100%"), constant(1)}, {text("%1"), constant(1)},   {text("%|"), constant(1)},
      {text("%3$"), constant(1)},  {text("%1%"), withoutValue},
  };
  for (const CustomFunctions::Arguments& args : cases) {
    Library lib;
    // Unlike the refusals above, these throw the value exception, which carries the index of the
    // argument at fault.
    const auto e = thrownBy<CustomFunctionsValueException>([&] { lib.call("info", args); });
    EXPECT_STREQ(e.what(), "function 'info' can't interpret the format of the given string")
        << args[0].value.toString();
    // The format text is the argument at fault.
    EXPECT_EQ(e.argumentIndex(), 0u);
  }
}

}  // namespace
}  // namespace vexil::testing
