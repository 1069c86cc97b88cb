#include "codegen/AsmOptimize.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "codegen/BranchIndex.hpp"
#include "codegen/ConstRegisterSplitter.hpp"
#include "codegen/InstructionUse.hpp"
#include "codegen/LabelIds.hpp"
#include "codegen/RegisterAllocator.hpp"
#include "codegen/UnreadWriteRemoval.hpp"
#include "foundation/OwnedBlockAllocator.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil {

using optimize::isBranch;
using optimize::kZero;

namespace {

void removeEntry(AsmList::Asm& entry) { entry.assembler.command = Assembler::EMPTY; }

// Label renames applied in order (M becomes L), composed so that each branch
// target is looked up once: a union-find over the distinct target texts, by
// their label ids.
class TargetRenames {
 public:
  // `isTarget[id]` tells the texts branches name.
  explicit TargetRenames(const OwnedVector<char>& isTarget) : current_(isTarget.size(), -1) {
    for (std::size_t id = 0; id < isTarget.size(); ++id) {
      if (isTarget[id] == 0) continue;
      const int node = static_cast<int>(parent_.size());
      parent_.push_back(node);
      valueOf_.push_back(static_cast<int>(id));
      current_[id] = node;
    }
    initial_ = current_;
  }

  void rename(int from, int to) {
    if (from == to) return;
    const int node = current_[static_cast<std::size_t>(from)];
    if (node < 0) return;
    current_[static_cast<std::size_t>(from)] = -1;
    const int existing = current_[static_cast<std::size_t>(to)];
    if (existing >= 0) {
      parent_[static_cast<std::size_t>(node)] = existing;
    } else {
      current_[static_cast<std::size_t>(to)] = node;
      valueOf_[static_cast<std::size_t>(node)] = to;
    }
  }

  // The id of the text a branch to `target` ends up naming.
  int finalTarget(int target) {
    auto node = static_cast<std::size_t>(initial_[static_cast<std::size_t>(target)]);
    std::size_t root = node;
    while (parent_[root] != static_cast<int>(root)) root = static_cast<std::size_t>(parent_[root]);
    while (parent_[node] != static_cast<int>(root)) {
      node = static_cast<std::size_t>(std::exchange(parent_[node], static_cast<int>(root)));
    }
    return valueOf_[root];
  }

 private:
  OwnedVector<int> parent_;
  OwnedVector<int> valueOf_;  // the text id of each root
  OwnedVector<int> initial_;  // text id -> its node, -1 for texts no branch names
  OwnedVector<int> current_;  // text id -> the root now holding that text, or -1
};

// Whether the branch at `at` jumps to one of the labels right after it
// (deleted entries and comment lines between them do not count).
bool jumpsToNextLabel(const AsmList::Entries& entries, std::size_t at) {
  const std::string_view target = entries[at].assembler.label;
  for (std::size_t next = at + 1; next < entries.size(); ++next) {
    const Assembler& instruction = entries[next].assembler;
    if (instruction.command == Assembler::EMPTY || instruction.command == Assembler::COMMENT) continue;
    if (instruction.command != Assembler::LABEL) return false;
    if (instruction.label == target) return true;
  }
  return false;
}

bool droppableBranch(const AsmList::Asm& entry) {
  return isBranch(entry.assembler.command) && !entry.disableOpt;
}

struct NamedLabel {
  std::size_t position;
  int id;
};

// The label entries and branches of a list, with their texts as ids, so the
// label passes share one walk and one table.
struct LabelIndex {
  explicit LabelIndex(std::size_t entries) : ids(optimize::expectedLabels(entries)) {}

