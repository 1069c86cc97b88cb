/*
 * Expands the group rules into node map rows. enterDirectGroups walks each group instance n and
 * each leaf sub-instance m to compute a register address. enterVirtGroups walks every combination
 * of a pattern's instance numbers and records the register name with the path's numeric segments.
 * Both build paths with fill, which replaces each upper-case letter with the next number and
 * throws std::logic_error when letters and numbers differ in count. Fast addresses are evaluated
 * at the group's first instance number.
 */
#include "device/NodeMapRules.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace vexil::detail {
namespace {

bool isPlaceholder(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }

// The pattern with its placeholders replaced, in order, by the instance numbers.
std::string fill(const char* pattern, const std::vector<std::uint32_t>& numbers) {
  std::string path;
  std::size_t next = 0;
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (!isPlaceholder(*c)) {
      path += *c;
      continue;
    }
    if (next == numbers.size()) {
      throw std::logic_error(std::string("node pattern with too many placeholders: ") + pattern);
    }
    path += std::to_string(numbers[next++]);
  }
  if (next != numbers.size()) {
    throw std::logic_error(std::string("node pattern with too few placeholders: ") + pattern);
  }
  return path;
}

// A pattern without an upper-case letter gets no number, so fill leaves it unchanged. A pattern
// with two or more letters gets only one number, so fill throws "too many placeholders".
std::vector<std::uint32_t> instanceIf(const char* pattern, std::uint32_t n) {
  for (const char* c = pattern; *c != '\0'; ++c) {
    if (isPlaceholder(*c)) return {n};
  }
  return {};
}

// The numeric segments of a path, in path order.
std::vector<std::int32_t> numericSegments(const std::string& path) {
  std::vector<std::int32_t> numbers;
  std::size_t start = 0;
  // The `<=` reads the segment after the last slash too. An empty segment from a trailing or
  // doubled slash is skipped. For example "oscs/12/freq" gives {12} and "_/dios/0/output" gives
  // {0}. std::stoi throws std::out_of_range for a digit run too large for int.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    const bool numeric =
        !segment.empty() && segment.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) numbers.push_back(std::stoi(segment));
    start = end + 1;
  }
  return numbers;
}

// Advances `numbers` to the next combination below `counts`, innermost last; false after the
// last one.
bool advance(std::vector<std::uint32_t>& numbers, const std::vector<std::uint32_t>& counts) {
  // Counts like an odometer with the last position fastest: counts {4,2} take {0,1} to {1,0}, and
  // {3,1} wraps to all zeros and returns false. Empty numbers return false at once.
  for (std::size_t i = numbers.size(); i-- > 0;) {
    if (++numbers[i] < counts[i]) return true;
    numbers[i] = 0;
  }
  return false;
}

}  // namespace

void enterDirectGroups(NodeMap& map, const std::vector<DirectGroup>& groups) {
  for (const DirectGroup& group : groups) {
    for (std::uint32_t n = 0; n < group.count; ++n) {
      const std::string prefix = fill(group.prefix, instanceIf(group.prefix, n));
      const std::uint32_t instanceBase = group.base + group.stride * n;
      for (const DirectLeaf& leaf : group.leaves) {
        for (std::uint32_t m = 0; m < leaf.subCount; ++m) {
          // Example: base 0x1000, stride 0x100, n 2, offset 8, subStride 4, m 1 gives 0x1000 +
          // 0x200 + 8 + 4 = 0x120C. The sum is unsigned and wraps modulo 2^32.
          const std::uint32_t address = instanceBase + leaf.offset + leaf.subStride * m;
          std::optional<std::uint32_t> fast;
          // The rule takes only the group instance n, so all sub-instances m of a leaf share one
          // fast address.
          if (leaf.fast) fast = leaf.fast->at(n);
          map.enter(prefix + fill(leaf.pattern, instanceIf(leaf.pattern, m)),
                    NodeMapItem(std::make_unique<DirectAddrNodeMapData>(address), leaf.type, fast));
        }
      }
    }
  }
}

void enterVirtGroups(NodeMap& map, const std::vector<VirtGroup>& groups) {
  for (const VirtGroup& group : groups) {
    // A zero count means no instances, but the do-while would still enter the all-zero row, so
    // such a group is skipped. An empty counts list is not skipped and enters exactly one row.
    if (std::find(group.counts.begin(), group.counts.end(), 0u) != group.counts.end()) continue;
    std::vector<std::uint32_t> numbers(group.counts.size(), 0);
    do {
      const std::string path = fill(group.pattern, numbers);
      std::optional<std::uint32_t> fast;
      // A pattern without placeholders evaluates its rule at 0. For example "oscs/phasereset" with
      // base 0x88 gives 0x88.
      if (group.fast) fast = group.fast->at(numbers.empty() ? 0 : numbers.front());
      map.enter(path, NodeMapItem(
                          std::make_unique<VirtAddrNodeMapData>(group.name, numericSegments(path)),
                          group.type, fast));
    } while (advance(numbers, group.counts));
  }
}

}  // namespace vexil::detail
