/*
 * Indexes a list's control flow once so that the optimiser passes can ask about liveness and
 * reachability. Label texts are interned to ids. The label entries of each id are chained in list
 * order through firstLabel_ and nextLabel_, and each branch records the id it names. A backward
 * sweep then gives every position the lowest entry its enclosing loops reach. The liveness
 * searches share one stamped seen table and one stack, and they skip entries whose lowest reach
 * lies past the caller's last read.
 */
#include "codegen/BranchIndex.hpp"

#include <algorithm>
#include <climits>

#include "codegen/InstructionUse.hpp"
#include "codegen/LabelIds.hpp"

namespace vexil::optimize {

BranchIndex::BranchIndex(const AsmList::Entries& entries)
    : entries_(entries), nextLabel_(entries.size(), -1), targetOf_(entries.size(), -1) {
  LabelIds ids(expectedLabels(entries.size()));
  OwnedVector<int> lastLabel;  // by id
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const Assembler& instruction = entries[p].assembler;
    if (instruction.label.empty()) continue;
    const int position = static_cast<int>(p);
    // A branch records only its target id. Every label entry with that text becomes a target.
    if (isBranch(instruction.command)) {
      targetOf_[p] = ids.intern(instruction.label);
      continue;
    }
    if (instruction.command != Assembler::LABEL) continue;
    const auto id = static_cast<std::size_t>(ids.intern(instruction.label));
    if (id >= firstLabel_.size()) {
      firstLabel_.resize(id + 1, -1);
      lastLabel.resize(id + 1, -1);
    }
    if (firstLabel_[id] < 0) {
      firstLabel_[id] = position;
    } else {
      // Appends to this id's chain through its current tail.
      nextLabel_[static_cast<std::size_t>(lastLabel[id])] = position;
    }
    lastLabel[id] = position;
  }
  // Ids that only branches name get -1, so forEachTarget visits nothing for them.
  firstLabel_.resize(ids.size(), -1);

  // Lowest target of the backward branches at or after each position; a
  // position above that target reaches everything its loop reaches.
  OwnedVector<int> lowestTarget(entries.size(), INT_MAX);
  int lowest = INT_MAX;
  // Running minimum over the backward branches at p or after it. With a branch at 9 to a label at
  // 3, every position up to 9 gets 3.
  for (std::size_t p = entries.size(); p-- > 0;) {
    forEachTarget(p, [&](int target) {
      if (target < static_cast<int>(p)) lowest = std::min(lowest, target);
    });
    lowestTarget[p] = lowest;
  }
  lowestReach_.resize(entries.size());
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const int target = lowestTarget[p];
    // The target lies below p, so its value is already final, and overlapping loops chain
    // together. With branches 9 to 3 and 12 to 7, position 12 takes 7's reach, which is 3.
    lowestReach_[p] = target < static_cast<int>(p) ? lowestReach_[static_cast<std::size_t>(target)]
                                                   : static_cast<int>(p);
  }
}

void BranchIndex::push(int position) {
  const auto at = static_cast<std::size_t>(position);
  // Skips entries already seen in this search, and entries whose whole reach starts after the last
  // read, since no use can follow from them.
  if (seen_[at] == stamp_ || lowestReach_[at] > lastRead_) return;
  seen_[at] = stamp_;
  pending_.push_back(position);
}

void BranchIndex::pushSuccessors(int position) {
  const auto p = static_cast<std::size_t>(position);
  const Assembler& instruction = entries_[p].assembler;
  if (isBranch(instruction.command)) {
    forEachTarget(p, [this](int target) { push(target); });
    if (isUnconditionalJump(instruction)) return;
  }
  if (p + 1 < entries_.size()) push(position + 1);
}

bool BranchIndex::search(const AsmRegister& reg) {
  while (!pending_.empty()) {
    const int position = pending_.back();
    pending_.pop_back();
    const Assembler& instruction = entries_[static_cast<std::size_t>(position)].assembler;
    if (!isNonInstruction(instruction.command)) {
      const ValueMeets meets = valueMeets(instruction, reg);
      if (meets == ValueMeets::USE) return true;
      // This path writes the register before reading it, so nothing after it on the path is
      // followed.
      if (meets == ValueMeets::END) continue;
    }
    pushSuccessors(position);
  }
  return false;
}

// A fresh stamp, with the table cleared only when the stamps wrap around.
void BranchIndex::startSearch(int lastRead) {
  if (seen_.size() != entries_.size()) seen_.assign(entries_.size(), 0);
  // When the stamp wraps to 0, every entry would count as unseen under old stamps, so the table is
  // cleared and counting restarts at 1.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  pending_.clear();
  lastRead_ = lastRead;
}

bool BranchIndex::liveAt(int position, const AsmRegister& reg, int lastRead) {
  startSearch(lastRead);
  push(position);
  return search(reg);
}

bool BranchIndex::liveAfter(int position, const AsmRegister& reg, int lastRead) {
  startSearch(lastRead);
  pushSuccessors(position);
  return search(reg);
}

OwnedVector<char> BranchIndex::reachableFromStart() const {
  OwnedVector<char> reached(entries_.size(), 0);
  std::vector<int> starts;
  if (!entries_.empty()) starts.push_back(0);
  while (!starts.empty()) {
    auto p = static_cast<std::size_t>(starts.back());
    starts.pop_back();
    // Walks one straight run from a start and stops at an entry already reached. Branch targets
    // not yet reached are queued, and an unconditional jump ends the run.
    for (; p < entries_.size() && reached[p] == 0; ++p) {
      reached[p] = 1;
      const Assembler& instruction = entries_[p].assembler;
      if (!isBranch(instruction.command)) continue;
      forEachTarget(p, [&](int target) {
        if (reached[static_cast<std::size_t>(target)] == 0) starts.push_back(target);
      });
      if (isUnconditionalJump(instruction)) break;
    }
  }
  return reached;
}

}  // namespace vexil::optimize
