#pragma once
// One diagnostic of a compilation: its kind, the source line it belongs to and
// its text (without a trailing line feed).

#include <cstdint>
#include <string>

namespace vexil {

struct CompilerMessage {
  enum CompilerMessageType : std::int32_t { Error = 0, Warning = 1, Info = 2 };

  CompilerMessageType type = Error;
  // Stored as reported: 0 and negative lines included.
  std::int32_t line = 0;
  std::string text;

  // The report line: "Compiler Error (line: 12): text", or "Warning: text"
  // when the line is hidden or not positive.
  std::string str(bool hideLine = false) const;

  bool operator==(const CompilerMessage& other) const = default;
};

}  // namespace vexil
