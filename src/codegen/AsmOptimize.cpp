#include "codegen/AsmOptimize.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "codegen/ConstRegisterSplitter.hpp"
#include "codegen/InstructionUse.hpp"
#include "codegen/RegisterAllocator.hpp"
#include "codegen/RegisterPositions.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil {

using optimize::isBranch;
using optimize::isNonInstruction;

namespace {

const AsmRegister kZero(0);

bool isCancelled(const std::shared_ptr<CancelCallback>& cancel) {
  return cancel && cancel->isCancelled();
}

void removeEntry(AsmList::Asm& entry) { entry.assembler.command = Assembler::EMPTY; }

// What follows a write of a register: nothing, only reads, only rewrites,
// or a use that forces the write to stay.
enum class NextUse { NONE = 0, READ = 1, REWRITE = 2, KEEP = 3 };

class NextUseScan {
 public:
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

// Label renames applied in order (M becomes L), composed so that each branch
// target is looked up once: a union-find over the distinct target texts.
class TargetRenames {
 public:
  explicit TargetRenames(const std::vector<AsmList::Asm>& entries) {
    for (const AsmList::Asm& entry : entries) {
      if (!isBranch(entry.assembler.command)) continue;
      const std::string& target = entry.assembler.label;
      if (initial_.count(target) != 0) continue;
      const int node = static_cast<int>(parent_.size());
      parent_.push_back(node);
      valueOf_.push_back(target);
      initial_.emplace(target, node);
      current_.emplace(target, node);
    }
  }

  void rename(const std::string& from, const std::string& to) {
    if (from == to) return;
    const auto source = current_.find(from);
    if (source == current_.end()) return;
    const int node = source->second;
    current_.erase(source);
    const auto existing = current_.find(to);
    if (existing != current_.end()) {
      parent_[node] = existing->second;
    } else {
      current_.emplace(to, node);
      valueOf_[node] = to;
    }
  }

  const std::string& finalTarget(const std::string& target) {
    int node = initial_.at(target);
    int root = node;
    while (parent_[root] != root) root = parent_[root];
    while (parent_[node] != root) node = std::exchange(parent_[node], root);
    return valueOf_[root];
  }

 private:
  std::vector<int> parent_;
  std::vector<std::string> valueOf_;
  std::unordered_map<std::string, int> initial_;
  std::unordered_map<std::string, int> current_;  // current text -> root
};

}  // namespace

AsmOptimize::AsmOptimize(int registerCount, OptMode mode, MessageCallback errorCallback,
                         MessageCallback infoCallback)
    : registerCount_(registerCount),
      mode_(mode),
      errorCallback_(std::move(errorCallback)),
      infoCallback_(std::move(infoCallback)) {}

AsmList AsmOptimize::optimizePreWaveform(const AsmList& list) {
  entries_ = list.entries;
  if (selected(OPT_DEAD_CODE)) deadCodeElimination();
  AsmList result;
  result.entries = entries_;
  return result;
}

AsmList AsmOptimize::optimizePostWaveform(const AsmList& list) {
  entries_ = list.entries;
  if (selected(OPT_ONE_STEP_JUMPS)) oneStepJumpElimination();
  if (selected(OPT_LABELS)) {
    removeUnusedLabels();
    mergeLabels();
  }
  if (selected(OPT_REGISTER_ZEROING)) mergeRegisterZeroing();
  if (selected(OPT_REGISTER_ALLOCATION)) runRegisterStep();
  reportUserMessages();
  AsmList result;
  result.entries = entries_;
  return result;
}

void AsmOptimize::runRegisterStep() {
  const auto count = static_cast<std::uint64_t>(removeUnusedRegs());
  const std::vector<AsmList::Asm> saved = entries_;
  try {
    registerAllocation(count);
  } catch (const OptimizeException&) {
    entries_ = saved;
    registerAllocation(splitConstRegisters(count));
  }
}

void AsmOptimize::deadCodeElimination() {
  // Targets of the branches above the current entry that are still there:
  // a label ends an unreachable stretch only when one of them names it.
  std::unordered_set<std::string> calledAbove;
  bool unreachable = false;
  for (AsmList::Asm& entry : entries_) {
    const Assembler& instruction = entry.assembler;
    if (!unreachable) {
      if (isBranch(instruction.command)) calledAbove.insert(instruction.label);
      unreachable = instruction.command == Assembler::JMP ||
                    (instruction.command == Assembler::BRZ && instruction.regA == kZero);
      continue;
    }
    if (instruction.command == Assembler::LABEL) {
      unreachable = calledAbove.count(instruction.label) == 0;
      continue;
    }
    removeEntry(entry);
    if (entry.node) Node::remove(entry.node);
  }
}

void AsmOptimize::oneStepJumpElimination() {
  // Each look stops at the next entry that is neither deleted, a comment nor
  // a label, and later branches are such entries: the looks never overlap.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    AsmList::Asm& branch = entries_[i];
    if (!isBranch(branch.assembler.command) || branch.disableOpt) continue;
    for (std::size_t j = i + 1; j < entries_.size(); ++j) {
      const Assembler& next = entries_[j].assembler;
      if (next.command == Assembler::EMPTY || next.command == Assembler::COMMENT) continue;
      if (next.command != Assembler::LABEL) break;
      if (next.label == branch.assembler.label) {
        removeEntry(branch);
        break;
      }
    }
  }
}

