#pragma once
// List positions grouped by register number, for passes that would
// otherwise walk the whole list once per register. Registers are numbered
// densely inside, so sparse or very large register numbers cost nothing.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace vexil::optimize {

class RegisterPositions {
 public:
  // Positions must be added in ascending order per register.
  void add(int reg, int position) { pending_.emplace_back(reg, position); }
  // Groups what was added; call once, before any lookup.
  void finish();

  // The positions added for `reg` in the order they were added.
  std::span<const int> positions(int reg) const;
  // The distinct registers added, ascending.
  const std::vector<int>& registers() const { return registers_; }

 private:
  std::vector<std::pair<int, int>> pending_;
  std::vector<int> registers_;
  std::vector<std::size_t> offsets_;
  std::vector<int> positions_;
};

}  // namespace vexil::optimize
