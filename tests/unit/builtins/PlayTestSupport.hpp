#pragma once
// Waves to play in the built-in library's wave table, and a readable form of
// what a play argument list was read into.

#include <cstdint>
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "builtins/PlayArgs.hpp"
#include "codegen/Node.hpp"
#include "waves/Signal.hpp"

namespace vexil::testing {

// Registers a generated wave of `length` samples per channel, every sample `value`.
inline std::string addWave(WavetableFront& table, const std::string& name, std::size_t length,
                           std::uint16_t channels = 1, double value = 0.5) {
  table.newWaveform(name, Signal(length * channels, value, 0, channels), "vect", {});
  return name;
}

// "device: name[channels] name[channels] | device: ..." with fillers as "+".
inline std::string describe(const PlayArgs& args) {
  std::string text;
  for (std::size_t device = 0; device < args.waveAssignments.size(); ++device) {
    if (device > 0) text += " | ";
    text += std::to_string(device) + ":";
    for (const PlayArgs::WaveAssignment& entry : args.waveAssignments[device]) {
      text += " ";
      if (PlayArgs::isFiller(entry.argument)) {
        text += "+";
      } else {
        // A parameter without a value shows as "?".
        text += entry.argument.value.valueType == Value::None ? "?" : argumentText(entry.argument);
      }
      text += "[";
      for (std::size_t i = 0; i < entry.channels.size(); ++i) {
        text += (i > 0 ? "," : "") + std::to_string(entry.channels[i]);
      }
      text += "]";
    }
  }
  return text;
}

// The entries of a built-in's result, one a line; a placeholder as "#kind".
inline std::string playListing(const EvalResults& result) {
  std::string text;
  for (const AsmList::Asm& entry : result.asmEntries) {
    if (entry.assembler.command == Assembler::EMPTY) {
      text += "#" + Node::typeName(entry.node->type) + "\n";
      continue;
    }
    std::string line = entry.assembler.str(false);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

inline EvalResultValue parameter(VarType type) {
  return EvalResultValue(type, SUBTYPE_ARG, Value());
}

}  // namespace vexil::testing
