#include "codegen/LiveRanges.hpp"

#include <algorithm>
#include <climits>
#include <functional>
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

// Items grouped by node, keeping the order in which they were added.
struct Grouped {
  std::vector<std::size_t> offsets;  // items of node n: [offsets[n], offsets[n + 1])
  std::vector<int> items;
};

Grouped groupByNode(const std::vector<std::pair<int, int>>& pairs, std::size_t nodes) {
  Grouped grouped;
  grouped.offsets.assign(nodes + 1, 0);
  for (const auto& [node, item] : pairs) ++grouped.offsets[static_cast<std::size_t>(node) + 1];
  for (std::size_t n = 0; n < nodes; ++n) grouped.offsets[n + 1] += grouped.offsets[n];
  grouped.items.resize(pairs.size());
  std::vector<std::size_t> next(grouped.offsets.begin(), grouped.offsets.end() - 1);
  for (const auto& [node, item] : pairs) grouped.items[next[static_cast<std::size_t>(node)]++] = item;
  return grouped;
}

std::vector<int> orderedBy(std::size_t count, const std::function<int(int)>& key) {
  std::vector<int> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  return order;
}

// Smallest and largest `use` of the rectangles containing each point, in
// O((rectangles + points) log^2 size): the rectangles are spread over the
// canonical nodes of a segment tree on `first`; inside a node a sweep over
// `last` with two heaps answers the points of the node's leaves.
std::vector<Bounds> stab(int size, const std::vector<Rectangle>& rectangles,
                         const std::vector<std::pair<int, int>>& points) {
  int leaves = 1;
  while (leaves < size) leaves *= 2;
  const auto nodes = 2 * static_cast<std::size_t>(leaves);
  // Added in ascending lastLow and last, so each node's group is sorted for its sweep.
  std::vector<std::pair<int, int>> pairs;
  std::vector<char> nodeHasRectangles(nodes, 0);
  for (int r : orderedBy(rectangles.size(), [&](int r) { return rectangles[r].lastLow; })) {
    int low = rectangles[r].firstLow + leaves;
    int high = rectangles[r].firstHigh + leaves + 1;
    for (; low < high; low /= 2, high /= 2) {
      if (low & 1) pairs.emplace_back(low++, r);
      if (high & 1) pairs.emplace_back(--high, r);
    }
  }
  for (const auto& [node, r] : pairs) nodeHasRectangles[static_cast<std::size_t>(node)] = 1;
  const Grouped rectanglesAt = groupByNode(pairs, nodes);
  pairs.clear();
  for (int p : orderedBy(points.size(), [&](int p) { return points[p].second; })) {
    for (int node = points[p].first + leaves; node >= 1; node /= 2) {
      if (nodeHasRectangles[static_cast<std::size_t>(node)]) pairs.emplace_back(node, p);
    }
  }
  const Grouped pointsAt = groupByNode(pairs, nodes);

  std::vector<Bounds> result(points.size());
  using Item = std::pair<int, int>;  // use, lastHigh
  for (std::size_t node = 1; node < nodes; ++node) {
    const std::size_t firstPoint = pointsAt.offsets[node];
    const std::size_t endPoint = pointsAt.offsets[node + 1];
    if (firstPoint == endPoint) continue;
    std::size_t added = rectanglesAt.offsets[node];
    const std::size_t endRectangle = rectanglesAt.offsets[node + 1];
    std::priority_queue<Item, std::vector<Item>, std::greater<>> lowest;
    std::priority_queue<Item> highest;
    for (std::size_t i = firstPoint; i < endPoint; ++i) {
      const int p = pointsAt.items[i];
      const int last = points[p].second;
      for (; added < endRectangle && rectangles[rectanglesAt.items[added]].lastLow <= last; ++added) {
        const Rectangle& r = rectangles[rectanglesAt.items[added]];
        lowest.emplace(r.use, r.lastHigh);
        highest.emplace(r.use, r.lastHigh);
      }
      while (!lowest.empty() && lowest.top().second < last) lowest.pop();
      while (!highest.empty() && highest.top().second < last) highest.pop();
      if (!lowest.empty()) result[p].lowest = std::min(result[p].lowest, lowest.top().first);
      if (!highest.empty()) result[p].highest = std::max(result[p].highest, highest.top().first);
    }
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
