#pragma once
// Removes the first write of each register when nothing reads the value, and
// folds a write followed by a plain copy ("addi Ry, Rx, 0") into a write of
// the copy's register. A value counts as read when any path reads it, also
// one that a loop's backward branch takes back above the write. Also finds
// the highest register number in use, which bounds the register allocation.

#include <vector>

#include "codegen/AsmList.hpp"
#include "foundation/CancelCallback.hpp"

namespace vexil::optimize {

// With `removeWrites` false only the highest register is found. A cancel
// ends the walk; the maximum then covers the entries reached. Returns 0 when
// no register above 0 is named.
int removeUnreadWrites(AsmList::Entries& entries, bool removeWrites,
                       CancelCallback* cancel);

}  // namespace vexil::optimize
