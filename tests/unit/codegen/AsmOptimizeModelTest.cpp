// Checks the indexed passes against a model that follows the rules step by
// step (walks per entry, per register and per label), on random programs:
// both must give the same entries, messages, register shortage and register
// counter. The model carries the same mended rules as the optimiser: every
// branch to a label inside a range widens the range, again for the labels
// the widening takes in, and a range read on entry inside a loop covers the
// loop; the allocation covers every register of the list; a second reload at
// one instruction goes in front of its spare entries; a constant has no other
// write anywhere, keeps its load when a loop reads it above the load, and R0
// is never split; dead code ends at every label a reachable branch names; a
// write or copy stays when a path through a loop reads its value.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "AsmText.hpp"
#include "codegen/AsmOptimize.hpp"
#include "foundation/ErrorMessages.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil {
namespace {

using Entries = AsmList::Entries;
// R0 is handled apart throughout: BRZ on it always jumps, ADDI from it loads a constant, and
// allocation never counts or renames it.
const AsmRegister kR0(0);

// The four branching commands, each naming its target in the label field.
bool branch(const Assembler& a) {
  return a.command == Assembler::BRZ || a.command == Assembler::BRNZ ||
         a.command == Assembler::BRGZ || a.command == Assembler::JMP;
}
// Entries that execute nothing: removed entries, labels and comments.
bool nonInstruction(const Assembler& a) {
  return a.command == Assembler::EMPTY || a.command == Assembler::LABEL ||
         a.command == Assembler::COMMENT;
}
bool reads(const Assembler& a, const AsmRegister& r) {
  // The command type is a bit set: bit 0 marks slot A as read and bit 1 marks slot B as written.
  // Slot C is read for types 1 and 7 and also written for type 7.
  const int use = Assembler::getCmdType(a.command);
  return (a.regA == r && (use & 1)) || (a.regC == r && (use == 7 || use == 1));
}
bool writes(const Assembler& a, const AsmRegister& r) {
  const int use = Assembler::getCmdType(a.command);
  return (a.regB == r && (use & 2)) || (a.regC == r && use == 7);
}

// The optimiser as the rules read, one walk at a time.
class Model {
 public:
  Model(OptMode mode, Entries entries) : mode_(mode), e_(std::move(entries)) {}

  // Reachability is found by repeating sweeps until one adds nothing, because a backward branch
  // can reach a label an earlier sweep already passed. Entry 0 is reached; so is an entry after a
  // reached one that does not always jump, and a label that a reached branch names.
  void deadCode() {
    std::vector<bool> reached(e_.size(), false);
    for (bool grew = !e_.empty(); grew;) {
      grew = false;
      for (std::size_t i = 0; i < e_.size(); ++i) {
        if (reached[i]) continue;
        bool reach = i == 0 || (reached[i - 1] && !alwaysJumps(e_[i - 1].assembler));
        for (std::size_t b = 0; !reach && b < e_.size(); ++b) {
          reach = reached[b] && e_[i].assembler.command == Assembler::LABEL &&
                  branch(e_[b].assembler) && e_[b].assembler.label == e_[i].assembler.label;
        }
        if (reach) reached[i] = grew = true;
      }
    }
    // Unreached entries become EMPTY and have their node removed; labels are always kept.
    for (std::size_t i = 0; i < e_.size(); ++i) {
      if (reached[i] || e_[i].assembler.command == Assembler::LABEL) continue;
      e_[i].assembler.command = Assembler::EMPTY;
      if (e_[i].node) Node::remove(e_[i].node);
    }
  }

