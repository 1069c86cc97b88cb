#pragma once
// Label texts of a list as dense ids, so that a pass hashes each text once
// and keeps everything else it knows about labels in plain vectors. The
// table keeps its own copies of the texts side by side and eight bytes per
// slot, so that a list with a hundred thousand labels still probes a table
// that stays in the cache. Used by the optimiser passes only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil::optimize {

class LabelIds {
 public:
  // `expected` texts fit without growing the table.
  explicit LabelIds(std::size_t expected = 0);

  // The id of `text`: the next one the first time it is seen.
  int intern(std::string_view text);
  // The id of `text`, -1 when it was never interned.
  int find(std::string_view text) const;
  // Ids run from 0 to size() - 1.
  std::size_t size() const { return hashes_.size(); }

 private:
  struct Slot {
    std::uint32_t tag;  // the high half of the text's hash
    std::int32_t id;    // kEmpty for a free slot
  };
  static constexpr std::int32_t kEmpty = -1;

  static std::uint64_t hash(std::string_view text);
  std::string_view textOf(std::size_t id) const {
    return {texts_.data() + starts_[id], starts_[id + 1] - starts_[id]};
  }
  // The slot holding `text`, or the free slot where it would go.
  std::size_t slotFor(std::string_view text, std::uint64_t hash) const;
  void grow();

  // Of a long program's size: the library's own blocks (OwnedBlockAllocator.hpp).
  OwnedVector<Slot> slots_;              // a power of two, at most half full
  OwnedString texts_;                    // every text, one after the other
  OwnedVector<std::size_t> starts_{0};   // by id: where its text starts; then the end
  OwnedVector<std::uint64_t> hashes_;    // by id, to place the texts again on growing
};

// A set of label texts.
class LabelSet {
 public:
  explicit LabelSet(std::size_t expected = 0) : ids_(expected) {}
  void insert(std::string_view text) { ids_.intern(text); }
  bool contains(std::string_view text) const { return ids_.find(text) >= 0; }

 private:
  LabelIds ids_;
};

// Room for the labels of a list of `entries` without growing in steps; a
// guess, as counting them would cost a walk of its own.
inline std::size_t expectedLabels(std::size_t entries) { return entries / 8; }

}  // namespace vexil::optimize
