#include "codegen/RegisterAllocator.hpp"

#include <bit>
#include <cstdint>

#include "codegen/InstructionUse.hpp"
#include "codegen/LiveRanges.hpp"
#include "codegen/OptimizeException.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::optimize {

namespace {

constexpr int kOutOfRegisters = 172;

// The list positions one hardware register holds, one bit each, with a
// summary bit per word: a range is checked and taken in steps of 64
// positions, and one spanning the list in steps of 4,096. The ranges a
// register holds are disjoint, so taking them all costs one list length.
class Occupancy {
 public:
  explicit Occupancy(std::size_t positions)
      : words_(positions / 64 + 1, 0), summary_(words_.size() / 64 + 1, 0) {}

  bool fits(const LiveRange& range) const { return !anySet(range.first, range.last); }

  void take(const LiveRange& range) {
    const auto first = static_cast<std::size_t>(range.first);
    const auto last = static_cast<std::size_t>(range.last);
    for (std::size_t word = first / 64; word <= last / 64; ++word) {
      words_[word] |= maskWithin(word, first, last);
      summary_[word / 64] |= std::uint64_t{1} << (word % 64);
    }
  }

  // Empties the register for the next one; touches only the words taken.
  void clear() {
    for (std::size_t s = 0; s < summary_.size(); ++s) {
      for (std::uint64_t bits = summary_[s]; bits != 0; bits &= bits - 1) {
        words_[s * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = 0;
      }
      summary_[s] = 0;
    }
  }

 private:
  // The bits of `word` that lie in [first, last].
  static std::uint64_t maskWithin(std::size_t word, std::size_t first, std::size_t last) {
    const std::size_t low = word == first / 64 ? first % 64 : 0;
    const std::size_t high = word == last / 64 ? last % 64 : 63;
    return (~std::uint64_t{0} >> (63 - high)) & (~std::uint64_t{0} << low);
  }

  bool anySet(int firstPosition, int lastPosition) const {
    const auto first = static_cast<std::size_t>(firstPosition);
    const auto last = static_cast<std::size_t>(lastPosition);
    const std::size_t firstWord = first / 64;
    const std::size_t lastWord = last / 64;
    if ((words_[firstWord] & maskWithin(firstWord, first, last)) != 0) return true;
    if (lastWord == firstWord) return false;
    if ((words_[lastWord] & maskWithin(lastWord, first, last)) != 0) return true;
    // The words strictly between: any of them holding a bit shows in the summary.
    if (lastWord - firstWord < 2) return false;
    const std::size_t from = firstWord + 1;
    const std::size_t to = lastWord - 1;
    for (std::size_t s = from / 64; s <= to / 64; ++s) {
      if ((summary_[s] & maskWithin(s, from, to)) != 0) return true;
    }
    return false;
  }

  std::vector<std::uint64_t> words_;
  std::vector<std::uint64_t> summary_;  // bit w: word w holds a bit
};

// A range and the hardware register it goes to.
struct Placement {
  std::size_t range;
  int hardware;
};

// Renames every placed register in one walk. A placed register gets a
// hardware number below the number of every register placed after it (those
// go to the same or a higher hardware register, and only from above it), so
// no rename produces a number a later rename changes: renaming them all at
// once is the same as renaming them one after the other.
void applyPlacements(AsmList::Entries& entries, const LiveRanges& live,
                     const OwnedVector<Placement>& placements) {
  if (placements.empty()) return;
  OwnedVector<int> hardwareOf(live.ranges.size(), -1);  // by slot, which is the range index
  for (const Placement& placement : placements) hardwareOf[placement.range] = placement.hardware;
  for (AsmList::Asm& entry : entries) {
    Assembler& instruction = entry.assembler;
    // The ranges count instructions only.
    if (isNonInstruction(instruction.command)) continue;
    for (AsmRegister* slot : {&instruction.regA, &instruction.regB, &instruction.regC}) {
      if (!slot->isValid()) continue;
      const int range = live.occurrences.slot(static_cast<int>(*slot));
      if (range >= 0 && hardwareOf[static_cast<std::size_t>(range)] >= 0) {
        *slot = AsmRegister(hardwareOf[static_cast<std::size_t>(range)]);
      }
    }
  }
}

}  // namespace

void allocateRegisters(AsmList::Entries& entries, int registerCount,
                       CancelCallback* cancel) {
  const LiveRanges live = computeLiveRanges(entries);
  const OwnedVector<LiveRange>& ranges = live.ranges;

  // Ranges not placed yet, ascending by register number.
  OwnedVector<std::size_t> waiting(ranges.size());
  for (std::size_t r = 0; r < ranges.size(); ++r) waiting[r] = r;

  // The choices depend on the ranges alone, so the renaming waits until the
  // allocation is known to succeed: a failure leaves the list as it was and
  // the caller needs no copy of it to retry.
  OwnedVector<Placement> placements;
  placements.reserve(ranges.size());
  Occupancy occupancy(entries.size());
  OwnedVector<std::size_t> stillWaiting;
  for (int hardware = 1; hardware < registerCount && !waiting.empty(); ++hardware) {
    if (cancel != nullptr && cancel->isCancelled()) return applyPlacements(entries, live, placements);
    occupancy.clear();
    stillWaiting.clear();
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

  if (cancel != nullptr && cancel->isCancelled()) return applyPlacements(entries, live, placements);
  for (std::size_t r : waiting) {
    if (ranges[r].reg < registerCount) continue;
    const int line = entries.at(static_cast<std::size_t>(ranges[r].first)).line;
    throw OptimizeException(errMsg[kOutOfRegisters], line);
  }
  applyPlacements(entries, live, placements);
}

}  // namespace vexil::optimize