  optimize::LabelIds ids;
  OwnedVector<NamedLabel> labels;  // the label entries left, ascending
  OwnedVector<NamedLabel> branches;
  OwnedVector<char> isTarget;  // by id: a branch names the text
};

// Folds "addi Rx, R0, 0" into the "addiu Rx, Rx, imm" right after it.
void foldZeroingAt(AsmList::Entries& entries, std::size_t at) {
  if (at + 1 >= entries.size()) return;
  AsmList::Asm& zeroing = entries[at];
  Assembler& add = entries[at + 1].assembler;
  const Assembler& p = zeroing.assembler;
  if (zeroing.disableOpt || p.command != Assembler::ADDI || p.regA != kZero) return;
  if (add.command != Assembler::ADDIU) return;
  if (add.regA != p.regB || add.regB != p.regB) return;
  // The immediates live apart from the entry: read them last.
  if (p.immediates.size() != 1 || !optimize::isSignedZero(p.immediates.front())) return;
  removeEntry(zeroing);
  add.regA = kZero;
}

// What the walk that indexes the labels does on its way, to save walks of
// their own.
struct AlongTheWay {
  bool dropOneStepJumps = false;
  bool foldZeroing = false;
};

// A one-step jump is deleted before the branch is recorded: each look stops
// at the next entry that is neither deleted, a comment nor a label, and
// later branches are such entries, so the looks never see a deletion. The
// zeroing fold changes only adds, which the label passes leave alone, and
// an add is never a branch, so the looks see the entries as they were.
LabelIndex indexLabels(AsmList::Entries& entries, AlongTheWay along = {}) {
  LabelIndex index(entries.size());
  for (std::size_t p = 0; p < entries.size(); ++p) {
    if (along.foldZeroing) foldZeroingAt(entries, p);
    Assembler& instruction = entries[p].assembler;
    const bool branch = isBranch(instruction.command);
    if (!branch && instruction.command != Assembler::LABEL) continue;
    if (along.dropOneStepJumps && droppableBranch(entries[p]) && jumpsToNextLabel(entries, p)) {
      removeEntry(entries[p]);
      continue;
    }
    const int id = index.ids.intern(instruction.label);
    if (index.ids.size() > index.isTarget.size()) index.isTarget.push_back(0);
    if (branch) {
      index.isTarget[static_cast<std::size_t>(id)] = 1;
      index.branches.push_back({p, id});
    } else {
      index.labels.push_back({p, id});
    }
  }
  return index;
}

void removeUnusedLabels(AsmList::Entries& entries, LabelIndex& index) {
  std::erase_if(index.labels, [&](const NamedLabel& named) {
    if (index.isTarget[static_cast<std::size_t>(named.id)] != 0) return false;
    Assembler& label = entries[named.position].assembler;
    label.command = Assembler::EMPTY;
    label.label.clear();
    return true;
  });
}

void mergeLabels(AsmList::Entries& entries, const LabelIndex& index) {
  // Each run of adjacent labels becomes its first label. The first labels
  // stay as they are, so they can give their texts to the branches below.
  const OwnedVector<NamedLabel>& labels = index.labels;
  TargetRenames renames(index.isTarget);
  OwnedVector<std::size_t> holderOf(index.ids.size(), 0);  // text id -> a first label naming it
  for (std::size_t first = 0; first < labels.size(); ++first) {
    const int kept = labels[first].id;
    holderOf[static_cast<std::size_t>(kept)] = labels[first].position;
    std::size_t next = first + 1;
    for (; next < labels.size() && labels[next].position == labels[next - 1].position + 1; ++next) {
      renames.rename(labels[next].id, kept);
      Assembler& merged = entries[labels[next].position].assembler;
      merged.command = Assembler::EMPTY;
      merged.label.clear();
    }
    first = next - 1;
  }

  for (const auto& [position, id] : index.branches) {
    const int target = renames.finalTarget(id);
    // A renamed target is always the text of a first label.
    if (target == id) continue;
    entries[position].assembler.label = entries[holderOf[static_cast<std::size_t>(target)]].assembler.label;
  }
}

// Labels stay: only the branches to them go with the dead code.
void removeUnreachable(AsmList::Asm& entry) {
  if (entry.assembler.command == Assembler::LABEL) return;
  removeEntry(entry);
  if (entry.node) Node::remove(entry.node);
}

// Positions [begin, end) of the list.
struct Stretch {
  std::size_t begin;
  std::size_t end;
};

// The code after a jump is dead up to a label that a branch above names, in
// a walk in list order. That is the whole answer unless a branch the walk
// keeps names a label it called dead, below the label (a loop entered
// further down, whose backward branch goes there): then it returns false
// and only the control flow tells.
bool deadStretchesInOrder(const AsmList::Entries& entries, std::vector<Stretch>& dead) {
  optimize::LabelSet calledAbove(optimize::expectedLabels(entries.size()));
  optimize::LabelSet deadLabels;
  bool anyDeadLabel = false;
  bool unreachable = false;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const Assembler& instruction = entries[p].assembler;
    if (!unreachable) {
      if (isBranch(instruction.command)) {
        if (anyDeadLabel && deadLabels.contains(instruction.label)) return false;
        calledAbove.insert(instruction.label);
      }
      unreachable = optimize::isUnconditionalJump(instruction);
      if (unreachable) dead.push_back({p + 1, entries.size()});
      continue;
    }
    if (instruction.command != Assembler::LABEL) continue;
    if (calledAbove.contains(instruction.label)) {
      unreachable = false;
      dead.back().end = p;
    } else {
      deadLabels.insert(instruction.label);
      anyDeadLabel = true;
    }
  }
  return true;
}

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

AsmList AsmOptimize::optimizePostWaveform(AsmList list) {
  entries_ = std::move(list.entries);
  if (selected(OPT_LABELS)) {
    // The one-step jumps and the zeroing go in the walk that indexes the labels.
    LabelIndex index = indexLabels(entries_, {.dropOneStepJumps = selected(OPT_ONE_STEP_JUMPS),
                                              .foldZeroing = selected(OPT_REGISTER_ZEROING)});
    vexil::removeUnusedLabels(entries_, index);
    vexil::mergeLabels(entries_, index);
  } else {
    if (selected(OPT_ONE_STEP_JUMPS)) oneStepJumpElimination();
    if (selected(OPT_REGISTER_ZEROING)) mergeRegisterZeroing();
  }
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
  std::vector<Stretch> dead;
  if (deadStretchesInOrder(entries_, dead)) {
    for (const Stretch& stretch : dead) {
      for (std::size_t p = stretch.begin; p < stretch.end; ++p) removeUnreachable(entries_[p]);
    }
    return;
  }
  const OwnedVector<char> reachable = optimize::BranchIndex(entries_).reachableFromStart();
  for (std::size_t p = 0; p < entries_.size(); ++p) {
    if (reachable[p] == 0) removeUnreachable(entries_[p]);
  }
}

void AsmOptimize::oneStepJumpElimination() {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (droppableBranch(entries_[i]) && jumpsToNextLabel(entries_, i)) removeEntry(entries_[i]);
  }
}

void AsmOptimize::removeUnusedLabels() {
  LabelIndex index = indexLabels(entries_);
  vexil::removeUnusedLabels(entries_, index);
}

void AsmOptimize::mergeLabels() { vexil::mergeLabels(entries_, indexLabels(entries_)); }

void AsmOptimize::mergeRegisterZeroing() {
  for (std::size_t i = 0; i < entries_.size(); ++i) foldZeroingAt(entries_, i);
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
