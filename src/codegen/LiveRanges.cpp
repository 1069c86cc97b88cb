#include "codegen/LiveRanges.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>
#include <utility>

#include "codegen/InstructionUse.hpp"
#include "codegen/RegisterPositions.hpp"

namespace vexil::optimize {

namespace {

// Where control can reach a label from: the first and the last instruction
// naming it, for every label entry in list order.
struct LabelReach {
  std::vector<int> positions;  // of the label entries, ascending
  std::vector<int> firstUse;   // INT_MAX when nothing names the label
  std::vector<int> lastUse;    // INT_MIN when nothing names the label
};

LabelReach labelReach(const std::vector<AsmList::Asm>& entries) {
  std::unordered_map<std::string, std::pair<int, int>> uses;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const Assembler& instruction = entries[p].assembler;
    if (isNonInstruction(instruction.command) || instruction.label.empty()) continue;
    const auto [found, added] = uses.try_emplace(instruction.label, static_cast<int>(p), 0);
    found->second.second = static_cast<int>(p);
  }
  LabelReach reach;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const Assembler& label = entries[p].assembler;
    if (label.command != Assembler::LABEL || label.label.empty()) continue;
    const auto found = uses.find(label.label);
    reach.positions.push_back(static_cast<int>(p));
    reach.firstUse.push_back(found == uses.end() ? INT_MAX : found->second.first);
    reach.lastUse.push_back(found == uses.end() ? INT_MIN : found->second.second);
  }
  return reach;
}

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

std::vector<LiveRange> computeLiveRanges(const std::vector<AsmList::Asm>& entries) {
  RegisterPositions occurrences;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const Assembler& instruction = entries[p].assembler;
    if (isNonInstruction(instruction.command)) continue;
    const int position = static_cast<int>(p);
    auto add = [&](const AsmRegister& reg) {
      if (reg.isValid() && static_cast<int>(reg) != 0) occurrences.add(static_cast<int>(reg), position);
    };
    add(instruction.regB);
    if (instruction.regA != instruction.regB) add(instruction.regA);
    if (instruction.regC != instruction.regA && instruction.regC != instruction.regB) {
      add(instruction.regC);
    }
  }
  occurrences.finish();

  std::vector<LiveRange> ranges;
  for (int reg : occurrences.registers()) {
    const auto positions = occurrences.positions(reg);
    ranges.push_back({reg, positions.front(), positions.back(), {positions.begin(), positions.end()}});
  }

  // A label inside a range (first <= label < last) can be reached from every
  // instruction naming it, so the register stays live from the first of them
  // to the last: up to the backward branch of a loop it is used in, and from
  // a jump into that loop from above.
  const LabelReach reach = labelReach(entries);
  if (reach.positions.empty()) return ranges;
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
  return ranges;
}

}  // namespace vexil::optimize
