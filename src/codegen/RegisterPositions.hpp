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

namespace vexil::optimize {

class RegisterPositions {
 public:
  explicit RegisterPositions(std::size_t expected = 0) { pending_.reserve(expected); }

  // Positions must be added in ascending order per register.
  void add(int reg, int position) { pending_.emplace_back(reg, position); }
  // Groups what was added; call once, before any lookup.
  void finish();

  // Instead of add and finish: builds the index in two walks over the uses
  // rather than gathering them first, which on a long list would hold eight
  // bytes for every use at once. `forEachUse(use)` calls use(reg, position)
  // for every use, positions ascending per register, the same on every walk.
  // Register numbers beyond direct indexing of `positionCount` positions
  // fall back to gathering (a third walk).
  template <typename ForEachUse>
  void build(std::size_t positionCount, const ForEachUse& forEachUse);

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
  const std::vector<int>& registers() const { return registers_; }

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

  std::vector<std::pair<int, int>> pending_;
  std::vector<int> registers_;
  std::vector<std::size_t> offsets_;
  std::vector<int> positions_;
  std::vector<int> slotOf_;  // by register number; empty when the numbers are sparse
};

template <typename ForEachUse>
void RegisterPositions::build(std::size_t positionCount, const ForEachUse& forEachUse) {
  const std::size_t limit = denseNumberLimit(positionCount);
  std::vector<int>& counts = slotOf_;
  counts.clear();
  std::size_t uses = 0;
  std::size_t highest = 0;
  bool dense = true;
  forEachUse([&](int reg, int) {
    if (!dense) return;
    if (reg < 0 || static_cast<std::size_t>(reg) >= limit) {
      dense = false;
      return;
    }
    const auto number = static_cast<std::size_t>(reg);
    if (number >= counts.size()) counts.resize(std::max(number + 1, counts.size() + counts.size() / 2), 0);
    highest = std::max(highest, number);
    ++counts[number];
    ++uses;
  });
  if (!dense) {
    pending_.reserve(positionCount);
    forEachUse([this](int reg, int position) { add(reg, position); });
    finish();
    return;
  }
  counts.resize(std::min(counts.size(), highest + 1));
  assignDenseSlots();
  fillDensePositions(uses, forEachUse);
}

template <typename ForEachUse>
void RegisterPositions::fillDensePositions(std::size_t uses, const ForEachUse& forEachUse) {
  positions_.resize(uses);
  std::vector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
  forEachUse([&](int reg, int position) {
    positions_[next[static_cast<std::size_t>(slotOf_[static_cast<std::size_t>(reg)])]++] = position;
  });
}

}  // namespace vexil::optimize
