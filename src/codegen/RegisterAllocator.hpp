#pragma once
// Maps the virtual registers of a list onto the hardware registers 1 to
// registerCount - 1 in one greedy pass: hardware register h, in ascending
// order, keeps virtual register h (unless it went to a lower one) and then
// takes every higher virtual register, in ascending order, whose live range
// overlaps none of the ranges it holds. Register 0 keeps its number.

#include <vector>

#include "codegen/AsmList.hpp"
#include "foundation/CancelCallback.hpp"

namespace vexil::optimize {

// Covers every register the list names. Throws OptimizeException
// (diagnostic 172) at the line of the first entry of the lowest register
// left without a hardware register, leaving `entries` unchanged. A cancel stops the allocation quietly
// with the mapping done so far.
void allocateRegisters(AsmList::Entries& entries, int registerCount,
                       CancelCallback* cancel);

}  // namespace vexil::optimize
