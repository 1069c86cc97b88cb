// The register index of the optimiser groups positions the same way whether
// register numbers are indexed directly (dense) or searched (sparse: numbers
// far above the count of positions, such as the allocation's stand-in
// register).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "codegen/RegisterPositions.hpp"

namespace vexil::optimize {
namespace {

// One table case: a name for the generated test and the (register, position) pairs to add, in
// order; a register may appear many times and the same pair may repeat.
struct GroupingCase {
  const char* name;
  std::vector<std::pair<int, int>> added;  // register, position
};

class RegisterGrouping : public ::testing::TestWithParam<GroupingCase> {};

// Rebuilds what the index should hold from the plain list: the registers sorted without
// duplicates, and for each register its positions in the order they were added, so the index must
// neither sort nor merge a register's positions.
void expectGroupedAsAdded(const RegisterPositions& index, const GroupingCase& grouping) {
  std::vector<int> expectedRegisters;
  for (const auto& [reg, position] : grouping.added) expectedRegisters.push_back(reg);
  std::sort(expectedRegisters.begin(), expectedRegisters.end());
  expectedRegisters.erase(std::unique(expectedRegisters.begin(), expectedRegisters.end()),
                          expectedRegisters.end());
  // registers() must list every added register exactly once, in ascending number.
  EXPECT_EQ(std::vector<int>(index.registers().begin(), index.registers().end()), expectedRegisters);

  for (std::size_t slot = 0; slot < expectedRegisters.size(); ++slot) {
    const int reg = expectedRegisters[slot];
    std::vector<int> expected;
    for (const auto& [added, position] : grouping.added) {
      if (added == reg) expected.push_back(position);
    }
    // A register's slot is its rank among the sorted registers: in Dense, R0, R1 and R3 get slots
    // 0, 1 and 2.
    EXPECT_EQ(index.slot(reg), static_cast<int>(slot));
    const auto positions = index.positions(reg);
    EXPECT_EQ(std::vector<int>(positions.begin(), positions.end()), expected) << "R" << reg;
  }
  for (int absent : {-1, 0, 4, 1000, INT_MAX - 1}) {
    if (std::find(expectedRegisters.begin(), expectedRegisters.end(), absent) != expectedRegisters.end()) {
      continue;
    }
    EXPECT_EQ(index.slot(absent), -1) << absent;
    EXPECT_TRUE(index.positions(absent).empty()) << absent;
  }
}

TEST_P(RegisterGrouping, KeepsTheOrderAddedPerRegister) {
  RegisterPositions index;
  for (const auto& [reg, position] : GetParam().added) index.add(reg, position);
  // finish() is called after the last add and before any query.
  index.finish();
  expectGroupedAsAdded(index, GetParam());
}

// Each p adds (p, p) and then (p / 2, p), so register 5 collects positions 5, 10 and 11 in that
// order, and register 0 collects 0 twice and then 1.
GroupingCase ascendingNumbers() {
  GroupingCase grouping{"AscendingNumbers", {}};
  for (int p = 0; p < 3000; ++p) {
    grouping.added.emplace_back(p, p);
    grouping.added.emplace_back(p / 2, p);
  }
  return grouping;
}

// StandInRegister and FarApart use register numbers far above their four positions; the lambda
// names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Numbering, RegisterGrouping,
    ::testing::Values(GroupingCase{"Empty", {}},
                      GroupingCase{"Dense", {{3, 0}, {1, 0}, {3, 2}, {0, 5}, {1, 7}, {3, 9}}},
                      GroupingCase{"StandInRegister", {{INT_MAX, 1}, {2, 1}, {INT_MAX, 4}, {2, 6}}},
                      GroupingCase{"FarApart", {{5, 0}, {200000, 1}, {5, 2}, {7, 3}}},
                      ascendingNumbers()),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexil::optimize