  // The mode bits pick the passes in this order: 1 drops jumps to the next label, 2 removes unused
  // labels and merges adjacent ones, 8 folds zeroing, and 16 removes dead writes (when 8 is also
  // set) and allocates registers. Bit 4, dead code, is run by the caller beforehand.
  void postWaveform(int registerCount) {
    if (mode_ & 1) oneStep();
    if (mode_ & 2) {
      unusedLabels();
      mergeLabels();
    }
    if (mode_ & 8) zeroing();
    if (mode_ & 16) {
      const int n = unusedRegs();
      // If packing runs out of registers, the list is restored and allocation retried after
      // splitting constants, whose count grows by one per split.
      const Entries saved = e_;
      try {
        allocate(static_cast<std::uint64_t>(n), registerCount);
      } catch (const OptimizeException&) {
        e_ = saved;
        allocate(splitConst(static_cast<std::uint64_t>(n)), registerCount);
      }
    }
    // Messages and errors are recorded in the same 'E:'/'I:' text@line form the callbacks in
    // optimised produce, and are removed from the list whenever any pass bit is set.
    for (auto& entry : e_) {
      const auto c = entry.assembler.command;
      if (c != Assembler::ERR && c != Assembler::MSG) continue;
      messages.push_back((c == Assembler::ERR ? "E:" : "I:") +
                         toString(entry.assembler.immediates.front()) + "@" +
                         std::to_string(entry.line));
      if (mode_ != 0) entry.assembler.command = Assembler::EMPTY;
    }
  }

  Entries& entries() { return e_; }
  std::vector<std::string> messages;

 private:
  // JMP, and BRZ on R0, never fall through to the next entry.
  static bool alwaysJumps(const Assembler& a) {
    return a.command == Assembler::JMP || (a.command == Assembler::BRZ && a.regA == kR0);
  }

  // The successors are every label matching a branch's non-empty label, plus q+1 unless the entry
  // always jumps or is the last one.
  std::vector<std::size_t> successors(std::size_t q) const {
    std::vector<std::size_t> next;
    const Assembler& a = e_[q].assembler;
    if (branch(a)) {
      for (std::size_t t = 0; t < e_.size(); ++t) {
        if (e_[t].assembler.command == Assembler::LABEL && !a.label.empty() &&
            e_[t].assembler.label == a.label) {
          next.push_back(t);
        }
      }
      if (alwaysJumps(a)) return next;
    }
    if (q + 1 < e_.size()) next.push_back(q + 1);
    return next;
  }

  // Whether a path from `starts` reads r (slot A or C) before writing it; an
  // update of r by itself passes the value on.
  bool readFrom(std::vector<std::size_t> starts, const AsmRegister& r) const {
    std::vector<bool> seen(e_.size(), false);
    while (!starts.empty()) {
      const std::size_t q = starts.back();
      starts.pop_back();
      if (seen[q]) continue;
      seen[q] = true;
      const Assembler& a = e_[q].assembler;
      if (!nonInstruction(a)) {
        const int use = Assembler::getCmdType(a.command);
        // A self-update, such as type 3 with A and B both r and C not r, or type 7 with C as r,
        // reads the value only to write it back. The search therefore goes on past it instead of
        // counting it as a use.
        const bool update = (use == 3 && a.regA == r && a.regB == r && a.regC != r) ||
                            (use == 7 && a.regC == r);
        const bool read = a.regA == r || a.regC == r;
        if (read && !update) return true;
        // A write without a read ends this path, because the old value is dead from there on.
        if (!read && writes(a, r)) continue;
      }
      for (std::size_t next : successors(q)) starts.push_back(next);
    }
    return false;
  }

  // The lowest position control reaches from p through backward branches.
  int lowestReach(int p) const {
    // Repeats while a branch at or after p targets a label above p, moving p to that label.
    // Example: p=10, a branch at 15 to a label at 6 moves p to 6; then a branch at 8 to a label at
    // 2 moves it to 2.
    for (bool lower = true; lower;) {
      lower = false;
      for (std::size_t b = static_cast<std::size_t>(p); b < e_.size(); ++b) {
        if (!branch(e_[b].assembler)) continue;
        for (std::size_t t : successors(b)) {
          if (static_cast<int>(t) < p && e_[t].assembler.command == Assembler::LABEL) {
            p = static_cast<int>(t);
            lower = true;
          }
        }
      }
    }
    return p;
  }

