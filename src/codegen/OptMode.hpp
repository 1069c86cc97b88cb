#pragma once
// Which optimiser passes run: a plain 64-bit mask, as the compile
// configuration stores it. Bits not named here select nothing.

#include <cstdint>

namespace vexil {

using OptMode = std::uint64_t;

enum OptModeBit : OptMode {
  OPT_ONE_STEP_JUMPS = 1,      // drop a branch to the label right after it
  OPT_LABELS = 2,              // drop unreferenced labels, merge adjacent ones
  OPT_DEAD_CODE = 4,           // drop unreachable code (before waveform planning)
  OPT_REGISTER_ZEROING = 8,    // fold zeroing into the next add; with 16 also unread writes
  OPT_REGISTER_ALLOCATION = 16,
};

}  // namespace vexil
