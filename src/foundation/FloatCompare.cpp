/*
 * Compares doubles and floats exactly, or doubles within a relative tolerance that treats NaN,
 * infinities, signs and near-zero values specially.
 */
#include "foundation/FloatCompare.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace vexil {

// std::equal_to keeps the exact comparison explicit and free of float-equal warnings.
bool floatEqual(double a, double b) { return std::equal_to<double>()(a, b); }
bool floatEqual(float a, float b) { return std::equal_to<float>()(a, b); }

bool almostEqual(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;
  if (std::isinf(a) || std::isinf(b)) return std::isinf(a) && std::isinf(b) && (a > 0) == (b > 0);
  // Nonzero numbers of opposite sign never match; a zero passes so that it can equal tiny values
  // of either sign.
  if (a != 0.0 && b != 0.0 && std::signbit(a) != std::signbit(b)) return false;
  constexpr double kSmallest = std::numeric_limits<double>::min();
  // For example, 0 and 1e-310 both become the smallest normal double, so their difference is 0 and
  // they compare equal.
  const double magnitudeA = std::max(std::fabs(a), kSmallest);
  const double magnitudeB = std::max(std::fabs(b), kSmallest);
  const double difference = std::fabs(magnitudeA - magnitudeB);
  const double relative = std::max(difference / magnitudeA, difference / magnitudeB);
  return relative <= std::numeric_limits<double>::epsilon();
}

}  // namespace vexil
