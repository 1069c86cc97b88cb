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

// An unfilled spare entry: room for a reload in front of an instruction.
bool isSpareMarker(const Assembler& instruction) {
  return (instruction.command == Assembler::EMPTY || instruction.command == Assembler::COMMENT) &&
         instruction.regA == AsmRegister::magicSkipRegister();
}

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

class Splitter {
 public:
  explicit Splitter(std::vector<AsmList::Asm>& entries) : entries_(entries) {
    buildWithSpares();
    indexRegisters();
  }

  std::uint64_t run() {
    std::uint64_t constants = 0;
    for (std::size_t d = 0; d < list_.size(); ++d) {
      if (role_[d] == Role::RELOAD) {
        // A reload is a constant load of its own with one read right after it.
        ++constants;
        continue;
      }
      if (role_[d] != Role::ORIGINAL) continue;
      const Assembler& definition = list_[d].assembler;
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

  void buildWithSpares() {
    list_.reserve(entries_.size() * 3);
    for (AsmList::Asm& entry : entries_) {
      if (!isNonInstruction(entry.assembler.command)) {
        const bool message =
            entry.assembler.command == Assembler::MSG || entry.assembler.command == Assembler::ERR;
        for (int spare = 0; spare < 2; ++spare) {
          Assembler marker(Assembler::EMPTY);
          marker.regA = AsmRegister::magicSkipRegister();
          list_.emplace_back(AsmList::Asm::createUniqueID(), marker, entry.line, nullptr, message);
          role_.push_back(Role::SPARE);
        }
      }
      list_.push_back(std::move(entry));  // the list is replaced at the end
      role_.push_back(Role::ORIGINAL);
    }
    extraBefore_.resize(list_.size());
  }

  void indexRegisters() {
    counter_.emplace(list_.size());
    nextStop_.assign(list_.size() + 1, list_.size());
    for (std::size_t p = list_.size(); p-- > 0;) {
      const Assembler& instruction = list_[p].assembler;
      if (!isNonInstruction(instruction.command)) counter_->add(p, 1);
      const bool settledEmpty = role_[p] != Role::SPARE && (instruction.command == Assembler::EMPTY ||
                                                            instruction.command == Assembler::COMMENT);
      nextStop_[p] = settledEmpty ? nextStop_[p + 1] : p;
    }
    for (std::size_t p = 0; p < list_.size(); ++p) {
      const Assembler& instruction = list_[p].assembler;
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
    while (p < list_.size() && (list_[p].assembler.command == Assembler::EMPTY ||
                                list_[p].assembler.command == Assembler::COMMENT)) {
      p = nextStop_[p + 1];
    }
    if (p >= list_.size()) return std::nullopt;
    const Assembler& next = list_[p].assembler;
    const AsmRegister expectedSource =
        list_[d].assembler.command == Assembler::ADDI ? reg : kZero;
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
      if (isWritten(list_[p].assembler, reg)) return false;
    }
    return true;
  }

  void split(const AsmRegister& reg, std::size_t d, const std::optional<std::size_t>& partner) {
    if (d + 1 >= list_.size()) return;
    bool keptNearUse = false;
    bool moved = false;
    const auto positions = readers_.positions(static_cast<int>(reg));
    for (auto it = std::upper_bound(positions.begin(), positions.end(), static_cast<int>(d));
         it != positions.end(); ++it) {
      const auto x = static_cast<std::size_t>(*it);
      const Assembler& reader = list_[x].assembler;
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
    AsmList::Asm copy = list_[source];
    copy.id = AsmList::Asm::createUniqueID();
    copy.line = list_[reader].line;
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
      completion->assembler.regA = list_[d].assembler.command == Assembler::ADDI ? fresh : kZero;
    }
    // Each instruction has two spare entries in front of it: room for one
    // reload. A second constant split at the same instruction goes in front
    // of them.
    const std::size_t spare = x - 2;
    const bool room = role_[spare] == Role::SPARE && isSpareMarker(list_[spare].assembler);
    if (room) {
      place(spare, std::move(load), Role::RELOAD);
      if (completion) place(spare + 1, std::move(*completion), Role::RELOAD_PARTNER);
    } else {
      countInstruction(load, spare);
      extraBefore_[spare].push_back(std::move(load));
      if (completion) {
        countInstruction(*completion, spare);
        extraBefore_[spare].push_back(std::move(*completion));
      }
    }
    Assembler& reader = list_[x].assembler;
    if (reader.regA == reg) reader.regA = fresh;
    if (reader.regC == reg) reader.regC = fresh;
  }

  void countInstruction(const AsmList::Asm& entry, std::size_t at) {
    if (!isNonInstruction(entry.assembler.command)) counter_->add(at, 1);
  }

  void place(std::size_t at, AsmList::Asm entry, Role role) {
    countInstruction(entry, at);
    list_[at] = std::move(entry);
    role_[at] = role;
  }

  void remove(std::size_t at) {
    Assembler& instruction = list_[at].assembler;
    if (!isNonInstruction(instruction.command)) counter_->add(at, -1);
    instruction.command = Assembler::EMPTY;
  }

  void finish() {
    std::vector<AsmList::Asm> result;
    result.reserve(list_.size());
    for (std::size_t p = 0; p < list_.size(); ++p) {
      for (AsmList::Asm& extra : extraBefore_[p]) result.push_back(std::move(extra));
      if (role_[p] == Role::SPARE && isSpareMarker(list_[p].assembler)) continue;
      result.push_back(std::move(list_[p]));
    }
    entries_.swap(result);
  }

  std::vector<AsmList::Asm>& entries_;
  std::vector<AsmList::Asm> list_;
  std::vector<Role> role_;
  std::vector<std::vector<AsmList::Asm>> extraBefore_;
  std::optional<InstructionCounter> counter_;
  std::vector<std::size_t> nextStop_;  // first position at or after that may hold an entry
  RegisterPositions writers_;
  RegisterPositions readers_;
};

}  // namespace

std::uint64_t splitConstRegisters(std::vector<AsmList::Asm>& entries) {
  return Splitter(entries).run();
}

}  // namespace vexil::optimize