  // A branch whose next real entry, skipping EMPTY and COMMENT, is its own target label is
  // removed. Any other label or instruction stops the search, and protected branches are never
  // touched.
  void oneStep() {
    for (std::size_t i = 0; i < e_.size(); ++i) {
      if (!branch(e_[i].assembler) || e_[i].disableOpt) continue;
      for (std::size_t j = i + 1; j < e_.size(); ++j) {
        const Assembler& a = e_[j].assembler;
        if (a.command == Assembler::EMPTY || a.command == Assembler::COMMENT) continue;
        if (a.command == Assembler::LABEL) {
          if (a.label != e_[i].assembler.label) continue;
          e_[i].assembler.command = Assembler::EMPTY;
        }
        break;
      }
    }
  }

  // A label no branch names becomes EMPTY and loses its name, so nothing can match it afterwards.
  void unusedLabels() {
    for (auto& entry : e_) {
      if (entry.assembler.command != Assembler::LABEL) continue;
      bool used = false;
      for (const auto& other : e_) used |= branch(other.assembler) && other.assembler.label == entry.assembler.label;
      if (used) continue;
      entry.assembler.command = Assembler::EMPTY;
      entry.assembler.label.clear();
    }
  }

  // In a run of consecutive labels, branches to each later label are redirected to the first one,
  // and the later labels are blanked.
  void mergeLabels() {
    for (std::size_t i = 0; i < e_.size(); ++i) {
      if (e_[i].assembler.command != Assembler::LABEL) continue;
      for (std::size_t j = i + 1; j < e_.size() && e_[j].assembler.command == Assembler::LABEL; ++j) {
        for (auto& other : e_) {
          if (branch(other.assembler) && other.assembler.label == e_[j].assembler.label) {
            other.assembler.label = e_[i].assembler.label;
          }
        }
        e_[j].assembler.command = Assembler::EMPTY;
        e_[j].assembler.label.clear();
      }
    }
  }

  // 'addi R, R0, 0' followed by 'addiu R, R, x' becomes the addiu alone, reading R0 instead of R,
  // since the addi only zeroed R. This is skipped when the addi is protected.
  void zeroing() {
    for (std::size_t i = 0; i + 1 < e_.size(); ++i) {
      Assembler& p = e_[i].assembler;
      Assembler& q = e_[i + 1].assembler;
      if (!e_[i].disableOpt && p.command == Assembler::ADDI && p.regA == kR0 &&
          p.immediates.size() == 1 && p.immediates[0].isInt() && static_cast<int>(p.immediates[0]) == 0 &&
          q.command == Assembler::ADDIU && q.regA == q.regB && q.regB == p.regB) {
        p.command = Assembler::EMPTY;
        q.regA = kR0;
      }
    }
  }

  // Scans forward in list order from the entry after from. The result is 3 if C names r, if a
  // branch reads it, or once a read in A and a write in B have both been seen, even on one
  // instruction. Otherwise it is 1 for reads only, 2 for writes only and 0 for neither.
  int nextAction(std::size_t from, const AsmRegister& r) const {
    bool read = false, rewrite = false;
    for (std::size_t j = from + 1; j < e_.size(); ++j) {
      const Assembler& a = e_[j].assembler;
      if (a.command == Assembler::EMPTY) continue;
      if (a.regA == r) {
        read = true;
        if (branch(a)) return 3;
      }
      if (a.regB == r) rewrite = true;
      if (a.regC == r) return 3;
      if (read && rewrite) return 3;
    }
    return read ? 1 : rewrite ? 2 : 0;
  }