void AsmOptimize::removeUnusedLabels() {
  std::unordered_set<std::string> targets;
  for (const AsmList::Asm& entry : entries_) {
    if (isBranch(entry.assembler.command)) targets.insert(entry.assembler.label);
  }
  for (AsmList::Asm& entry : entries_) {
    if (entry.assembler.command != Assembler::LABEL) continue;
    if (targets.count(entry.assembler.label) != 0) continue;
    removeEntry(entry);
    entry.assembler.label.clear();
  }
}

void AsmOptimize::mergeLabels() {
  TargetRenames renames(entries_);
  for (std::size_t first = 0; first < entries_.size(); ++first) {
    if (entries_[first].assembler.command != Assembler::LABEL) continue;
    std::size_t next = first + 1;
    for (; next < entries_.size() && entries_[next].assembler.command == Assembler::LABEL; ++next) {
      Assembler& merged = entries_[next].assembler;
      renames.rename(merged.label, entries_[first].assembler.label);
      merged.command = Assembler::EMPTY;
      merged.label.clear();
    }
    first = next - 1;
  }
  for (AsmList::Asm& entry : entries_) {
    if (!isBranch(entry.assembler.command)) continue;
    entry.assembler.label = renames.finalTarget(entry.assembler.label);
  }
}

void AsmOptimize::mergeRegisterZeroing() {
  const Immediate zero(std::int32_t{0});
  for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
    AsmList::Asm& zeroing = entries_[i];
    Assembler& add = entries_[i + 1].assembler;
    const Assembler& p = zeroing.assembler;
    if (zeroing.disableOpt || p.command != Assembler::ADDI || p.regA != kZero) continue;
    if (p.immediates.size() != 1 || p.immediates.front() != zero) continue;
    if (add.command != Assembler::ADDIU) continue;
    if (add.regA != p.regB || add.regB != p.regB) continue;
    removeEntry(zeroing);
    add.regA = kZero;
  }
}

