#pragma once
// Shortens the live ranges of constant registers before the second register
// allocation attempt: a register loaded once (addi, or a zeroing folded into
// addiu) and never written again gets a fresh register, reloaded right before
// each read that lies 10 or more instructions after the load.

#include <cstdint>
#include <vector>

#include "codegen/AsmList.hpp"

namespace vexil::optimize {

// Rewrites `entries` and returns the number of constant loads found. Fresh
// registers come from the thread's register counter.
std::uint64_t splitConstRegisters(AsmList::Entries& entries);

}  // namespace vexil::optimize
