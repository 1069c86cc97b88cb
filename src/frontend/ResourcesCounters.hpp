#pragma once
// The per-thread counters of one compilation: the next virtual register number,
// the next label number, the random engine of the compile-time random
// functions and the work of the scopes. Every user on the thread (evaluator, built-ins, optimiser, load
// planner, random waveforms) shares them, so no two of them receive the same
// number within a compilation. Reach them through `GlobalResources` and
// `Resources`; this header only keeps them usable without linking the scopes.

#include <cstdint>
#include <memory>
#include <random>

namespace vexil::detail {

inline std::int32_t& threadRegisterCounter() {
  thread_local std::int32_t counter = 0;
  return counter;
}

inline std::int32_t& threadLabelCounter() {
  thread_local std::int32_t counter = 0;
  return counter;
}

// The work of the scopes on this thread, counted in steps from a scope to its
// enclosing one in a lookup, with every scope made counted as the steps it
// costs.
// Never reset: the evaluator charges what it grew by to its work budget, as
// a lookup deep inside nested scopes costs many times a shallow one.
inline std::uint64_t& threadScopeWork() {
  thread_local std::uint64_t counter = 0;
  return counter;
}

// Seeded with 5489 on the first access in a thread. On the heap: its 2.5 KB
// would not fit the room the loader keeps for a module's per-thread data
// (see the TLS model in the build).
inline std::mt19937_64& threadRandomEngine() {
  thread_local std::unique_ptr<std::mt19937_64> engine;
  if (!engine) engine = std::make_unique<std::mt19937_64>(5489u);
  return *engine;
}

}  // namespace vexil::detail