  // A write followed by 'addi X, w, 0' becomes a direct write of X when no later entry reads w in
  // A or C. For example, 'ld R3, 4u' then 'addi R5, R3, 0' become 'ld R5, 4u'.
  void simplify(std::size_t i) {
    if (i + 1 >= e_.size()) return;
    Assembler& w = e_[i].assembler;
    Assembler& n = e_[i + 1].assembler;
    if (n.command != Assembler::ADDI || n.immediates.empty() ||
        !n.immediates[0].isInt() || static_cast<int>(n.immediates[0]) != 0 || n.regA != w.regB) {
      return;
    }
    for (std::size_t j = i + 2; j < e_.size(); ++j) {
      if (e_[j].assembler.regA == w.regB || e_[j].assembler.regC == w.regB) return;
    }
    // The scan above sees only later entries; this search also follows backward branches to reads
    // above the copy.
    if (w.regB.isValid() && readFrom(successors(i + 1), w.regB)) return;
    w.regB = n.regB;
    n.command = Assembler::EMPTY;
  }

  // Returns the highest register any instruction names. With bit 8 set, it also examines each
  // written register once, at its first write. The destination is B, unless B is unset or R0, in
  // which case it is C.
  int unusedRegs() {
    std::vector<AsmRegister> examined;
    int highest = 0;
    for (std::size_t i = 0; i < e_.size(); ++i) {
      Assembler& a = e_[i].assembler;
      if (nonInstruction(a)) continue;
      if (a.highestRegisterNumber().isValid()) {
        highest = std::max(highest, static_cast<int>(a.highestRegisterNumber()));
      }
      if (!(mode_ & 8) || !(Assembler::getCmdType(a.command) & 2)) continue;
      const AsmRegister w = a.regB.isValid() && a.regB != kR0 ? a.regB : a.regC;
      if (std::find(examined.begin(), examined.end(), w) != examined.end()) continue;
      examined.push_back(w);
      // Tangled use (3) leaves the write alone. Reads only (1) may fold a following copy.
      // Otherwise the write is removed when no path from it reads the register, so a read reached
      // only through a loop keeps it.
      const int action = nextAction(i, w);
      if (action == 3) continue;
      if (action == 1) {
        simplify(i);
      } else if (!w.isValid() || !readFrom(successors(i), w)) {
        a.regB = AsmRegister();
        a.command = Assembler::EMPTY;
      }
    }
    // A list naming only R0, or no register, gives 0.
    return highest < 1 ? 0 : highest;
  }

