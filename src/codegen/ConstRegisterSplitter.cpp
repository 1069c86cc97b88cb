#include "codegen/ConstRegisterSplitter.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "codegen/InstructionUse.hpp"
#include "codegen/RegisterPositions.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil::optimize {

namespace {

// A read that is fewer instructions after the load than this keeps the
// loaded register; the read itself counts, so the 10th instruction after the
// load gets a reload.
constexpr int kNearUseDistance = 10;

bool protectedCommand(Assembler::Command command) {
  return command == Assembler::MSG || command == Assembler::COMMENT || command == Assembler::ERR;
}

// Counts the instruction entries of a range of positions while entries
// become or stop being instructions.
class InstructionCounter {
 public:
  explicit InstructionCounter(std::size_t size) : tree_(size + 1, 0) {}
  void add(std::size_t position, int delta) {
    for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  // Instruction entries at positions below `end`.
  int below(std::size_t end) const {
    int sum = 0;
    for (std::size_t i = end; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return sum;
  }

 private:
  std::vector<int> tree_;
};

// Works on a view of the list in which every instruction has two spare
// entries in front of it: room for one reload. The spares exist only as
// positions; the entries stay where they are until the list is rebuilt once
// at the end, and only when something moved.
class Splitter {
 public:
  explicit Splitter(AsmList::Entries& entries) : entries_(entries) {
    layOutSpares();
    indexRegisters();
  }

  std::uint64_t run() {
    std::uint64_t constants = 0;
    for (std::size_t d = 0; d < size(); ++d) {
      if (role_[d] == Role::RELOAD) {
        // A reload is a constant load of its own with one read right after it.
        ++constants;
        continue;
      }
      if (role_[d] != Role::ORIGINAL) continue;
      const Assembler& definition = at(d);
      const Assembler::Command command = definition.command;
      if (command != Assembler::ADDI && command != Assembler::EMPTY &&
          command != Assembler::COMMENT) {
        continue;
      }
      if (definition.regA != kZero) continue;
      const AsmRegister reg = definition.regB;
      // Splitting R0 would turn its reads into reads of a loaded value.
      if (!reg.isValid() || reg == kZero) continue;
      const std::optional<std::size_t> partner = findPartner(d, reg);
      if (command != Assembler::ADDI && !partner) continue;
      if (!onlyWrittenBy(reg, d, partner)) continue;
      split(reg, d, partner);
      ++constants;
    }
    finish();
    return constants;
  }

 private:
  enum class Role : unsigned char { ORIGINAL, SPARE, RELOAD, RELOAD_PARTNER };

  static constexpr int kNone = -1;

  std::size_t size() const { return role_.size(); }

  void layOutSpares() {
    std::size_t spares = 0;
    for (const AsmList::Asm& entry : entries_) {
      if (!isNonInstruction(entry.assembler.command)) spares += 2;
    }
    role_.reserve(entries_.size() + spares);
    origin_.reserve(entries_.size() + spares);
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      if (!isNonInstruction(entries_[e].assembler.command)) {
        for (int spare = 0; spare < 2; ++spare) {
          role_.push_back(Role::SPARE);
          origin_.push_back(kNone);
        }
      }
      role_.push_back(Role::ORIGINAL);
      origin_.push_back(static_cast<int>(e));
    }
    fill_.assign(size(), kNone);
    // Every spare used to be an entry of its own with an id: the reloads
    // draw the same ids as they did then.
    AsmList::Asm::setUniqueID(AsmList::Asm::peekUniqueID() + static_cast<int>(spares));
  }

  // The instruction at a position: an entry of the list, a reload placed in
  // a spare, or an unfilled spare.
  const Assembler& at(std::size_t position) const {
    if (origin_[position] != kNone) return entries_[static_cast<std::size_t>(origin_[position])].assembler;
    if (fill_[position] != kNone) return reloads_[static_cast<std::size_t>(fill_[position])].assembler;
    return spareMarker();
  }
  // Not for an unfilled spare.
  AsmList::Asm& entryAt(std::size_t position) {
    if (origin_[position] != kNone) return entries_[static_cast<std::size_t>(origin_[position])];
    return reloads_[static_cast<std::size_t>(fill_[position])];
  }
  static const Assembler& spareMarker() {
    static const Assembler marker = [] {
      Assembler spare(Assembler::EMPTY);
      spare.regA = AsmRegister::magicSkipRegister();
      return spare;
    }();
    return marker;
  }
  bool unfilledSpare(std::size_t position) const {
    return role_[position] == Role::SPARE && fill_[position] == kNone;
  }

  void indexRegisters() {
    counter_.emplace(size());
    nextStop_.assign(size() + 1, size());
    for (std::size_t p = size(); p-- > 0;) {
      const Assembler& instruction = at(p);
      if (!isNonInstruction(instruction.command)) counter_->add(p, 1);
      const bool settledEmpty = role_[p] != Role::SPARE && (instruction.command == Assembler::EMPTY ||
                                                            instruction.command == Assembler::COMMENT);
      nextStop_[p] = settledEmpty ? nextStop_[p + 1] : p;
    }
    for (std::size_t p = 0; p < size(); ++p) {
      if (role_[p] != Role::ORIGINAL) continue;  // spares read and write nothing
      const Assembler& instruction = at(p);
      for (const AsmRegister* reg : {&instruction.regB, &instruction.regA, &instruction.regC}) {
        if (!reg->isValid()) continue;
        if (reg != &instruction.regB && *reg == instruction.regB) continue;
        if (reg == &instruction.regC && *reg == instruction.regA) continue;
        const int number = static_cast<int>(*reg);
        if (isWritten(instruction, *reg)) {
          writers_.add(number, static_cast<int>(p));
        } else if (isRead(instruction, *reg)) {
          readers_.add(number, static_cast<int>(p));
        }
      }
    }
    writers_.finish();
    readers_.finish();
  }

  // The first entry after `d` that is neither deleted nor a comment line, when
  // it completes the constant: addiu c, c (after addi) or addiu c, R0 (after
  // a zeroing folded away).
  std::optional<std::size_t> findPartner(std::size_t d, const AsmRegister& reg) const {
    std::size_t p = nextStop_[d + 1];
    while (p < size() && (at(p).command == Assembler::EMPTY || at(p).command == Assembler::COMMENT)) {
      p = nextStop_[p + 1];
    }
    if (p >= size()) return std::nullopt;
    const Assembler& next = at(p);
    const AsmRegister expectedSource = at(d).command == Assembler::ADDI ? reg : kZero;
    if (next.command != Assembler::ADDIU || next.regB != reg || next.regA != expectedSource) {
      return std::nullopt;
    }
    return p;
  }

  // A constant has this one load: a write elsewhere, before it too, can reach
  // its reads along another path (x = 1; if (c) x = 2; ...), and a reload of
  // this load there would read the wrong value.
  bool onlyWrittenBy(const AsmRegister& reg, std::size_t d,
                     const std::optional<std::size_t>& partner) const {
    for (int position : writers_.positions(static_cast<int>(reg))) {
      const auto p = static_cast<std::size_t>(position);
      if (p == d || (partner && p == *partner)) continue;
      if (isWritten(at(p), reg)) return false;
    }
    return true;
  }

  void split(const AsmRegister& reg, std::size_t d, const std::optional<std::size_t>& partner) {
    if (d + 1 >= size()) return;
    const auto positions = readers_.positions(static_cast<int>(reg));
    // A read above the load sees it through a loop's backward branch only:
    // it keeps the register, and so the load.
    bool keptNearUse = !positions.empty() && positions.front() < static_cast<int>(d);
    bool moved = false;
    for (auto it = std::upper_bound(positions.begin(), positions.end(), static_cast<int>(d));
         it != positions.end(); ++it) {
      const auto x = static_cast<std::size_t>(*it);
      const Assembler& reader = at(x);
      if (!isRead(reader, reg) || isWritten(reader, reg)) continue;
      const int distance = counter_->below(x + 1) - counter_->below(d + 1);
      if (distance < kNearUseDistance) {
        keptNearUse = true;
        continue;
      }
      moved = true;
      reloadBefore(x, d, partner, reg);
    }
    if (keptNearUse || !moved) return;
    remove(d);
    if (partner) remove(*partner);
  }

  AsmList::Asm reloadCopy(std::size_t source, std::size_t reader, const AsmRegister& fresh) {
    AsmList::Asm copy = entryAt(source);
    copy.id = AsmList::Asm::createUniqueID();
    copy.line = entryAt(reader).line;
    copy.node.reset();
    copy.assembler.regB = fresh;
    copy.disableOpt = protectedCommand(copy.assembler.command);
    return copy;
  }

  void reloadBefore(std::size_t x, std::size_t d, const std::optional<std::size_t>& partner,
                    const AsmRegister& reg) {
    const AsmRegister fresh(detail::threadRegisterCounter()++);
    AsmList::Asm load = reloadCopy(d, x, fresh);
    std::optional<AsmList::Asm> completion;
    if (partner) {
      completion = reloadCopy(*partner, x, fresh);
      completion->assembler.regA = at(d).command == Assembler::ADDI ? fresh : kZero;
    }
    // Each instruction has two spare entries in front of it: room for one
    // reload. A second constant split at the same instruction goes in front
    // of them.
    const std::size_t spare = x - 2;
    if (unfilledSpare(spare)) {
      place(spare, std::move(load), Role::RELOAD);
      if (completion) place(spare + 1, std::move(*completion), Role::RELOAD_PARTNER);
    } else {
      countInstruction(load, spare);
      extras_.push_back({spare, std::move(load)});
      if (completion) {
        countInstruction(*completion, spare);
        extras_.push_back({spare, std::move(*completion)});
      }
    }
    Assembler& reader = entryAt(x).assembler;
    if (reader.regA == reg) reader.regA = fresh;
    if (reader.regC == reg) reader.regC = fresh;
  }

  void countInstruction(const AsmList::Asm& entry, std::size_t at) {
    if (!isNonInstruction(entry.assembler.command)) counter_->add(at, 1);
  }

  void place(std::size_t at, AsmList::Asm entry, Role role) {
    countInstruction(entry, at);
    fill_[at] = static_cast<int>(reloads_.size());
    reloads_.push_back(std::move(entry));
    role_[at] = role;
  }

  void remove(std::size_t at) {
    Assembler& instruction = entryAt(at).assembler;
    if (!isNonInstruction(instruction.command)) counter_->add(at, -1);
    instruction.command = Assembler::EMPTY;
  }

  // Rebuilds the list with the reloads in place: those that found no room
  // first, in the order they came, then the spares that were filled.
  void finish() {
    if (reloads_.empty() && extras_.empty()) return;
    std::stable_sort(extras_.begin(), extras_.end(),
                     [](const Extra& a, const Extra& b) { return a.before < b.before; });
    AsmList::Entries result;
    result.reserve(entries_.size() + reloads_.size() + extras_.size());
    auto extra = extras_.begin();
    for (std::size_t p = 0; p < size(); ++p) {
      for (; extra != extras_.end() && extra->before == p; ++extra) result.push_back(std::move(extra->entry));
      if (unfilledSpare(p)) continue;
      result.push_back(std::move(entryAt(p)));
    }
    entries_.swap(result);
  }

  // A reload that found no room, with the position it goes in front of.
  struct Extra {
    std::size_t before;
    AsmList::Asm entry;
  };

  AsmList::Entries& entries_;
  std::vector<Role> role_;       // by position
  std::vector<int> origin_;      // by position: the index in entries_, kNone for a spare
  std::vector<int> fill_;        // by position: the index in reloads_ of a filled spare
  AsmList::Entries reloads_;
  std::vector<Extra> extras_;
  std::optional<InstructionCounter> counter_;
  std::vector<std::size_t> nextStop_;  // first position at or after that may hold an entry
  RegisterPositions writers_;
  RegisterPositions readers_;
};

}  // namespace

std::uint64_t splitConstRegisters(AsmList::Entries& entries) {
  return Splitter(entries).run();
}

}  // namespace vexil::optimize
