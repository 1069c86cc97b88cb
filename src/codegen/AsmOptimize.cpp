#include "codegen/AsmOptimize.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "codegen/ConstRegisterSplitter.hpp"
#include "codegen/InstructionUse.hpp"
#include "codegen/RegisterAllocator.hpp"
#include "codegen/UnreadWriteRemoval.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil {

using optimize::isBranch;
using optimize::kZero;

namespace {

void removeEntry(AsmList::Asm& entry) { entry.assembler.command = Assembler::EMPTY; }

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

AsmList AsmOptimize::optimizePreWaveform(AsmList list) {
  entries_ = std::move(list.entries);
  if (selected(OPT_DEAD_CODE)) deadCodeElimination();
  AsmList result;
  result.entries = std::move(entries_);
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
  result.entries = std::move(entries_);
  return result;
}

void AsmOptimize::runRegisterStep() {
  const auto count = static_cast<std::uint64_t>(removeUnusedRegs());
  try {
    registerAllocation(count);
  } catch (const OptimizeException&) {
    // A failed allocation leaves the list as it was.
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
  for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
    AsmList::Asm& zeroing = entries_[i];
    Assembler& add = entries_[i + 1].assembler;
    const Assembler& p = zeroing.assembler;
    if (zeroing.disableOpt || p.command != Assembler::ADDI || p.regA != kZero) continue;
    if (p.immediates.size() != 1 || !optimize::isSignedZero(p.immediates.front())) continue;
    if (add.command != Assembler::ADDIU) continue;
    if (add.regA != p.regB || add.regB != p.regB) continue;
    removeEntry(zeroing);
    add.regA = kZero;
  }
}

int AsmOptimize::removeUnusedRegs() {
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  return optimize::removeUnreadWrites(entries_, selected(OPT_REGISTER_ZEROING), cancel.get());
}

void AsmOptimize::registerAllocation(std::uint64_t count) {
  // The highest register can lie above `count`: the count of a retry grows
  // by one per split constant while every moved read draws a fresh register,
  // and a cancelled unread-write removal counts only the entries it reached.
  // The allocation therefore covers every register the list names.
  (void)count;
  const std::shared_ptr<CancelCallback> cancel = cancelCallback.lock();
  optimize::allocateRegisters(entries_, registerCount_, cancel.get());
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