  // The occurrence lists, loop extension and packing of the rules, with the
  // table sized to cover every register of the list.
  void allocate(std::uint64_t count, int registerCount) {
    AsmList whole;
    whole.entries = e_;
    // The table is at least as large as the list's highest register, so registers above the
    // counted number still get a row.
    count = std::max<std::uint64_t>(count, static_cast<std::uint64_t>(whole.maxRegister()));
    std::vector<std::vector<int>> occ(count + 1);
    // occ[r] holds, in ascending order, each position that names r, once per instruction even when
    // several slots name it; R0 is never recorded.
    for (std::size_t p = 0; p < e_.size(); ++p) {
      const Assembler& a = e_[p].assembler;
      if (nonInstruction(a)) continue;
      auto add = [&](const AsmRegister& r) {
        if (r.isValid() && static_cast<int>(r) != 0) occ[static_cast<int>(r)].push_back(static_cast<int>(p));
      };
      add(a.regB);
      if (a.regA != a.regB) add(a.regA);
      if (a.regC != a.regA && a.regC != a.regB) add(a.regC);
    }
    // Every instruction naming a label inside the range can reach it, until
    // the range holds; a range read on entry inside a loop covers the loop.
    for (std::size_t c = 1; c <= count; ++c) {
      if (occ[c].empty()) continue;
      const int firstOccurrence = occ[c].front();
      widen(occ[c]);
      const Assembler& start = e_[static_cast<std::size_t>(occ[c].front())].assembler;
      const AsmRegister r(static_cast<int>(c));
      // A range that still starts at its first occurrence with a pure write brings no value in, so
      // it needs no loop extension.
      const bool onlyWrites = occ[c].front() == firstOccurrence && start.regA != r &&
                              start.regC != r && writes(start, r);
      if (onlyWrites) continue;
      const int head = lowestReach(occ[c].front());
      const auto from = static_cast<std::size_t>(occ[c].front());
      // Otherwise the range is extended to the loop head only when a backward branch reaches above
      // it and the value is read on entry.
      if (head == occ[c].front() || !readFrom({from}, r)) continue;
      occ[c].insert(occ[c].begin(), head);
      widen(occ[c]);
    }
    // Packs greedily: each later register j moves into i if its range fits wholly after i's,
    // wholly before, or in a -1 gap between i's segments. It is then renamed to i everywhere and
    // its list emptied. Example: li=[2,5,-1,20,22] and lj=[8,12] give [2,5,-1,8,12,-1,20,22].
    for (std::size_t i = 1; i <= count; ++i) {
      auto& li = occ[i];
      // A nonempty range still sitting at or above registerCount cannot be placed, so the list
      // does not fit.
      if (!li.empty() && static_cast<int>(i) >= registerCount) {
        throw OptimizeException(errMsg[172], e_[li.front()].line);
      }
      for (std::size_t j = i + 1; j <= count; ++j) {
        auto& lj = occ[j];
        if (lj.empty()) continue;
        if (static_cast<int>(i) >= registerCount) {
          throw OptimizeException(errMsg[172], e_[(li.empty() ? lj : li).front()].line);
        }
        bool placed = false;
        // For an empty li, f and l are -1, so the first branch always takes lj wholesale with no
        // gap marker in front.
        const int f = li.empty() ? -1 : li.front(), l = li.empty() ? -1 : li.back();
        std::vector<int> segment = lj;
        if (lj.front() > l) {
          if (!li.empty()) li.push_back(-1);
          li.insert(li.end(), lj.begin(), lj.end());
          placed = true;
        } else if (lj.back() < f) {
          segment.push_back(-1);
          li.insert(li.begin(), segment.begin(), segment.end());
          placed = true;
        } else {
          for (std::size_t k = 1; k + 1 < li.size(); ++k) {
            if (li[k] != -1 || li[k - 1] >= lj.front() || li[k + 1] <= lj.back()) continue;
            segment.push_back(-1);
            li.insert(li.begin() + static_cast<long>(k) + 1, segment.begin(), segment.end());
            placed = true;
            break;
          }
        }
        if (!placed) continue;
        for (int p : lj) {
          for (AsmRegister* s : {&e_[p].assembler.regA, &e_[p].assembler.regB, &e_[p].assembler.regC}) {
            if (*s == AsmRegister(static_cast<int>(j))) *s = AsmRegister(static_cast<int>(i));
          }
        }
        lj.clear();
      }
    }
  }

  // Repeats until stable. For each named label strictly inside the range, any instruction naming
  // that label outside the range extends the range to it, since control enters from there. Labels
  // taken in by a widening are checked on the next pass.
  void widen(std::vector<int>& positions) const {
    for (bool grew = true; grew;) {
      grew = false;
      const int f = positions.front(), l = positions.back();
      for (int q = f; q < l; ++q) {
        const Assembler& label = e_[static_cast<std::size_t>(q)].assembler;
        if (label.command != Assembler::LABEL || label.label.empty()) continue;
        for (std::size_t p = 0; p < e_.size(); ++p) {
          const Assembler& a = e_[p].assembler;
          if (nonInstruction(a) || a.label != label.label) continue;
          if (static_cast<int>(p) < positions.front()) {
            positions.insert(positions.begin(), static_cast<int>(p));
            grew = true;
          }
          if (static_cast<int>(p) > positions.back()) {
            positions.push_back(static_cast<int>(p));
            grew = true;
          }
        }
      }
    }
  }

