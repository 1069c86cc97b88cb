// Reads the text form of an instruction list back into a list: the inverse of
// `AsmList::serialize`.

#include <iostream>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

#include <boost/json.hpp>

#include <boost/throw_exception.hpp>

#include "codegen/AsmList.hpp"
#include "codegen/AsmTextParser.hpp"
#include "foundation/Exception.hpp"

namespace vexil {
namespace {

using Operands = std::vector<std::shared_ptr<AsmExpression>>;

// The operand loops stop at the first index past the end, the first null operand or the first
// operand of another kind.
bool isKind(const Operands& args, std::size_t at, AsmOperationType kind) {
  return at < args.size() && args[at] && args[at]->type == kind;
}

using RegisterSlot = AsmRegister Assembler::*;

// The register slots a text line fills, in the order its register operands
// come, indexed by `Assembler::RegisterOrder`.
const std::vector<RegisterSlot> kSlotsByOrder[] = {
    {},                                          // ORDER_NONE
    {&Assembler::regA},                          // ORDER_A
    {&Assembler::regB},                          // ORDER_B
    {&Assembler::regC, &Assembler::regA},        // ORDER_C_A
    {&Assembler::regB, &Assembler::regA},        // ORDER_B_A
};

// A register order beyond the table gets the empty slot list, so that command's register operands
// are passed over without being stored.
const std::vector<RegisterSlot>& registerSlots(Assembler::Command command) {
  const auto order = static_cast<std::size_t>(Assembler::getRegisterOrder(command));
  return order < std::size(kSlotsByOrder) ? kSlotsByOrder[order] : kSlotsByOrder[0];
}

// Lead values, registers, trailing values, then a label name; anything after
// that is ignored.
Assembler instructionOf(const AsmExpression& statement) {
  Assembler instruction(static_cast<Assembler::Command>(statement.command));
  const Operands& args = statement.args;
  std::size_t at = 0;
  for (; isKind(args, at, AsmOperationType::value); ++at) {
    instruction.leadImmediates.emplace_back(args[at]->value);
  }
  const auto& slots = registerSlots(instruction.command);
  // Register operands beyond the command's slots are consumed but dropped, so the trailing values
  // after them are still read. For example, with ORDER_C_A and the operands 5, R3, R4, 7, L, this
  // gives lead value 5, regC 3, regA 4, immediate 7 and label "L".
  for (std::size_t slot = 0; isKind(args, at, AsmOperationType::reg); ++at, ++slot) {
    if (slot < slots.size()) instruction.*slots[slot] = AsmRegister(args[at]->value);
  }
  for (; isKind(args, at, AsmOperationType::value); ++at) {
    instruction.immediates.emplace_back(args[at]->value);
  }
  if (isKind(args, at, AsmOperationType::name)) instruction.label = args[at]->name;
  instruction.comment = statement.comment;
  return instruction;
}

bool isProtectedKind(std::int32_t command) {
  return command == Assembler::MSG || command == Assembler::COMMENT || command == Assembler::ERR;
}

// The statements of the text; a syntax error prints the report, as the
// machine-code assembler does, and fails the reading.
std::vector<std::shared_ptr<AsmExpression>> parseStatements(const std::string& text,
                                                            std::string& report) {
  AsmParserContext context;
  context.clearSyntaxError();
  // The callback only records the error, so parsing goes on and the report can collect several
  // errors before the check below.
  context.setErrorCallback([&](std::int32_t line, const std::string& message) {
    report += "Assembler Error (line: " + std::to_string(line) + "): " + message + "\n";
    context.setSyntaxError();
  });
  auto statements = parseAsmStatements(context, text);
  if (context.hadSyntaxError()) {
    std::cout << report << std::endl;
    BOOST_THROW_EXCEPTION(QXAWGCompilerException("Syntax error while assembling machine code"));
  }
  return statements;
}

}  // namespace

std::pair<AsmList, std::string> AsmList::parseStringToAsmList(const std::string& text) {
  std::string report;
  const auto statements = parseStatements(text, report);

  AsmList list;
  Node::NodeTable nodeTable;
  std::unordered_map<int, boost::json::value> nodeJsonById;
  int position = 0;
  for (const auto& statement : statements) {
    // A label on an instruction line becomes its own LABEL entry ahead of the instruction, with a
    // new id and the next position. A label-only line ends here.
    if (statement->label) {
      Assembler label(Assembler::LABEL);
      label.label = *statement->label;
      // `position` counts the entries appended, not the lines of the text.
      list.append(AsmList::Asm(AsmList::Asm::createUniqueID(), label, position++, nullptr, false));
      if (statement->command == Assembler::LABEL) continue;
    }
    if (statement->command == Assembler::MSG || statement->command == Assembler::ERR) {
      Assembler message(static_cast<Assembler::Command>(statement->command));
      if (!statement->args.empty() && statement->args[0]) {
        // A message keeps only its first operand's name, as its single immediate.
        message.immediates.emplace_back(statement->args[0]->name);
      }
      // Messages and comment lines get id -1 and draw nothing from the counter.
      list.append(AsmList::Asm(-1, message, position++, nullptr, true));
      continue;
    }
    if (statement->command == Assembler::COMMENT) {
      Assembler comment(Assembler::COMMENT);
      comment.comment = statement->comment;
      list.append(AsmList::Asm(-1, comment, position++, nullptr, true));
      continue;
    }
    // The id is drawn before the JSON is read, and the JSON is stored under this entry id for the
    // pointer pass below.
    const int id = AsmList::Asm::createUniqueID();
    std::shared_ptr<Node> node;
    if (statement->command == Assembler::EMPTY && statement->node) {
      boost::json::value json = boost::json::parse(*statement->node);
      node = Node::fromJson(json);
      // The table is keyed by the node id read from the JSON, not by the new entry id.
      nodeTable[node->nodeId] = node;  // a later node of the same id replaces it
      nodeJsonById[id] = std::move(json);
    }
    const bool disableOpt = isProtectedKind(statement->command) || statement->disableOpt;
    list.append(AsmList::Asm(id, instructionOf(*statement), position++, node, disableOpt));
  }
  // Pointers are installed only after every node is read, so a node can refer to one that comes
  // later in the text.
  for (auto& entry : list.entries) {
    if (entry.node) entry.node->installPointers(nodeTable, nodeJsonById.at(entry.id));
  }
  return {std::move(list), report};
}

// The parser's report is discarded here.
AsmList AsmList::deserialize(const std::string& text) { return parseStringToAsmList(text).first; }

}  // namespace vexil
