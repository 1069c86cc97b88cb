#pragma once
// The outermost scope of one compilation, below the scope of predefined
// constants. Creating it restarts the thread's compilation counters, so every
// compilation on a thread hands out the same register and label numbers and
// the same random draws.

#include <cstdint>
#include <memory>
#include <random>

#include "frontend/Resources.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil {

class GlobalResources : public Resources {
 public:
  // Named "global", without parent; resets the calling thread's counters.
  explicit GlobalResources(Ptr predefinedConstants);
  ~GlobalResources() override;

  // The calling thread's next virtual register number (0 in a new thread, 1
  // after a reset). Readers may advance it directly.
  static std::int32_t& regNumber() { return detail::threadRegisterCounter(); }
  // The calling thread's next label number.
  static std::int32_t& labelIndex() { return detail::threadLabelCounter(); }
  // The calling thread's engine of the compile-time random functions.
  static std::mt19937_64& random() { return detail::threadRandomEngine(); }

  static void resetThreadCounters();
};

}  // namespace vexil
