#pragma once
// The program of one compilation while it is built and transformed: an
// ordered list of entries, each an instruction with a serial id, a source
// line, an optional play/load tree node (placeholders) and a flag that
// protects it from the optimiser. Passes delete an entry by setting its
// command to Assembler::EMPTY, so positions stay stable.

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codegen/Assembler.hpp"
#include "codegen/Node.hpp"
#include "foundation/AppendElements.hpp"
#include "foundation/OwnedBlockAllocator.hpp"

namespace vexil {

class AsmList {
 public:
  class Asm {
   public:
    // An instruction entry: a new id, no node; messages, errors and comment
    // lines are protected from the optimiser.
    Asm(const Assembler& assembler, int line);
    Asm(Assembler&& assembler, int line);
    // A placeholder entry: a new id, command EMPTY, and a new node of the
    // kind that records this entry's id.
    Asm(Node::NodeType type, int line, int deviceCount);
    // Every field given; draws no id (reading a list back).
    Asm(int id, const Assembler& assembler, int line, std::shared_ptr<Node> node, bool disableOpt);

    bool isPlaceholder() const { return assembler.command == Assembler::EMPTY && node; }
    // The node's JSON object as compact text.
    std::string serializeNodeToJsonString(const Node::IndexMap& indexMap) const;

    // The next id of the per-thread entry counter.
    static int createUniqueID() { return idCounter_++; }
    // Each compilation numbers its entries from 0.
    static void resetUniqueID() { idCounter_ = 0; }
    // The id the next entry gets; carried over when a compilation moves threads.
    static int peekUniqueID() { return idCounter_; }
    static void setUniqueID(int next) { idCounter_ = next; }

    // The flag shares the id's word: a long program has hundreds of thousands
    // of entries, and the flag alone would pad each by eight bytes. Ids
    // restart with every compilation and count its entries, so they stay far
    // below the 2^30 that 31 bits hold.
    int id : 31;
    bool disableOpt : 1;
    int line;
    Assembler assembler;
    std::shared_ptr<Node> node;

   private:
    // Constant-initialised in the header, so every reader sees it directly
    // instead of through a thread-local access wrapper.
    static inline thread_local int idCounter_ = 0;
  };

  // A long program's list is tens of megabytes, written as it grows.
  using Entries = std::vector<Asm, OwnedBlockAllocator<Asm>>;

  AsmList() = default;
  explicit AsmList(const Asm& entry) { entries.push_back(entry); }
  explicit AsmList(Asm&& entry) { entries.push_back(std::move(entry)); }

  void append(const Asm& entry) { entries.push_back(entry); }
  void append(Asm&& entry) { entries.push_back(std::move(entry)); }
  void append(const AsmList& list) {
    entries.insert(entries.end(), list.entries.begin(), list.entries.end());
  }
  // Most lists appended are temporaries of the code generator: taking their
  // entries saves a copy of every instruction.
  void append(AsmList&& list) { appendElements(entries, list.entries, true); }

  // The greatest valid register number of all entries; 0 when there is none.
  int maxRegister() const;
  // One line per entry; placeholders show their node when asked, ids and
  // lines are prefixed when asked.
  void print(bool showPlaceholders, std::ostream& out, bool showIds) const;
  // The text form: one line per entry, placeholders as "placeholder # " and their
  // node as JSON, protected instructions with the suffix " #disableOpt".
  std::string serialize() const;
  // Entry id -> the number of its line among the numbered lines of the text form.
  Node::IndexMap lineIndexMap() const;
  // The list read back from its text form, and the parser's report. New entry ids
  // come from the per-thread counter; messages, errors and comment lines take
  // none. A syntax error throws QXAWGCompilerException after printing the report;
  // malformed placeholder JSON throws the JSON library's error.
  static std::pair<AsmList, std::string> parseStringToAsmList(const std::string& text);
  static AsmList deserialize(const std::string& text);

  Entries entries;
};

}  // namespace vexil
