#pragma once
// The argument numbers of a message's format text ("%3%", "%2$d", "%|1$x|"),
// read the way the formatter reads its directives, so that a number it cannot
// count is dealt with before the text reaches it.

#include <string>
#include <string_view>

namespace vexil {

// The highest argument number the formatter counts without overflowing.
inline constexpr unsigned long long kMostFormatArgumentNumber = 2147483647;

// The widest field and the longest precision a directive may ask for. The
// formatter pads a field to its width and prints a number to its precision
// whatever they are: a width of a billion made a text of a gigabyte, and a
// longer number overflowed inside the formatter.
inline constexpr unsigned long long kMostFormatFieldWidth = 100000;

// `text` with every argument number above kMostFormatArgumentNumber replaced
// by that number. The formatter reads such a number into an int, where it
// wraps to another argument (or overflows); the replaced number still names
// an argument that no call can supply. Every other text comes back unchanged.
// Throws std::length_error for a width or precision above
// kMostFormatFieldWidth.
std::string boundFormatArgumentNumbers(std::string_view text);

}  // namespace vexil
