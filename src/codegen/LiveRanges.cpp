#include "codegen/LiveRanges.hpp"

#include <algorithm>
#include <climits>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>

#include "codegen/InstructionUse.hpp"
#include "codegen/RegisterPositions.hpp"

namespace vexil::optimize {

namespace {

// A label widens a register's range when the label lies inside the range
// (first <= label < last), no branch to it lies inside it (first .. last - 1),
// and its first use lies outside: the range then reaches that use. For one
// label entry this holds exactly for the points (first, last) of the
// rectangle below, so each range asks for the smallest and largest use
// among the rectangles that contain its point.
struct Rectangle {
  int firstLow, firstHigh;  // first in [firstLow, firstHigh]
  int lastLow, lastHigh;    // last in [lastLow, lastHigh]
  int use;
};

struct Bounds {
  int lowest = INT_MAX;
  int highest = INT_MIN;
};

// Smallest and largest `use` of the rectangles containing each point, in
// O((rectangles + points) log^2 size): the rectangles are spread over the
// canonical nodes of a segment tree on `first`; inside a node a sweep over
// `last` with two heaps answers the points of the node's leaves.
std::vector<Bounds> stab(int size, const std::vector<Rectangle>& rectangles,
                         const std::vector<std::pair<int, int>>& points) {
  int leaves = 1;
  while (leaves < size) leaves *= 2;
  std::vector<std::vector<int>> rectanglesAt(2 * static_cast<std::size_t>(leaves));
  for (std::size_t r = 0; r < rectangles.size(); ++r) {
    int low = rectangles[r].firstLow + leaves;
    int high = rectangles[r].firstHigh + leaves + 1;
    for (; low < high; low /= 2, high /= 2) {
      if (low & 1) rectanglesAt[low++].push_back(static_cast<int>(r));
      if (high & 1) rectanglesAt[--high].push_back(static_cast<int>(r));
    }
  }
  std::vector<std::vector<int>> pointsAt(2 * static_cast<std::size_t>(leaves));
  for (std::size_t p = 0; p < points.size(); ++p) {
    for (int node = points[p].first + leaves; node >= 1; node /= 2) {
      if (!rectanglesAt[node].empty()) pointsAt[node].push_back(static_cast<int>(p));
    }
  }

  std::vector<Bounds> result(points.size());
  using Item = std::pair<int, int>;  // use, lastHigh
  for (std::size_t node = 1; node < rectanglesAt.size(); ++node) {
    std::vector<int>& here = rectanglesAt[node];
    std::vector<int>& asked = pointsAt[node];
    if (here.empty() || asked.empty()) continue;
    std::sort(here.begin(), here.end(),
              [&](int a, int b) { return rectangles[a].lastLow < rectangles[b].lastLow; });
    std::sort(asked.begin(), asked.end(),
              [&](int a, int b) { return points[a].second < points[b].second; });
    std::priority_queue<Item, std::vector<Item>, std::greater<>> lowest;
    std::priority_queue<Item> highest;
    std::size_t added = 0;
    for (int p : asked) {
      const int last = points[p].second;
      for (; added < here.size() && rectangles[here[added]].lastLow <= last; ++added) {
        const Rectangle& r = rectangles[here[added]];
        lowest.emplace(r.use, r.lastHigh);
        highest.emplace(r.use, r.lastHigh);
      }
      while (!lowest.empty() && lowest.top().second < last) lowest.pop();
      while (!highest.empty() && highest.top().second < last) highest.pop();
      if (!lowest.empty()) result[p].lowest = std::min(result[p].lowest, lowest.top().first);
      if (!highest.empty()) result[p].highest = std::max(result[p].highest, highest.top().first);
    }
    std::vector<int>().swap(here);
    std::vector<int>().swap(asked);
  }
  return result;
}

std::vector<Rectangle> loopRectangles(const std::vector<AsmList::Asm>& entries) {
  const int size = static_cast<int>(entries.size());
  // The first instruction naming each label, and the branches to each label.
  std::unordered_map<std::string, int> firstUse;
  std::unordered_map<std::string, std::vector<int>> branchesTo;
  for (int p = 0; p < size; ++p) {
    const Assembler& instruction = entries[p].assembler;
    if (isNonInstruction(instruction.command) || instruction.label.empty()) continue;
    firstUse.emplace(instruction.label, p);
    if (isBranch(instruction.command)) branchesTo[instruction.label].push_back(p);
  }

  std::vector<Rectangle> rectangles;
  for (int q = 0; q < size; ++q) {
    const Assembler& label = entries[q].assembler;
    if (label.command != Assembler::LABEL || label.label.empty()) continue;
    const auto use = firstUse.find(label.label);
    if (use == firstUse.end()) continue;
    int before = -1;  // the last branch to it above the label
    int after = size;  // the first branch to it below the label
    if (const auto branches = branchesTo.find(label.label); branches != branchesTo.end()) {
      const std::vector<int>& at = branches->second;
      const auto next = std::upper_bound(at.begin(), at.end(), q);
      if (next != at.end()) after = *next;
      if (next != at.begin()) before = *std::prev(next);
    }
    rectangles.push_back({before + 1, q, q + 1, std::min(after, size - 1), use->second});
  }
  return rectangles;
}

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
  std::vector<std::pair<int, int>> points;
  for (int reg : occurrences.registers()) {
    const auto positions = occurrences.positions(reg);
    ranges.push_back({reg, positions.front(), positions.back(), {positions.begin(), positions.end()}});
    points.emplace_back(positions.front(), positions.back());
  }

  const std::vector<Rectangle> rectangles = loopRectangles(entries);
  if (rectangles.empty() || ranges.empty()) return ranges;
  const std::vector<Bounds> uses = stab(static_cast<int>(entries.size()), rectangles, points);
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    ranges[r].first = std::min(ranges[r].first, uses[r].lowest);
    ranges[r].last = std::max(ranges[r].last, uses[r].highest);
  }
  return ranges;
}

}  // namespace vexil::optimize
