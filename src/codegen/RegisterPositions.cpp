#include "codegen/RegisterPositions.hpp"

#include <algorithm>

namespace vexil::optimize {

void RegisterPositions::finish() {
  registers_.clear();
  registers_.reserve(pending_.size());
  for (const auto& [reg, position] : pending_) registers_.push_back(reg);
  std::sort(registers_.begin(), registers_.end());
  registers_.erase(std::unique(registers_.begin(), registers_.end()), registers_.end());

  // A counting sort by register keeps each register's positions in the order added.
  std::vector<std::size_t> slotOf(pending_.size());
  offsets_.assign(registers_.size() + 1, 0);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const auto found = std::lower_bound(registers_.begin(), registers_.end(), pending_[i].first);
    slotOf[i] = static_cast<std::size_t>(found - registers_.begin());
    ++offsets_[slotOf[i] + 1];
  }
  for (std::size_t r = 0; r < registers_.size(); ++r) offsets_[r + 1] += offsets_[r];
  positions_.assign(pending_.size(), 0);
  std::vector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
  for (std::size_t i = 0; i < pending_.size(); ++i) positions_[next[slotOf[i]]++] = pending_[i].second;
  pending_.clear();
  pending_.shrink_to_fit();
}

std::span<const int> RegisterPositions::positions(int reg) const {
  const auto found = std::lower_bound(registers_.begin(), registers_.end(), reg);
  if (found == registers_.end() || *found != reg) return {};
  const auto r = static_cast<std::size_t>(found - registers_.begin());
  return {positions_.data() + offsets_[r], offsets_[r + 1] - offsets_[r]};
}

}  // namespace vexil::optimize
