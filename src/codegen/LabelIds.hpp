#pragma once
// The optimiser's tables of label texts: dense ids for the labels of a list.

#include <cstddef>

#include "foundation/TextIds.hpp"

namespace vexil::optimize {

using LabelIds = TextIds;
using LabelSet = TextSet;

// Room for the labels of a list of `entries` without growing in steps; a
// guess, as counting them would cost a walk of its own.
inline std::size_t expectedLabels(std::size_t entries) { return entries / 8; }

}  // namespace vexil::optimize
