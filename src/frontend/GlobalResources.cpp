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
  random().seed(5489u);
}

}  // namespace vexil