int AsmOptimize::removeUnusedRegs() {
  using optimize::RegisterPositions;
  // Snapshots of the list as the pass starts. The pass changes only the entry
  // it examines and the one after it, so everything after the examined entry
  // still matches the snapshots whenever they are read.
  RegisterPositions uses;       // entries not deleted naming the register
  RegisterPositions readSlots;  // any entry naming it in slot A or C
  if (selected(OPT_REGISTER_ZEROING)) {
    for (std::size_t p = 0; p < entries_.size(); ++p) {
      const Assembler& instruction = entries_[p].assembler;
      const int position = static_cast<int>(p);
      std::vector<int> named;
      for (const AsmRegister* reg : instruction.registersInTextOrder()) {
        if (reg->isValid()) named.push_back(static_cast<int>(*reg));
      }
      std::sort(named.begin(), named.end());
      named.erase(std::unique(named.begin(), named.end()), named.end());
      if (instruction.command != Assembler::EMPTY) {
        for (int reg : named) uses.add(reg, position);
      }
      for (int reg : named) {
        if (instruction.regA == AsmRegister(reg) || instruction.regC == AsmRegister(reg)) {
          readSlots.add(reg, position);
        }
      }
    }
  }
  uses.finish();
  readSlots.finish();

  auto nextUse = [&](std::size_t from, const AsmRegister& reg) {
    NextUseScan scan;
    auto step = [&](std::size_t p) { return scan.step(entries_[p].assembler, reg); };
    if (reg.isValid()) {
      const auto positions = uses.positions(static_cast<int>(reg));
      for (auto it = std::upper_bound(positions.begin(), positions.end(), static_cast<int>(from));
           it != positions.end(); ++it) {
        if (step(static_cast<std::size_t>(*it)) == NextUse::KEEP) return NextUse::KEEP;
      }
      return scan.result();
    }
    // An absent register matches most entries, so this ends within a few.
    for (std::size_t p = from + 1; p < entries_.size(); ++p) {
      if (entries_[p].assembler.command == Assembler::EMPTY) continue;
      if (step(p) == NextUse::KEEP) return NextUse::KEEP;
    }
    return scan.result();
  };

  auto readAfter = [&](std::size_t position, const AsmRegister& reg) {
    if (reg.isValid()) {
      const auto positions = readSlots.positions(static_cast<int>(reg));
      return !positions.empty() && positions.back() > static_cast<int>(position);
    }
    for (std::size_t p = position + 1; p < entries_.size(); ++p) {
      if (entries_[p].assembler.regA == reg || entries_[p].assembler.regC == reg) return true;
    }
    return false;
  };

  // An instruction writing Rx followed by the copy "addi Ry, Rx, 0" writes Ry
  // itself when Rx is read nowhere after the copy.
  auto simplifyAssign = [&](std::size_t position) {
    if (position + 1 >= entries_.size()) return false;
    Assembler& writer = entries_[position].assembler;
    Assembler& copy = entries_[position + 1].assembler;
    if (copy.command != Assembler::ADDI || copy.immediates.empty()) return false;
    if (copy.immediates.front() != Immediate(std::int32_t{0})) return false;
    if (copy.regA != writer.regB || readAfter(position + 1, writer.regB)) return false;
    writer.regB = copy.regB;
    copy.command = Assembler::EMPTY;
    return true;
  };

  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  std::unordered_set<int> examined;
  bool examinedAbsent = false;
  int highest = 0;
  for (std::size_t p = 0; p < entries_.size(); ++p) {
    if (isCancelled(cancel)) break;
    Assembler& instruction = entries_[p].assembler;
    if (isNonInstruction(instruction.command)) continue;
    const AsmRegister top = instruction.highestRegisterNumber();
    if (top.isValid()) highest = std::max(highest, static_cast<int>(top));
    if (!selected(OPT_REGISTER_ZEROING) || !optimize::hasWriteSlot(instruction.command)) continue;

    const AsmRegister written =
        instruction.regB.isValid() && instruction.regB != kZero ? instruction.regB : instruction.regC;
    const bool firstWrite = written.isValid()
                                ? examined.insert(static_cast<int>(written)).second
                                : !std::exchange(examinedAbsent, true);
    if (!firstWrite) continue;

    switch (nextUse(p, written)) {
      case NextUse::KEEP:
        break;
      case NextUse::READ:
        simplifyAssign(p);
        break;
      case NextUse::NONE:
      case NextUse::REWRITE:
        instruction.regB = AsmRegister();
        instruction.command = Assembler::EMPTY;
        break;
    }
  }
  return highest < 1 ? 0 : highest;
}

void AsmOptimize::registerAllocation(std::uint64_t count) {
  optimize::allocateRegisters(entries_, count, registerCount_, cancelCallback.lock().get());
}

std::uint64_t AsmOptimize::splitConstRegisters(std::uint64_t count) {
  return count + optimize::splitConstRegisters(entries_);
}

void AsmOptimize::reportUserMessages() {
  for (AsmList::Asm& entry : entries_) {
    const Assembler::Command command = entry.assembler.command;
    if (command != Assembler::ERR && command != Assembler::MSG) continue;
    const auto& immediates = entry.assembler.immediates;
    const std::string text = immediates.empty() ? std::string() : toString(immediates.front());
    (command == Assembler::ERR ? errorCallback_ : infoCallback_)(text, entry.line);
    if (mode_ != 0) removeEntry(entry);
  }
}

void AsmOptimize::prepareResources(const AsmList& list) {
  std::int32_t& counter = detail::threadRegisterCounter();
  counter = std::max(counter, list.maxRegister() + 1);
}

}  // namespace vexil
