#pragma once
// The instructions of a finished program, in order, as references into the
// list that holds them. The driver reads them once, to write the assembler
// text and the machine words; a copy of every instruction would only add to
// the peak memory of a long program. Valid while that list is unchanged.
// Reads like a std::vector of Assembler.

#include <cstddef>
#include <vector>

#include <boost/iterator/indirect_iterator.hpp>

#include "codegen/Assembler.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

class InstructionRefs {
 public:
  using value_type = Assembler;
  using const_iterator = boost::indirect_iterator<OwnedVector<const Assembler*>::const_iterator>;
  using iterator = const_iterator;

  InstructionRefs() = default;
  // References to each instruction of `list` (a list that outlives these).
  explicit InstructionRefs(const std::vector<Assembler>& list) {
    items_.reserve(list.size());
    for (const Assembler& instruction : list) items_.push_back(&instruction);
  }

  void reserve(std::size_t count) { items_.reserve(count); }
  void push_back(const Assembler& instruction) { items_.push_back(&instruction); }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Assembler& operator[](std::size_t index) const { return *items_[index]; }
  const Assembler& front() const { return *items_.front(); }
  const Assembler& back() const { return *items_.back(); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

 private:
  OwnedVector<const Assembler*> items_;
};

}  // namespace vexil