  std::uint64_t splitConst(std::uint64_t count) {
    Entries list;
    std::vector<AsmList::Entries> extra;
    for (const auto& entry : e_) {
      if (!nonInstruction(entry.assembler)) {
        // Each instruction gets two spare EMPTY slots in front, marked by the skip register, where
        // a reload can go. Spares in front of messages are protected.
        for (int s = 0; s < 2; ++s) {
          Assembler spare(Assembler::EMPTY);
          spare.regA = AsmRegister::magicSkipRegister();
          const bool message = entry.assembler.command == Assembler::MSG ||
                               entry.assembler.command == Assembler::ERR;
          list.emplace_back(AsmList::Asm::createUniqueID(), spare, entry.line, nullptr, message);
        }
      }
      list.push_back(entry);
    }
    extra.resize(list.size());
    std::vector<bool> overflowCopy(list.size(), false);
    std::uint64_t splits = 0;
    for (std::size_t d = 0; d < list.size(); ++d) {
      // A candidate loads c from R0 by ADDI, or is an entry already blanked to EMPTY or COMMENT
      // whose A is still R0 and which is followed by its addiu partner.
      const Assembler def = list[d].assembler;
      if ((def.command != Assembler::ADDI && def.command != Assembler::EMPTY &&
           def.command != Assembler::COMMENT) ||
          def.regA != kR0) {
        continue;
      }
      const AsmRegister c = def.regB;
      if (!c.isValid() || c == kR0) continue;
      std::size_t partner = list.size();
      for (std::size_t p = d + 1; p < list.size(); ++p) {
        const Assembler& a = list[p].assembler;
        if (a.command == Assembler::EMPTY || a.command == Assembler::COMMENT) continue;
        if (a.command == Assembler::ADDIU && a.regB == c &&
            a.regA == (def.command == Assembler::ADDI ? c : kR0)) {
          partner = p;
        }
        break;
      }
      if (def.command != Assembler::ADDI && partner == list.size()) continue;
      // The constant must have no write other than its load and partner; each such register adds
      // one to the returned count, even if nothing is moved.
      bool neverWritten = true;
      for (std::size_t p = 0; p < list.size(); ++p) {
        if (p != d && p != partner && writes(list[p].assembler, c)) neverWritten = false;
      }
      if (!neverWritten) continue;
      ++splits;
      if (d + 1 >= list.size()) continue;
      bool kept = false, moved = false;
      // A read above the load, as in a loop, keeps the load in place.
      for (std::size_t x = 0; x < d; ++x) {
        kept |= reads(list[x].assembler, c) && !writes(list[x].assembler, c);
      }
      int k = 0;
      // k counts instructions from the load through x, including reloads already set aside before
      // them. Reads within the first nine stay with the original register; later ones get a
      // reload.
      for (std::size_t x = d + 1; x < list.size(); ++x) {
        k += static_cast<int>(std::count_if(extra[x].begin(), extra[x].end(), [](const auto& e) {
          return !nonInstruction(e.assembler);
        }));
        if (nonInstruction(list[x].assembler)) continue;
        ++k;  // the instructions after the load, this one included
        if (reads(list[x].assembler, c) && !writes(list[x].assembler, c)) {
          if (k < 10) {
            kept = true;
          } else {
            moved = true;
            // Each far read takes a fresh register from the thread counter, with a copy of the
            // load (and partner) written to it.
            const AsmRegister n(detail::threadRegisterCounter()++);
            auto copy = [&](std::size_t source) {
              AsmList::Asm entry = list[source];
              entry.id = AsmList::Asm::createUniqueID();
              entry.line = list[x].line;
              entry.node.reset();
              entry.assembler.regB = n;
              const auto cmd = entry.assembler.command;
              entry.disableOpt = cmd == Assembler::MSG || cmd == Assembler::COMMENT || cmd == Assembler::ERR;
              return entry;
            };
            AsmList::Entries reload{copy(d)};
            if (partner != list.size()) {
              reload.push_back(copy(partner));
              reload.back().assembler.regA = def.command == Assembler::ADDI ? n : kR0;
            }
            // If the two slots before x are still spares, the reload fills them. Otherwise an
            // earlier reload took them, and this one is held aside to go in front of those spares.
            if (list[x - 2].assembler.regA == AsmRegister::magicSkipRegister()) {
              for (std::size_t r = 0; r < reload.size(); ++r) list[x - 2 + r] = reload[r];
            } else {
              // Not placed in the list, so neither a candidate nor counted below.
              for (auto& entry : reload) extra[x - 2].push_back(entry);
              k += static_cast<int>(std::count_if(reload.begin(), reload.end(), [](const auto& e) {
                return !nonInstruction(e.assembler);
              }));
            }
            if (list[x].assembler.regA == c) list[x].assembler.regA = n;
            if (list[x].assembler.regC == c) list[x].assembler.regC = n;
          }
        }
      }
      // The original load and its partner go only when some read was moved and none stayed near or
      // above it.
      if (!kept && moved) {
        list[d].assembler.command = Assembler::EMPTY;
        if (partner != list.size()) list[partner].assembler.command = Assembler::EMPTY;
      }
    }
    // Rebuilds the list with held-aside reloads first and then the entry, dropping spares that
    // were never filled.
    e_.clear();
    for (std::size_t p = 0; p < list.size(); ++p) {
      for (auto& entry : extra[p]) e_.push_back(entry);
      const Assembler& a = list[p].assembler;
      if ((a.command == Assembler::EMPTY || a.command == Assembler::COMMENT) &&
          a.regA == AsmRegister::magicSkipRegister()) {
        continue;
      }
      e_.push_back(list[p]);
    }
    return count + splits;
  }

