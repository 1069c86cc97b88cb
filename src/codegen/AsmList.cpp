/*
 * Builds the entries of an instruction list and writes the list as readable text. The instruction
 * constructors draw a fresh id from the per-thread counter and protect messages, errors and
 * comment lines from the optimiser. The placeholder constructor builds a node that carries the
 * entry's new id, while the full constructor draws no id. maxRegister and print each walk the
 * entries once in list order.
 */
#include "codegen/AsmList.hpp"

#include <algorithm>
#include <ostream>
#include <string>

namespace vexil {


namespace {

// A number right-aligned in three columns; wider numbers are written in full.
std::string rightAligned(int number) {
  std::string text = std::to_string(number);
  // Only numbers shorter than three characters are padded, so 7 becomes "  7", -1 becomes " -1",
  // and 1234 stays as it is.
  if (text.size() < 3) text.insert(0, 3 - text.size(), ' ');
  return text;
}

bool protectedByDefault(Assembler::Command command) {
  return command == Assembler::MSG || command == Assembler::COMMENT || command == Assembler::ERR;
}

}  // namespace

AsmList::Asm::Asm(const Assembler& assembler, int line)
    : id(createUniqueID()),
      disableOpt(protectedByDefault(assembler.command)),
      line(line),
      assembler(assembler) {}

AsmList::Asm::Asm(Assembler&& assembler, int line)
    : id(createUniqueID()),
      disableOpt(protectedByDefault(assembler.command)),
      line(line),
      assembler(std::move(assembler)) {}

// The node initialiser can read `id` because `id` is declared before `node`, so it is already set.
AsmList::Asm::Asm(Node::NodeType type, int line, int deviceCount)
    : id(createUniqueID()),
      disableOpt(false),
      line(line),
      assembler(Assembler::EMPTY),
      node(makeNode(type, static_cast<int>(id), deviceCount)) {}

AsmList::Asm::Asm(int id, const Assembler& assembler, int line, std::shared_ptr<Node> node,
                  bool disableOpt)
    : id(id), disableOpt(disableOpt), line(line), assembler(assembler), node(std::move(node)) {}

int AsmList::maxRegister() const {
  int highest = 0;
  for (const Asm& entry : entries) {
    const AsmRegister reg = entry.assembler.highestRegisterNumber();
    // Entries without a valid register are skipped, so an empty list or one without registers
    // gives 0.
    if (reg.isValid()) highest = std::max(highest, static_cast<int>(reg));
  }
  return highest;
}

void AsmList::print(bool showPlaceholders, std::ostream& out, bool showIds) const {
  for (const Asm& entry : entries) {
    if (showIds) {
      out << rightAligned(entry.line) << " (" << rightAligned(entry.id) << "): ";
    }
    // An empty entry still ends its line below, so the output has exactly one line per entry even
    // when placeholders are hidden.
    if (entry.assembler.command == Assembler::EMPTY) {
      if (showPlaceholders) {
        out << (entry.node ? "// placeholder: " + entry.node->toString() : "// <empty command>");
      }
    } else {
      out << entry.assembler.str(true);
    }
    out << "\n";
  }
}

}  // namespace vexil
