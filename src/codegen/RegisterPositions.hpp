#pragma once
// List positions grouped by register number, for passes that would
// otherwise walk the whole list once per register. Registers are numbered
// densely inside (their slots), so sparse or very large register numbers
// cost nothing; while the numbers stay within a few times the count of
// positions, a register finds its slot by direct indexing.

#include <cstddef>
#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil::optimize {

class RegisterPositions {
 public:
  explicit RegisterPositions(std::size_t expected = 0) { pending_.reserve(expected); }

  // Positions must be added in ascending order per register.
  void add(int reg, int position) { pending_.emplace_back(reg, position); }
  // Groups what was added; call once, before any lookup.
  void finish();

  // The slot of `reg` (its index in registers()), -1 when it was not added.
  int slot(int reg) const;
  // The positions added for `reg` in the order they were added.
  std::span<const int> positions(int reg) const { return positionsOfSlot(slot(reg)); }
  std::span<const int> positionsOfSlot(int slot) const {
    if (slot < 0) return {};
    const auto s = static_cast<std::size_t>(slot);
    return {positions_.data() + offsets_[s], offsets_[s + 1] - offsets_[s]};
  }
  // The distinct registers added, ascending.
  const OwnedVector<int>& registers() const { return registers_; }

 private:
  void groupDense(int highest);
  // Turns the counts of uses per register number in slotOf_ into slots.
  void assignDenseSlots();
  // Files the `uses` positions by slot once the slots are assigned: a
  // counting sort, which keeps each register's positions in the order given.
  template <typename ForEachUse>
  void fillDensePositions(std::size_t uses, const ForEachUse& forEachUse);
  void groupSparse();
  static std::size_t denseNumberLimit(std::size_t positionCount);

  OwnedVector<std::pair<int, int>> pending_;
  OwnedVector<int> registers_;
  OwnedVector<std::size_t> offsets_;
  OwnedVector<int> positions_;
  OwnedVector<int> slotOf_;  // by register number; empty when the numbers are sparse
};

template <typename ForEachUse>
void RegisterPositions::fillDensePositions(std::size_t uses, const ForEachUse& forEachUse) {
  positions_.resize(uses);
  OwnedVector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
  forEachUse([&](int reg, int position) {
    positions_[next[static_cast<std::size_t>(slotOf_[static_cast<std::size_t>(reg)])]++] = position;
  });
}

}  // namespace vexil::optimize
