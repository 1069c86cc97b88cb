#include "codegen/LiveRanges.hpp"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "codegen/InstructionUse.hpp"
#include "codegen/LabelIds.hpp"

namespace vexil::optimize {

namespace {

// Where control can reach a label from: the first and the last instruction
// naming it, for every label entry in list order.
struct LabelReach {
  std::vector<int> positions;  // of the label entries, ascending
  std::vector<int> firstUse;   // INT_MAX when nothing names the label
  std::vector<int> lastUse;    // INT_MIN when nothing names the label
};

// Collects the label texts instructions name and the label entries while
// the live ranges walk the list, then gives the reach of each label entry.
class LabelReachScan {
 public:
  explicit LabelReachScan(std::size_t entries) : named_(expectedLabels(entries)) {}

  void nameFrom(std::string_view label, int position) {
    const auto id = static_cast<std::size_t>(named_.intern(label));
    if (id == firstUse_.size()) {
      firstUse_.push_back(position);
      lastUse_.push_back(position);
    }
    lastUse_[id] = position;
  }
  void labelAt(int position) { labels_.push_back(position); }

  // Looks the label entries up once every instruction is seen.
  LabelReach reach(const std::vector<AsmList::Asm>& entries) const {
    LabelReach reach;
    reach.positions = labels_;
    reach.firstUse.reserve(labels_.size());
    reach.lastUse.reserve(labels_.size());
    for (int position : labels_) {
      const int id = named_.find(entries[static_cast<std::size_t>(position)].assembler.label);
      reach.firstUse.push_back(id < 0 ? INT_MAX : firstUse_[static_cast<std::size_t>(id)]);
      reach.lastUse.push_back(id < 0 ? INT_MIN : lastUse_[static_cast<std::size_t>(id)]);
    }
    return reach;
  }

 private:
  LabelIds named_;
  std::vector<int> firstUse_;  // by id
  std::vector<int> lastUse_;   // by id
  std::vector<int> labels_;    // positions of the label entries with a text
};

// Minimum (or maximum) of any index range of a fixed sequence in O(1), after
// O(n log n) preparation.
template <typename Pick>
class SparseTable {
 public:
  explicit SparseTable(std::vector<int> values) {
    const std::size_t size = values.size();
    levels_.push_back(std::move(values));
    for (std::size_t width = 1; 2 * width <= size; width *= 2) {
      const std::vector<int>& below = levels_.back();
      std::vector<int> level(below.size() - width);
      for (std::size_t i = 0; i < level.size(); ++i) level[i] = Pick{}(below[i], below[i + width]);
      levels_.push_back(std::move(level));
    }
  }
  // Of the values at indices [begin, end); `end` must exceed `begin`.
  int over(std::size_t begin, std::size_t end) const {
    std::size_t level = 0;
    while ((std::size_t{2} << level) <= end - begin) ++level;
    const std::vector<int>& values = levels_[level];
    return Pick{}(values[begin], values[end - (std::size_t{1} << level)]);
  }

 private:
  std::vector<std::vector<int>> levels_;  // level k: windows of 2^k values
};

struct Lower {
  int operator()(int a, int b) const { return std::min(a, b); }
};
struct Higher {
  int operator()(int a, int b) const { return std::max(a, b); }
};

}  // namespace

LiveRanges computeLiveRanges(const std::vector<AsmList::Asm>& entries) {
  LiveRanges result{{}, RegisterPositions(entries.size())};
  RegisterPositions& occurrences = result.occurrences;
  LabelReachScan labels(entries.size());
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const Assembler& instruction = entries[p].assembler;
    const int position = static_cast<int>(p);
    if (instruction.command == Assembler::LABEL) {
      if (!instruction.label.empty()) labels.labelAt(position);
      continue;
    }
    if (isNonInstruction(instruction.command)) continue;
    for (int reg : DistinctRegisters(instruction)) {
      if (reg != 0) occurrences.add(reg, position);
    }
    if (!instruction.label.empty()) labels.nameFrom(instruction.label, position);
  }
  occurrences.finish();

  std::vector<LiveRange>& ranges = result.ranges;
  ranges.reserve(occurrences.registers().size());
  for (std::size_t slot = 0; slot < occurrences.registers().size(); ++slot) {
    const auto positions = occurrences.positionsOfSlot(static_cast<int>(slot));
    ranges.push_back({occurrences.registers()[slot], positions.front(), positions.back()});
  }

  // A label inside a range (first <= label < last) can be reached from every
  // instruction naming it, so the register stays live from the first of them
  // to the last: up to the backward branch of a loop it is used in, and from
  // a jump into that loop from above.
  const LabelReach reach = labels.reach(entries);
  if (reach.positions.empty()) return result;
  const SparseTable<Lower> earliest(reach.firstUse);
  const SparseTable<Higher> latest(reach.lastUse);
  for (LiveRange& range : ranges) {
    const auto begin = std::lower_bound(reach.positions.begin(), reach.positions.end(), range.first);
    const auto end = std::lower_bound(begin, reach.positions.end(), range.last);
    if (begin == end) continue;
    const auto from = static_cast<std::size_t>(begin - reach.positions.begin());
    const auto to = static_cast<std::size_t>(end - reach.positions.begin());
    range.first = std::min(range.first, earliest.over(from, to));
    range.last = std::max(range.last, latest.over(from, to));
  }
  return result;
}

}  // namespace vexil::optimize
