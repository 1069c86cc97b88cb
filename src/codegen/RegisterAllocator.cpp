#include "codegen/RegisterAllocator.hpp"

#include <iterator>
#include <map>

#include "codegen/LiveRanges.hpp"
#include "codegen/OptimizeException.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::optimize {

namespace {

constexpr int kOutOfRegisters = 172;

// The disjoint ranges one hardware register holds, by first position.
class Occupancy {
 public:
  bool fits(const LiveRange& range) const {
    auto after = spans_.upper_bound(range.last);
    if (after == spans_.begin()) return true;
    return std::prev(after)->second < range.first;
  }
  void take(const LiveRange& range) { spans_.emplace(range.first, range.last); }

 private:
  std::map<int, int> spans_;
};

void rename(std::vector<AsmList::Asm>& entries, const LiveRange& range, int to) {
  const AsmRegister from(range.reg);
  const AsmRegister target(to);
  for (auto it = range.positions.rbegin(); it != range.positions.rend(); ++it) {
    Assembler& instruction = entries.at(static_cast<std::size_t>(*it)).assembler;
    if (instruction.command == Assembler::EMPTY) continue;
    for (AsmRegister* slot : {&instruction.regA, &instruction.regB, &instruction.regC}) {
      if (*slot == from) *slot = target;
    }
  }
}

// A range and the hardware register it goes to.
struct Placement {
  std::size_t range;
  int hardware;
};

void applyPlacements(std::vector<AsmList::Asm>& entries, const std::vector<LiveRange>& ranges,
                     const std::vector<Placement>& placements) {
  for (const Placement& placement : placements) {
    rename(entries, ranges[placement.range], placement.hardware);
  }
}

}  // namespace

void allocateRegisters(std::vector<AsmList::Asm>& entries, int registerCount,
                       CancelCallback* cancel) {
  const std::vector<LiveRange> ranges = computeLiveRanges(entries);

  // Ranges not placed yet, ascending by register number.
  std::vector<std::size_t> waiting(ranges.size());
  for (std::size_t r = 0; r < ranges.size(); ++r) waiting[r] = r;

  // The choices depend on the ranges alone, so the renaming waits until the
  // allocation is known to succeed: a failure leaves the list as it was and
  // the caller needs no copy of it to retry.
  std::vector<Placement> placements;
  for (int hardware = 1; hardware < registerCount && !waiting.empty(); ++hardware) {
    if (cancel != nullptr && cancel->isCancelled()) return applyPlacements(entries, ranges, placements);
    Occupancy occupancy;
    std::vector<std::size_t> stillWaiting;
    for (std::size_t r : waiting) {
      const LiveRange& range = ranges[r];
      if (range.reg < hardware) continue;  // keeps its own lower number
      if (range.reg == hardware) {
        occupancy.take(range);
        continue;
      }
      if (!occupancy.fits(range)) {
        stillWaiting.push_back(r);
        continue;
      }
      occupancy.take(range);
      placements.push_back({r, hardware});
    }
    waiting.swap(stillWaiting);
  }

  if (cancel != nullptr && cancel->isCancelled()) return applyPlacements(entries, ranges, placements);
  for (std::size_t r : waiting) {
    if (ranges[r].reg < registerCount) continue;
    const int line = entries.at(static_cast<std::size_t>(ranges[r].first)).line;
    throw OptimizeException(errMsg[kOutOfRegisters], line);
  }
  applyPlacements(entries, ranges, placements);
}

}  // namespace vexil::optimize
