#pragma once
// Group rules from which the node maps are built: a group names its paths with a pattern in
// which upper-case letters stand for instance numbers (real path text is lower case), gives
// the instance ranges, and says how address, value type and fast address follow from them.

#include <cstdint>
#include <optional>
#include <vector>

#include "device/NodeMap.hpp"

namespace vexil::detail {

// base + perInstance * n + (n odd ? oddInstanceExtra : 0), n the group's first instance.
struct FastAddressRule {
  std::uint32_t base = 0;
  std::uint32_t perInstance = 0;
  std::uint32_t oddInstanceExtra = 0;

  std::uint32_t at(std::uint32_t n) const {
    return base + perInstance * n + (n % 2 == 1 ? oddInstanceExtra : 0);
  }
};

// One leaf of a group of register-addressed nodes; its pattern may hold one sub-instance
// placeholder (M) with `subCount` instances `subStride` bytes apart.
struct DirectLeaf {
  const char* pattern;
  std::uint32_t offset;
  std::int32_t type = NodeValueType::Integer;
  std::uint32_t subCount = 1;
  std::uint32_t subStride = 0;
  std::optional<FastAddressRule> fast;
};

// Register-addressed nodes under one prefix, which may hold one instance placeholder (N):
// a row's address is base + stride * n + leaf offset + leaf sub-stride * m.
struct DirectGroup {
  const char* prefix;
  std::uint32_t count;
  std::uint32_t base;
  std::uint32_t stride;
  std::vector<DirectLeaf> leaves;
};

// Symbolically addressed nodes: one placeholder a range in `counts`, in pattern order. A
// row's index list is the numeric segments of its path; its fast address follows from the
// first placeholder.
struct VirtGroup {
  const char* pattern;
  std::vector<std::uint32_t> counts;
  const char* name;
  std::int32_t type;
  std::optional<FastAddressRule> fast;
};

void enterDirectGroups(NodeMap& map, const std::vector<DirectGroup>& groups);
void enterVirtGroups(NodeMap& map, const std::vector<VirtGroup>& groups);

}  // namespace vexil::detail
