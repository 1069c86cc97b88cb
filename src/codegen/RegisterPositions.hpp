#pragma once
// List positions grouped by register number, for passes that would
// otherwise walk the whole list once per register. Registers are numbered
// densely inside (their slots), so sparse or very large register numbers
// cost nothing; while the numbers stay within a few times the count of
// positions, a register finds its slot by direct indexing.

#include <cstddef>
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
  void groupSparse();

  std::vector<std::pair<int, int>> pending_;
  std::vector<int> registers_;
  std::vector<std::size_t> offsets_;
  std::vector<int> positions_;
  std::vector<int> slotOf_;  // by register number; empty when the numbers are sparse
};

}  // namespace vexil::optimize
