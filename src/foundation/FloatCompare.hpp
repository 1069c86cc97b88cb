#pragma once
// Comparisons of floating-point numbers used wherever two numbers are tested
// for equality.

namespace vexil {

// Exact equality: no tolerance, a NaN equals nothing, 0.0 equals -0.0.
bool floatEqual(double a, double b);
bool floatEqual(float a, float b);

// Equal within a relative difference of the double epsilon (2^-52). Numbers
// below the smallest normal double count as that number, so tiny values near
// zero compare equal; infinities are equal only to the same infinity.
bool almostEqual(double a, double b);

}  // namespace vexil
