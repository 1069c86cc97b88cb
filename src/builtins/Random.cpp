/*
 * Hands out the engine kept by GlobalResources and reseeds it from one full-range 64-bit draw of
 * std::random_device opened on /dev/urandom.
 */
#include "builtins/Random.hpp"

#include <cstdint>
#include <limits>

#include "frontend/GlobalResources.hpp"

namespace vexil {

std::mt19937_64& Random::engine() { return GlobalResources::random(); }

void Random::seedRandom() {
  std::random_device device("/dev/urandom");
  std::uniform_int_distribution<std::uint64_t> wholeRange(
      0, std::numeric_limits<std::uint64_t>::max());
  engine().seed(wholeRange(device));
}

}  // namespace vexil
