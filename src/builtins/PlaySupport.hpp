#pragma once
// What the play built-ins share beyond the library's members: the routing word
// of a device's entries, the second-channel flag and the duration of a dummy
// play. Private to the built-in library.

#include <cstdint>
#include <vector>

#include "builtins/PlayArgs.hpp"

namespace vexil::play_support {

// The routing word before any channel is routed: every channel suppressed.
inline constexpr std::uint32_t kAllSuppressed = 0x3FFF;
// An auxiliary play's routing word: its four channels routed.
inline constexpr std::uint32_t kAuxRouting = 0x3FC3;
// The fastest rate an auxiliary play accepts, after the 2 it is given higher.
inline constexpr int kAuxMinRate = 5;

inline bool isCompileTime(const EvalResultValue& value) {
  return value.varType == TYPE_CONST || value.varType == TYPE_CVAR;
}

// The arguments of the entries that are not fillers, in order: the waves to merge.
std::vector<EvalResultValue> namedWaves(const std::vector<PlayArgs::WaveAssignment>& entries);

// Entry i of the compiled device routes its channels c by clearing bit
// 7 i + (c - 1); fillers route their channel, and an empty text (a silent
// channel) only when `routeSilent` is set.
std::uint32_t routingWord(const std::vector<PlayArgs::WaveAssignment>& entries, bool routeSilent);
// A one-channel wave whose first entry is silent plays on the second channel.
bool playsOnSecondChannelOnly(const std::vector<PlayArgs::WaveAssignment>& entries);
// The play's duration in sequencer cycles, for the wait of a dummy play.
int dummyPlayCycles(std::int32_t deviceType, int length, int rate);

}  // namespace vexil::play_support
