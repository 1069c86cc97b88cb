#pragma once
// Where control goes in an instruction list: the branches with their target
// labels, and from that what a pass must not judge by list order alone. A
// backward branch takes control to entries above the one a pass looks at, so
// a value written below its last read in the list can still be read in the
// loop's next pass, and a label that only branches below it name can still
// be reached. Used by the optimiser passes only.

#include <cstdint>
#include <vector>

#include "codegen/AsmList.hpp"
#include "foundation/AsmRegister.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil::optimize {

class BranchIndex {
 public:
  // Indexes the labels and branches of `entries`, which must stay as they are
  // while the object is used, except for changes to what the entries read and
  // write (the questions below look at the entries as they are then).
  explicit BranchIndex(const AsmList::Entries& entries);

  // The lowest position control can reach from `position` (itself when no
  // backward branch at or after it leads above it). Every branch at or after
  // the position counts as reachable, so this is a bound, not an answer.
  int lowestReach(int position) const { return lowestReach_[static_cast<std::size_t>(position)]; }

  // Whether a path that starts at `position` (the entry itself included)
  // reads `reg` before it writes it. An update of the register by itself
  // ("addi Rx, Rx, 1") passes the value on rather than using it: a value
  // that only such updates read, around a loop or not, is not used
  // (`valueMeets`).
  //
  // `lastRead` is the last position where the search could find a use of
  // `reg` (the callers know it from their own index). An entry whose lowest
  // reach lies after it leads to no use, so the search leaves it out.
  // Without that bound a value written in a loop was followed out of the
  // loop to the end of the list, once per value, and a program of many loops
  // cost the square of its length; with it a search covers at most the
  // outermost loop around the position, and the list up to `lastRead`.
  bool liveAt(int position, const AsmRegister& reg, int lastRead);
  // Whether a path from the entries control goes to after `position` reads
  // `reg` before it writes it, as above: the value the entry leaves in the
  // register is used.
  bool liveAfter(int position, const AsmRegister& reg, int lastRead);

  // By position: whether control can reach the entry from the start of the
  // list. A `jmp` and a `brz` of R0 never go on to the next entry.
  OwnedVector<char> reachableFromStart() const;

 private:
  // Calls `visit` with the position of every label entry that the branch at
  // `position` names (none for any other entry).
  template <typename Visit>
  void forEachTarget(std::size_t position, Visit&& visit) const {
    const int id = targetOf_[position];
    if (id < 0) return;
    for (int label = firstLabel_[static_cast<std::size_t>(id)]; label >= 0;
         label = nextLabel_[static_cast<std::size_t>(label)]) {
      visit(label);
    }
  }
  // Queues `position` for the current search, unless it was seen or leads
  // to no use.
  void push(int position);
  // Pushes the entries control goes to after `position`.
  void pushSuccessors(int position);
  bool search(const AsmRegister& reg);
  void startSearch(int lastRead);

  const AsmList::Entries& entries_;
  OwnedVector<int> firstLabel_;   // by label id: the first label entry with the text, -1 for none
  OwnedVector<int> nextLabel_;    // by position of a label entry: the next one with its text, or -1
  OwnedVector<int> targetOf_;     // by position of a branch: the id of its target text, or -1
  OwnedVector<int> lowestReach_;  // by position
  // The search of liveAt and liveAfter: entries seen in the current search
  // carry its stamp, so no search clears the table.
  OwnedVector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
  OwnedVector<int> pending_;
  int lastRead_ = 0;  // of the current search
};

}  // namespace vexil::optimize
