#pragma once
// Runs a compilation on a large native stack of its own, so that the recursive
// evaluation of a deeply nested program meets the evaluator's clear depth
// diagnostics long before it could meet the end of the stack.
//
// The stack belongs to the calling thread and is kept for its next
// compilation: the work runs on the caller's thread, only its stack is
// switched. So a call starts no thread and maps no memory once the thread has
// its stack, and the per-thread counters of a compilation (entry ids,
// play/load node ids, virtual registers, labels, the compile-time random
// engine) are simply the caller's.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vexil {

// The lowest address the running thread's stack may grow to, or 0 when the
// system does not tell.
std::uintptr_t currentStackLimit();

// Runs `work(stackLimit)` on a stack of `stackSize` bytes and returns when it
// has finished; `stackLimit` is the lowest address that work may use without
// checking the stack itself. When no such stack can be had, or the caller is
// already on it, runs `work` on the current stack with that stack's limit.
// An exception of `work` is rethrown here.
void runWithLargeStack(std::size_t stackSize, const std::function<void(std::uintptr_t)>& work);

}  // namespace vexil
