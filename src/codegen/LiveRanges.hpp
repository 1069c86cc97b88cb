#pragma once
// The occurrence interval of every virtual register of a list, widened over
// the loops it lives in: a register used inside a loop whose backward branch
// lies beyond its last use stays live up to that branch, and one whose loop
// is entered by a jump from before its first use stays live from that jump.
// Every branch to a label inside the interval counts, also when another
// branch to the same label lies inside it (a loop head merged into the end
// label of the construct before it is such a label), and the widening
// repeats until no label inside the widened interval adds more. A register
// that a loop reads at the start of its interval before writing it (a value
// carried into the next pass, or out through the loop's head) stays live
// over the whole loop.

#include <span>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/RegisterPositions.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil::optimize {

struct LiveRange {
  int reg;
  int first;  // first position, widened by the loops
  int last;   // last position, widened by the loops
};

struct LiveRanges {
  // One range per register number above 0 that an instruction names,
  // ascending by number: ranges[i] is the range of the register in slot i
  // of `occurrences`.
  OwnedVector<LiveRange> ranges;
  // The instruction entries that name each register, ascending.
  RegisterPositions occurrences;

  std::span<const int> positions(const LiveRange& range) const {
    return occurrences.positions(range.reg);
  }
};

LiveRanges computeLiveRanges(const AsmList::Entries& entries);

}  // namespace vexil::optimize
