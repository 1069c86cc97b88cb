#include "codegen/LiveRanges.hpp"

#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "codegen/BranchIndex.hpp"
#include "codegen/InstructionUse.hpp"
#include "codegen/LabelIds.hpp"

namespace vexil::optimize {

namespace {

// Where control can reach a label from: the first and the last instruction
// naming it, for every label entry in list order.
struct LabelReach {
  OwnedVector<int> positions;  // of the label entries, ascending
  OwnedVector<int> firstUse;   // INT_MAX when nothing names the label
  OwnedVector<int> lastUse;    // INT_MIN when nothing names the label
};

// Collects the label texts instructions name and the label entries while
// the live ranges walk the list, then gives the reach of each label entry.
// A label entry's text is looked up as the walk passes it: looked up after
// the walk, every label entry of a long list would be read from memory again.
class LabelReachScan {
 public:
  explicit LabelReachScan(std::size_t entries) : named_(expectedLabels(entries)) {}

  void nameFrom(std::string_view label, int position) {
    const std::size_t id = idOf(label);
    firstUse_[id] = std::min(firstUse_[id], position);
    lastUse_[id] = position;
  }
  void labelAt(std::string_view label, int position) {
    labels_.push_back(position);
    labelIds_.push_back(idOf(label));
  }

  LabelReach reach() const {
    LabelReach reach;
    reach.positions = labels_;
    reach.firstUse.reserve(labels_.size());
    reach.lastUse.reserve(labels_.size());
    for (std::size_t id : labelIds_) {
      reach.firstUse.push_back(firstUse_[id]);
      reach.lastUse.push_back(lastUse_[id]);
    }
    return reach;
  }

 private:
  // A text seen first gets no use yet: INT_MAX and INT_MIN stay where
  // nothing names it.
  std::size_t idOf(std::string_view label) {
    const auto id = static_cast<std::size_t>(named_.intern(label));
    if (id == firstUse_.size()) {
      firstUse_.push_back(INT_MAX);
      lastUse_.push_back(INT_MIN);
    }
    return id;
  }

  LabelIds named_;
  OwnedVector<int> firstUse_;  // by id
  OwnedVector<int> lastUse_;   // by id
  OwnedVector<int> labels_;    // positions of the label entries with a text
  OwnedVector<std::size_t> labelIds_;  // by label entry: the id of its text
};

// Minimum (or maximum) of any index range of a fixed sequence in O(1), after
// O(n log n) preparation.
template <typename Pick>
class SparseTable {
 public:
  explicit SparseTable(OwnedVector<int> values) {
    const std::size_t size = values.size();
    levels_.push_back(std::move(values));
    for (std::size_t width = 1; 2 * width <= size; width *= 2) {
      const OwnedVector<int>& below = levels_.back();
      OwnedVector<int> level(below.size() - width);
      for (std::size_t i = 0; i < level.size(); ++i) level[i] = Pick{}(below[i], below[i + width]);
      levels_.push_back(std::move(level));
    }
  }
  // Of the values at indices [begin, end); `end` must exceed `begin`.
  int over(std::size_t begin, std::size_t end) const {
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= end - begin) ++level;
    const OwnedVector<int>& values = levels_[level];
    return Pick{}(values[begin], values[end - (std::size_t{1} << level)]);
  }

 private:
  std::vector<OwnedVector<int>> levels_;  // level k: windows of 2^k values
};

struct Lower {
  int operator()(int a, int b) const { return std::min(a, b); }
};
struct Higher {
  int operator()(int a, int b) const { return std::max(a, b); }
};

// A label inside a range (first <= label < last) can be reached from every
// instruction naming it, so the register stays live from the first of them
// to the last: up to the backward branch of a loop it is used in, and from
// a jump into that loop from above. A range that grows can take in more
// labels, so the widening repeats until the range holds.
class LabelWidening {
 public:
  explicit LabelWidening(LabelReach reach)
      : reach_(std::move(reach)),
        earliest_(reach_.firstUse.empty() ? OwnedVector<int>{INT_MAX} : reach_.firstUse),
        latest_(reach_.lastUse.empty() ? OwnedVector<int>{INT_MIN} : reach_.lastUse),
        highestUseUpTo_(reach_.lastUse.size()) {
    int highest = INT_MIN;
    for (std::size_t label = 0; label < reach_.lastUse.size(); ++label) {
      highest = std::max(highest, reach_.lastUse[label]);
      highestUseUpTo_[label] = highest;
    }
  }

  // Widens `range`; returns the number of label entries before its start.
  // Ranges come roughly in list order, so the search for a range's first
  // label starts where the one before found its own.
  std::size_t widen(LiveRange& range) {
    const OwnedVector<int>& positions = reach_.positions;
    std::size_t begin = firstLabelAtOrAfter(range.first, lastBegin_);
    std::size_t end = firstLabelAtOrAfter(range.last, begin);
    while (begin < end) {
      range.first = std::min(range.first, earliest_.over(begin, end));
      range.last = std::max(range.last, latest_.over(begin, end));
      // Most ranges take in no further label: look at the neighbours first.
      const bool moreBefore = begin > 0 && positions[begin - 1] >= range.first;
      const bool moreAfter = end < positions.size() && positions[end] < range.last;
      if (!moreBefore && !moreAfter) break;
      if (moreBefore) begin = firstLabelAtOrAfter(range.first, begin);
      if (moreAfter) end = firstLabelAtOrAfter(range.last, end);
    }
    lastBegin_ = begin;
    return begin;
  }

