/*
 * Groups the (register, position) pairs gathered by add() into a compact layout: registers_ holds
 * the distinct registers ascending, positions_ holds each register's positions in the order added,
 * and offsets_[s] to offsets_[s + 1] bounds slot s within positions_. finish() builds it with a
 * counting sort, directly indexed through slotOf_ when the numbers are dense enough, otherwise
 * with slots found by binary search in registers_. Lookups through slot() and positionsOfSlot()
 * read only these three arrays.
 */
#include "codegen/RegisterPositions.hpp"

#include <algorithm>

namespace vexil::optimize {

namespace {

// Register numbers up to this many per position (plus a margin for small
// lists) are indexed directly; beyond it the slots are found by search.
constexpr std::size_t kDenseNumbersPerPosition = 4;
constexpr std::size_t kDenseMargin = 1024;

}  // namespace

void RegisterPositions::finish() {
  // lowest starts at 0, so only a negative number pulls it below; highest stays -1 for no pairs,
  // which sends an empty list to the sparse path (offsets_ becomes {0}).
  int lowest = 0;
  int highest = -1;
  for (const auto& [reg, position] : pending_) {
    lowest = std::min(lowest, reg);
    highest = std::max(highest, reg);
  }
  const auto numbers = static_cast<std::size_t>(highest) + 1;
  // For example, 10 pairs give a limit of 4 * 10 + 1024 = 1064 numbers, so a register 2000 forces
  // the sparse path.
  if (lowest >= 0 && highest >= 0 && numbers <= denseNumberLimit(pending_.size())) {
    groupDense(highest);
  } else {
    groupSparse();
  }
  pending_.clear();
  pending_.shrink_to_fit();
}

std::size_t RegisterPositions::denseNumberLimit(std::size_t positionCount) {
  return kDenseNumbersPerPosition * positionCount + kDenseMargin;
}

void RegisterPositions::groupDense(int highest) {
  // Counts per register number first, then slots in ascending number order.
  slotOf_.assign(static_cast<std::size_t>(highest) + 1, 0);
  for (const auto& [reg, position] : pending_) ++slotOf_[static_cast<std::size_t>(reg)];
  assignDenseSlots();
  fillDensePositions(pending_.size(), [this](const auto& use) {
    for (const auto& [reg, position] : pending_) use(reg, position);
  });
}

void RegisterPositions::assignDenseSlots() {
  registers_.clear();
  offsets_.assign(1, 0);
  for (std::size_t reg = 0; reg < slotOf_.size(); ++reg) {
    const int count = slotOf_[reg];
    if (count == 0) {
      // -1 marks a number never added, which slot() then returns as is.
      slotOf_[reg] = -1;
      continue;
    }
    slotOf_[reg] = static_cast<int>(registers_.size());
    registers_.push_back(static_cast<int>(reg));
    // For example, counts reg0: 2 and reg3: 1 give offsets_ {0, 2, 3}.
    offsets_.push_back(offsets_.back() + static_cast<std::size_t>(count));
  }
}

void RegisterPositions::groupSparse() {
  slotOf_.clear();
  registers_.clear();
  registers_.reserve(pending_.size());
  for (const auto& [reg, position] : pending_) registers_.push_back(reg);
  std::sort(registers_.begin(), registers_.end());
  registers_.erase(std::unique(registers_.begin(), registers_.end()), registers_.end());

  OwnedVector<std::size_t> slotOfPending(pending_.size());
  offsets_.assign(registers_.size() + 1, 0);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    slotOfPending[i] = static_cast<std::size_t>(slot(pending_[i].first));
    // Counts land one slot up so that the prefix sum below turns them into start offsets.
    ++offsets_[slotOfPending[i] + 1];
  }
  for (std::size_t r = 0; r < registers_.size(); ++r) offsets_[r + 1] += offsets_[r];
  positions_.assign(pending_.size(), 0);
  // Each slot's write cursor starts at its offset; filing in pending order keeps each register's
  // positions in the order added.
  OwnedVector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    positions_[next[slotOfPending[i]]++] = pending_[i].second;
  }
}

int RegisterPositions::slot(int reg) const {
  // slotOf_ is filled only by the dense path, which always has at least one number.
  if (!slotOf_.empty()) {
    if (reg < 0 || static_cast<std::size_t>(reg) >= slotOf_.size()) return -1;
    return slotOf_[static_cast<std::size_t>(reg)];
  }
  const auto found = std::lower_bound(registers_.begin(), registers_.end(), reg);
  if (found == registers_.end() || *found != reg) return -1;
  return static_cast<int>(found - registers_.begin());
}

}  // namespace vexil::optimize
