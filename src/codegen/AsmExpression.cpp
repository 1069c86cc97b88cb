/*
 * Builds the expression nodes that the assembly parser produces: values, registers, names,
 * argument lists, command statements and placeholder statements carrying node JSON. Nodes are raw
 * heap objects. An argument list collects its arguments in args, and addCommand turns that list
 * into the statement, resolves the mnemonic and records any label at the program counter. Unknown
 * commands and duplicate labels are reported through the context. The str functions render a node
 * and its direct arguments as text.
 */
#include "codegen/AsmExpression.hpp"

#include <boost/algorithm/string/trim.hpp>

#include "codegen/Assembler.hpp"
#include "codegen/AsmParserContext.hpp"

namespace vexil {

namespace {

// A statement with a label but no command gets LABEL; EMPTY marks an unknown mnemonic and a
// placeholder statement.
constexpr std::int32_t kLabelOnly = Assembler::LABEL;
constexpr std::int32_t kUnknownCommand = Assembler::EMPTY;

AsmExpression* newNode(AsmOperationType type) {
  auto* node = new AsmExpression;
  node->type = type;
  return node;
}

// The mnemonic of a name node: its text up to the first blank.
std::string mnemonicOf(const AsmExpression& commandName) {
  // Without a blank, find gives npos and substr keeps the whole name: "wvf x" gives "wvf", and
  // "end" gives "end".
  return commandName.name.substr(0, commandName.name.find(' '));
}

std::string ownText(const AsmExpression& node) {
  switch (node.type) {
    case AsmOperationType::cmd: return Assembler::commandToString(Assembler::Command(node.command));
    case AsmOperationType::reg: return "R" + std::to_string(node.value);
    case AsmOperationType::name: return node.name;
    case AsmOperationType::value: return std::to_string(node.value);
  }
  // Reached only for a type value outside the four enumerators.
  return {};
}

}  // namespace

std::string str(AsmOperationType type) {
  switch (type) {
    case AsmOperationType::cmd: return "cmd";
    case AsmOperationType::reg: return "reg";
    case AsmOperationType::name: return "name";
    case AsmOperationType::value: return "value";
  }
  return "?";
}

AsmExpression* createValue(std::int32_t number) {
  AsmExpression* node = newNode(AsmOperationType::value);
  node->value = number;
  return node;
}

AsmExpression* createRegister(std::int32_t number) {
  AsmExpression* node = newNode(AsmOperationType::reg);
  node->value = number;
  return node;
}

AsmExpression* createName(const std::string& text) {
  // An empty name yields nullptr instead of a node, which appendArgList then skips.
  if (text.empty()) return nullptr;
  AsmExpression* node = newNode(AsmOperationType::name);
  node->name = text;
  return node;
}

AsmExpression* createArgList(AsmExpression* arg) { return appendArgList(nullptr, arg); }

AsmExpression* appendArgList(AsmExpression* list, AsmExpression* arg) {
  if (list == nullptr) list = newNode(AsmOperationType::cmd);
  // A null argument is dropped, so a list can end up with no args.
  if (arg != nullptr) list->args.emplace_back(arg);
  return list;
}

AsmExpression* addCommand(AsmParserContext& context, AsmExpression* argList,
                          AsmExpression* commandName, std::int32_t programCounter,
                          const char* label) {
  // The name node is owned here and freed on return; only its mnemonic survives.
  std::unique_ptr<AsmExpression> name(commandName);
  // Without arguments a fresh cmd node becomes the statement; otherwise the list itself becomes
  // it, keeping its args.
  AsmExpression* statement = argList != nullptr ? argList : newNode(AsmOperationType::cmd);
  statement->type = AsmOperationType::cmd;
  statement->value = programCounter;
  if (name) {
    const std::string mnemonic = mnemonicOf(*name);
    statement->command = Assembler::commandFromString(mnemonic);
    // An unknown mnemonic leaves command at EMPTY after the error is raised through the context.
    if (statement->command == kUnknownCommand) context.raiseError("unknown command: " + mnemonic);
  }
  if (label != nullptr) {
    const AsmParserContext::Label defined{programCounter, label};
    // The check runs before addLabel, so only a second definition of the same name reports.
    if (context.hasLabel(defined.name))
      context.raiseError("label " + defined.name + " defined multiple times");
    context.addLabel(defined.name);
    // Only a bare label becomes a LABEL statement; a labelled instruction keeps its command.
    if (!name) statement->command = kLabelOnly;
    statement->label = defined.name;
    statement->labelAddress = defined.address;
  }
  return statement;
}

AsmExpression* addNode(AsmParserContext& context, const std::string& text) {
  AsmExpression* statement = newNode(AsmOperationType::cmd);
  statement->command = kUnknownCommand;
  // Everything after the mark is the node's JSON, which may itself hold a '#'
  // (a waveform name, say); the JSON reader judges the text.
  // The scanner hands over only lines that start "placeholder #".
  (void)context;
  // The first '#' splits the text; without one the node JSON is empty.
  const std::size_t mark = text.find('#');
  statement->node =
      boost::algorithm::trim_copy(mark == std::string::npos ? std::string() : text.substr(mark + 1));
  return statement;
}

std::string str(const AsmExpression& expression) {
  // Each direct argument goes on its own line, indented two spaces; the arguments of arguments are
  // not printed.
  std::string text = ownText(expression) + " (" + str(expression.type) + ")\n";
  for (const auto& arg : expression.args)
    if (arg) text += "  " + ownText(*arg) + " (" + str(arg->type) + ")\n";
  return text;
}

}  // namespace vexil