  OptMode mode_;
  Entries e_;
};

// Random programs over a few labels and registers, long enough for far reads.
std::string randomProgram(std::mt19937& random, int length, int registers, int labels = 5) {
  // Sixteen cases are equally likely, and the last three write a store; registers start at R1 and
  // labels at L0.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto reg = [&] { return "R" + std::to_string(1 + pick(registers)); };
  auto label = [&] { return "L" + std::to_string(pick(labels)); };
  std::string text;
  for (int i = 0; i < length; ++i) {
    // Each instruction line ends in ' @' and its 1-based index.
    const std::string line = " @" + std::to_string(i + 1) + "\n";
    switch (pick(16)) {
      case 0: text += label() + ":\n"; break;
      case 1: text += "brnz " + reg() + ", " + label() + line; break;
      case 2: text += "jmp " + label() + (pick(4) == 0 ? " !" : "") + line; break;
      case 3: text += "brz R0, " + label() + line; break;
      case 4: {
        const std::string r = reg();
        text += "addi " + r + ", R0, 0" + line + "addiu " + r + ", " + r + ", 9u" + line;
        break;
      }
      case 5: text += "addi " + reg() + ", R0, " + std::to_string(pick(3)) + line; break;
      case 6: text += "addi " + reg() + ", " + reg() + ", 0" + line; break;
      case 7: text += "addr " + reg() + ", " + reg() + line; break;
      case 8: text += "wtrig " + reg() + ", " + reg() + line; break;
      case 9: text += "ld " + reg() + ", 4u" + line; break;
      case 10: text += "~addi " + reg() + ", R0, 0" + line; break;
      case 11: text += "msg m" + std::to_string(i) + line; break;
      case 12: text += "nop" + line; break;
      default: text += "st " + reg() + ", 1u" + line; break;
    }
  }
  return text;
}

// Every entry, deleted ones included, with its id, line and protection.
std::string fullListing(const Entries& entries) {
  // Every entry is printed, EMPTY ones included, so both sides must agree on ids, lines,
  // protection and the numeric command, not only on visible code.
  std::string text;
  for (const AsmList::Asm& entry : entries) {
    text += std::to_string(entry.id) + " " + std::to_string(entry.line) +
            (entry.disableOpt ? " ! " : "   ") + std::to_string(entry.assembler.command) + " " +
            entry.assembler.str(false) + "\n";
  }
  return text;
}

// failure holds the exception text and line when either side throws; counter is the register
// counter afterwards, which shows how many split registers were taken.
struct Outcome {
  std::string listing;
  std::vector<std::string> messages;
  std::string failure;
  int counter;
};

Outcome optimised(OptMode mode, const std::string& program, int registerCount) {
  // Both sides start the register counter at 500 and entry ids at 0, so new registers and reload
  // ids match exactly.
  detail::threadRegisterCounter() = 500;
  AsmList::Asm::resetUniqueID();
  Outcome outcome;
  AsmOptimize optimize(
      registerCount, mode,
      [&](const std::string& text, int line) { outcome.messages.push_back("E:" + text + "@" + std::to_string(line)); },
      [&](const std::string& text, int line) { outcome.messages.push_back("I:" + text + "@" + std::to_string(line)); });
  try {
    const AsmList pre = optimize.optimizePreWaveform(test::parseList(program));
    outcome.listing = fullListing(optimize.optimizePostWaveform(pre).entries);
  } catch (const OptimizeException& e) {
    outcome.failure = std::string(e.what()) + "@" + std::to_string(e.line());
  }
  outcome.counter = detail::threadRegisterCounter();
  return outcome;
}

Outcome modelled(OptMode mode, const std::string& program, int registerCount) {
  detail::threadRegisterCounter() = 500;
  AsmList::Asm::resetUniqueID();
  Outcome outcome;
  Model model(mode, test::parseList(program).entries);
  try {
    // Dead code, bit 4, runs first, then the post-waveform passes in their fixed order.
    if (mode & 4) model.deadCode();
    model.postWaveform(registerCount);
    outcome.listing = fullListing(model.entries());
    outcome.messages = model.messages;
  } catch (const OptimizeException& e) {
    outcome.failure = std::string(e.what()) + "@" + std::to_string(e.line());
  }
  outcome.counter = detail::threadRegisterCounter();
  return outcome;
}

TEST(OptimizerModel, RandomProgramsGiveTheModelsResult) {
  // Cycles seven mode masks, register pools of 4 to 23 and lengths of 20 to 79. Every third round
  // allows only 6 registers, to push allocation into splitting or failure.
  std::mt19937 random(20261214);
  const OptMode modes[] = {0xFF, 0x1F, 0x10, 0x18, 0x03, 0x0C, 0x14};
  for (int round = 0; round < 1500; ++round) {
    const int registers = 4 + round % 20;
    const std::string program = randomProgram(random, 20 + round % 60, registers);
    const OptMode mode = modes[round % std::size(modes)];
    const int registerCount = round % 3 == 0 ? 6 : 16;
    const Outcome expected = modelled(mode, program, registerCount);
    const Outcome actual = optimised(mode, program, registerCount);
    ASSERT_EQ(actual.failure, expected.failure) << "mode " << mode << "\n" << program;
    ASSERT_EQ(actual.listing, expected.listing) << "mode " << mode << "\n" << program;
    ASSERT_EQ(actual.messages, expected.messages) << "mode " << mode << "\n" << program;
    ASSERT_EQ(actual.counter, expected.counter) << "mode " << mode << "\n" << program;
  }
}

TEST(OptimizerModel, LongRandomProgramsGiveTheModelsResult) {
  std::mt19937 random(7);
  for (int round = 0; round < 12; ++round) {
    // Programs of 700 lines with 60 labels, all passes on, put many reads ten or more instructions
    // from their load; here the register counter is not compared.
    const std::string program = randomProgram(random, 700, 12 + round * 4, 60);
    const Outcome expected = modelled(0xFF, program, 16);
    const Outcome actual = optimised(0xFF, program, 16);
    ASSERT_EQ(actual.failure, expected.failure) << program;
    ASSERT_EQ(actual.listing, expected.listing) << program;
    ASSERT_EQ(actual.messages, expected.messages) << program;
  }
}

}  // namespace
}  // namespace vexil

