#pragma once
// Numbers of the diagnostic texts that more than one part of the compiler
// reports; the ids used by a single part stay beside their use.

namespace vexil::message_ids {

// "broken or empty ... list detected"
inline constexpr int kEmptyList = 18;
// "... expects a var or const argument"
inline constexpr int kExpectsVarOrConst = 39;
// "no waveform with the name '...' found"
inline constexpr int kNoSuchWaveform = 232;

}  // namespace vexil::message_ids
