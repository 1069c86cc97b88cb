#include "codegen/UnreadWriteRemoval.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "codegen/BranchIndex.hpp"
#include "codegen/InstructionUse.hpp"
#include "codegen/RegisterPositions.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil::optimize {

namespace {

// What follows a write of a register: nothing, only reads, only rewrites,
// or a use that forces the write to stay.
enum class NextUse { NONE, READ, REWRITE, KEEP };

class NextUseScan {
 public:
  // Feeds the next entry; KEEP as soon as the write must stay.
  NextUse step(const Assembler& instruction, const AsmRegister& reg) {
    if (instruction.regA == reg) {
      read_ = true;
      if (isBranch(instruction.command)) return NextUse::KEEP;
    }
    if (instruction.regB == reg) rewrite_ = true;
    if (instruction.regC == reg) return NextUse::KEEP;
    if (read_ && rewrite_) return NextUse::KEEP;
    return NextUse::NONE;
  }
  NextUse result() const {
    if (read_) return NextUse::READ;
    return rewrite_ ? NextUse::REWRITE : NextUse::NONE;
  }

 private:
  bool read_ = false;
  bool rewrite_ = false;
};

class UnreadWriteRemoval {
 public:
  // Indexes the list as the pass starts, in one walk that gathers its uses
  // first. The pass changes only the entry it examines and the one after it,
  // so everything after the examined entry still matches the index whenever
  // it is read.
  explicit UnreadWriteRemoval(AsmList::Entries& entries) : entries_(entries) {
    indexUses();
    examined_.assign(uses_.registers().size(), 0);
  }

  // Examines the instruction at `p` when it is the first writer of its register.
  void examine(std::size_t p) {
    Assembler& instruction = entries_[p].assembler;
    if (!hasWriteSlot(instruction.command)) return;
    const AsmRegister written =
        instruction.regB.isValid() && instruction.regB != kZero ? instruction.regB : instruction.regC;
    const bool firstWrite = written.isValid() ? markExamined(static_cast<int>(written))
                                              : !std::exchange(examinedAbsent_, true);
    if (!firstWrite) return;
    switch (nextUse(p, written)) {
      case NextUse::KEEP:
        return;
      case NextUse::READ:
        simplifyAssign(p);
        return;
      case NextUse::NONE:
      case NextUse::REWRITE:
        // Nothing below reads the value; a loop may still take it back up.
        if (readAroundLoop(p, written)) return;
        instruction.regB = AsmRegister();
        instruction.command = Assembler::EMPTY;
        return;
    }
  }

 private:
  void indexUses() {
    OwnedVector<std::pair<int, int>> namedInReadSlot;  // register, position
    namedInReadSlot.reserve(entries_.size());
    uses_ = RegisterPositions(entries_.size());
    for (std::size_t p = 0; p < entries_.size(); ++p) {
      const Assembler& instruction = entries_[p].assembler;
      const int position = static_cast<int>(p);
      for (int reg : DistinctRegisters(instruction)) {
        if (instruction.command != Assembler::EMPTY) uses_.add(reg, position);
        const AsmRegister named(reg);
        if (instruction.regA == named || instruction.regC == named) {
          namedInReadSlot.emplace_back(reg, position);
        }
      }
    }
    uses_.finish();
    // Only the last such position counts; positions come in ascending order.
    lastInReadSlot_.assign(uses_.registers().size(), -1);
    for (const auto& [reg, position] : namedInReadSlot) {
      const int slot = uses_.slot(reg);
      if (slot >= 0) lastInReadSlot_[static_cast<std::size_t>(slot)] = position;
    }
  }

  // True the first time: the written register is named by an instruction,
  // so it has a slot.
  bool markExamined(int reg) {
    const int slot = uses_.slot(reg);
    return slot < 0 || std::exchange(examined_[static_cast<std::size_t>(slot)], 1) == 0;
  }

  // How the entries after `from`, deleted ones skipped, use `reg`.
  NextUse nextUse(std::size_t from, const AsmRegister& reg) const {
    NextUseScan scan;
    if (reg.isValid()) {
      const auto positions = uses_.positions(static_cast<int>(reg));
      for (auto it = std::upper_bound(positions.begin(), positions.end(), static_cast<int>(from));
           it != positions.end(); ++it) {
        if (scan.step(entries_[static_cast<std::size_t>(*it)].assembler, reg) == NextUse::KEEP) {
          return NextUse::KEEP;
        }
      }
      return scan.result();
    }
    // An absent register matches most entries, so this walk ends within a few.
    for (std::size_t p = from + 1; p < entries_.size(); ++p) {
      if (entries_[p].assembler.command == Assembler::EMPTY) continue;
      if (scan.step(entries_[p].assembler, reg) == NextUse::KEEP) return NextUse::KEEP;
    }
    return scan.result();
  }

