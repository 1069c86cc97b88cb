#include "frontend/GlobalResources.hpp"

#include <utility>

namespace vexil {

GlobalResources::GlobalResources(Ptr predefinedConstants)
    : Resources("global", std::weak_ptr<Resources>()) {
  staticScope = std::move(predefinedConstants);
  resetThreadCounters();
}

GlobalResources::~GlobalResources() = default;

void GlobalResources::resetThreadCounters() {
  // Register 0 always reads zero, so the first register handed out is 1.
  regNumber() = 1;
  labelIndex() = 0;
  // A copy of an engine seeded once: seeding runs the generator's whole
  // state recurrence, a copy only moves the state.
  static const std::mt19937_64 seeded(5489u);
  random() = seeded;
}

}  // namespace vexil