  // Whether a backward branch at or after `position` leads above it, with
  // `labelsBefore` label entries before the position.
  bool insideLoop(int position, std::size_t labelsBefore) const {
    return labelsBefore > 0 && highestUseUpTo_[labelsBefore - 1] >= position;
  }

 private:
  // The first label entry at or after `position` (their count when there is
  // none), searched outwards from label entry `near`: in steps that double
  // until they pass it, then by halving. A long list has tens of thousands
  // of labels, and a search over all of them for every range would cost more
  // the longer the list, where the answer is mostly a few entries away.
  std::size_t firstLabelAtOrAfter(int position, std::size_t near) const {
    const OwnedVector<int>& positions = reach_.positions;
    const std::size_t count = positions.size();
    std::size_t low = 0;
    std::size_t high = count;
    std::size_t step = 1;
    if (near < count && positions[near] < position) {
      // After `near`: every entry below `low` lies before the position.
      low = near + 1;
      while (low + step <= count && positions[low + step - 1] < position) {
        low += step;
        step *= 2;
      }
      high = std::min(low + step, count);
    } else {
      // At or before `near`: the entry at `high` (if any) lies at or after it.
      high = std::min(near, count);
      while (high >= step && positions[high - step] >= position) {
        high -= step;
        step *= 2;
      }
      low = high >= step ? high - step + 1 : 0;
    }
    const auto first = positions.begin();
    const auto found = std::lower_bound(first + static_cast<std::ptrdiff_t>(low),
                                        first + static_cast<std::ptrdiff_t>(high), position);
    return static_cast<std::size_t>(found - first);
  }

  LabelReach reach_;
  SparseTable<Lower> earliest_;
  SparseTable<Higher> latest_;
  OwnedVector<int> highestUseUpTo_;  // by label entry: the highest use of it and the ones above
  std::size_t lastBegin_ = 0;        // the first label of the range widened last
};

// Whether control may enter `range` at its start with a value of the
// register that the range goes on to read. Not when the range starts at the
// register's first instruction and that only writes it.
bool mayBeReadOnEntry(const AsmList::Entries& entries, const LiveRange& range,
                      int firstOccurrence) {
  if (range.first != firstOccurrence) return true;
  const Assembler& instruction = entries[static_cast<std::size_t>(range.first)].assembler;
  const AsmRegister reg(range.reg);
  if (instruction.regA == reg || instruction.regC == reg) return true;
  return !isWritten(instruction, reg);
}

}  // namespace

LiveRanges computeLiveRanges(const AsmList::Entries& entries) {
  LiveRanges result{{}, RegisterPositions(entries.size())};
  RegisterPositions& occurrences = result.occurrences;
  LabelReachScan labels(entries.size());
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const Assembler& instruction = entries[p].assembler;
    const int position = static_cast<int>(p);
    if (instruction.command == Assembler::LABEL) {
      if (!instruction.label.empty()) labels.labelAt(instruction.label, position);
      continue;
    }
    if (isNonInstruction(instruction.command)) continue;
    for (int reg : DistinctRegisters(instruction)) {
      if (reg != 0) occurrences.add(reg, position);
    }
    if (!instruction.label.empty()) labels.nameFrom(instruction.label, position);
  }
  occurrences.finish();

  OwnedVector<LiveRange>& ranges = result.ranges;
  ranges.reserve(occurrences.registers().size());
  for (std::size_t slot = 0; slot < occurrences.registers().size(); ++slot) {
    const auto positions = occurrences.positionsOfSlot(static_cast<int>(slot));
    ranges.push_back({occurrences.registers()[slot], positions.front(), positions.back()});
  }

  // A value can also enter a range at its start from the pass before, when
  // the range lies inside a loop and is read there before it is written (a
  // variable first assigned inside a loop whose condition at the head is
  // tested again before the loop is left): the register then stays live over
  // the whole loop.
  LabelWidening widening(labels.reach());
  std::optional<BranchIndex> branches;
  for (LiveRange& range : ranges) {
    const std::size_t labelsBefore = widening.widen(range);
    if (!widening.insideLoop(range.first, labelsBefore)) continue;
    const auto positions = occurrences.positions(range.reg);
    if (!mayBeReadOnEntry(entries, range, positions.front())) continue;
    if (!branches) branches.emplace(entries);
    const int loopHead = branches->lowestReach(range.first);
    if (loopHead == range.first) continue;
    // No entry after the register's last occurrence reads it.
    if (!branches->liveAt(range.first, AsmRegister(range.reg), positions.back())) continue;
    range.first = loopHead;
    widening.widen(range);
  }
  return result;
}

}  // namespace vexil::optimize
