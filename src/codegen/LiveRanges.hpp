#pragma once
// The occurrence interval of every virtual register of a list, widened over
// the loops it lives in: a register used inside a loop whose backward branch
// lies beyond its last use stays live up to that branch, and one whose loop
// is entered by a jump from before its first use stays live from that jump.
// Every branch to a label inside the interval counts, also when another
// branch to the same label lies inside it (a loop head merged into the end
// label of the construct before it is such a label).

#include <vector>

#include "codegen/AsmList.hpp"

namespace vexil::optimize {

struct LiveRange {
  int reg;
  int first;  // first position, widened by the loops
  int last;   // last position, widened by the loops
  std::vector<int> positions;  // the entries that name the register, ascending
};

// One range per register number above 0 that an instruction names, ascending
// by number.
std::vector<LiveRange> computeLiveRanges(const std::vector<AsmList::Asm>& entries);

}  // namespace vexil::optimize
