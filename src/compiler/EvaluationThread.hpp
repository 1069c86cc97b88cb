#pragma once
// Runs a compilation on a thread of its own with a large native stack, so that
// the recursive evaluation of a deeply nested program meets the evaluator's
// clear depth diagnostics long before it could meet the end of the stack.
//
// The per-thread counters of a compilation (entry ids, play/load node ids,
// virtual registers, labels, the compile-time random engine) are carried to
// the new thread and back, so the caller sees them exactly as if the work had
// run on its own thread.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vexil {

// The lowest address the running thread's stack may grow to, or 0 when the
// system does not tell.
std::uintptr_t currentStackLimit();

// Runs `work(stackLimit)` on a new thread whose stack holds `stackSize` bytes and
// waits for it; `stackLimit` is the lowest usable address of that stack. When
// no such thread can be made, runs it on the calling thread with that thread's
// limit. An exception of `work` is rethrown here.
void runWithLargeStack(std::size_t stackSize, const std::function<void(std::uintptr_t)>& work);

}  // namespace vexil