  // Whether an entry after `position` names `reg` in slot A or C.
  // The register is the one an instruction writes, so it has a slot; the
  // walk covers the absent register.
  bool readAfter(std::size_t position, const AsmRegister& reg) const {
    if (reg.isValid() && uses_.slot(static_cast<int>(reg)) >= 0) {
      return lastReadOf(reg) > static_cast<int>(position);
    }
    for (std::size_t p = position + 1; p < entries_.size(); ++p) {
      if (entries_[p].assembler.regA == reg || entries_[p].assembler.regC == reg) return true;
    }
    return false;
  }

  // An instruction writing Rx followed by the copy "addi Ry, Rx, 0" writes Ry
  // itself when Rx is named nowhere after the copy.
  void simplifyAssign(std::size_t position) {
    if (position + 1 >= entries_.size()) return;
    Assembler& writer = entries_[position].assembler;
    Assembler& copy = entries_[position + 1].assembler;
    if (copy.command != Assembler::ADDI || copy.immediates.empty()) return;
    if (!isSignedZero(copy.immediates.front())) return;
    if (copy.regA != writer.regB || readAfter(position + 1, writer.regB)) return;
    if (readAroundLoop(position + 1, writer.regB)) return;
    writer.regB = copy.regB;
    copy.command = Assembler::EMPTY;
  }

  // Whether the value `reg` holds after the entry at `position` is read
  // through a backward branch, by an entry at or above the position. The
  // caller has found no read below it. Most registers are never read above
  // their first write: the control flow is only looked at for those that are.
  bool readAroundLoop(std::size_t position, const AsmRegister& reg) {
    if (!reg.isValid()) return false;
    const int lastRead = lastReachableReadAtOrAbove(position, reg);
    if (lastRead < 0) return false;
    if (!branches_) branches_.emplace(entries_);
    const int at = static_cast<int>(position);
    return branches_->lowestReach(at) < at && branches_->liveAfter(at, reg, lastRead);
  }

  // The last entry naming `reg` in slot A or C, deleted or not; -1 for none.
  int lastReadOf(const AsmRegister& reg) const {
    const int slot = uses_.slot(static_cast<int>(reg));
    return slot < 0 ? -1 : lastInReadSlot_[static_cast<std::size_t>(slot)];
  }

  // The last entry at or above `position` that uses the value in `reg` and
  // that a value can reach from elsewhere, or -1. The index may still list
  // entries this pass deleted since, and those are skipped.
  int lastReachableReadAtOrAbove(std::size_t position, const AsmRegister& reg) const {
    int last = -1;
    for (int p : uses_.positions(static_cast<int>(reg))) {
      if (p > static_cast<int>(position)) break;
      const Assembler& instruction = entries_[static_cast<std::size_t>(p)].assembler;
      if (instruction.command == Assembler::EMPTY) continue;
      if (valueMeets(instruction, reg) != ValueMeets::USE) continue;
      if (!endsRightAbove(static_cast<std::size_t>(p), reg)) last = p;
    }
    return last;
  }

  // Whether the value in `reg` ends right above the instruction at `read`,
  // deleted entries and comments passed over. Control enters an instruction
  // only from the entry above it (branches go to labels), so no other value
  // of the register reaches such a read. The copy "addi Ry, Rx, 0" right
  // after the write of Rx is the common case: without this, every copy
  // folded in a loop searched the loop.
  bool endsRightAbove(std::size_t read, const AsmRegister& reg) const {
    for (std::size_t p = read; p-- > 0;) {
      const Assembler& above = entries_[p].assembler;
      if (above.command == Assembler::EMPTY || above.command == Assembler::COMMENT) continue;
      return above.command != Assembler::LABEL && valueMeets(above, reg) == ValueMeets::END;
    }
    return true;  // nothing above: control only starts there
  }

  AsmList::Entries& entries_;
  std::optional<BranchIndex> branches_;  // made when a loop may read a value
  RegisterPositions uses_;       // entries not deleted that name the register
  OwnedVector<int> lastInReadSlot_;  // by slot: the last entry naming it in slot A or C, or -1
  OwnedVector<char> examined_;  // by slot in uses_
  bool examinedAbsent_ = false;
};

}  // namespace

int removeUnreadWrites(AsmList::Entries& entries, bool removeWrites,
                       CancelCallback* cancel) {
  std::optional<UnreadWriteRemoval> removal;
  if (removeWrites) removal.emplace(entries);
  int highest = 0;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    if (cancel != nullptr && cancel->isCancelled()) break;
    const Assembler& instruction = entries[p].assembler;
    if (isNonInstruction(instruction.command)) continue;
    const AsmRegister top = instruction.highestRegisterNumber();
    if (top.isValid()) highest = std::max(highest, static_cast<int>(top));
    if (removal) removal->examine(p);
  }
  return highest < 1 ? 0 : highest;
}

}  // namespace vexil::optimize
