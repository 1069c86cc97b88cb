#pragma once
// The syntax tree of one line of assembler text: a statement node (kind `cmd`)
// whose operands are register, value and name leaves. The builders are the
// actions of the assembler-text grammar; each returns a new node that the
// caller owns until it is placed under a parent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexil {

class AsmParserContext;

enum class AsmOperationType : std::int32_t {
  cmd = 0,    // a statement, or an operand list under construction
  reg = 1,    // a register operand
  name = 2,   // a label reference or a mnemonic
  value = 3,  // a number
};

// "cmd", "reg", "name", "value"; "?" for any other value.
std::string str(AsmOperationType type);

struct AsmExpression {
  AsmOperationType type = AsmOperationType::cmd;
  std::string name;
  // Text after the first "//" of the line (only the parse-only entry sets it).
  std::string comment;
  // An `Assembler::Command` value; 2 for a label-only line, -1 for a placeholder
  // line or an unknown mnemonic, 4 for a comment-only line.
  std::int32_t command = 0;
  // The number of a `reg` or `value` node; for a statement, the program counter
  // when it was built.
  std::int32_t value = 0;
  std::vector<std::shared_ptr<AsmExpression>> args;
  std::int32_t labelAddress = 0;
  std::optional<std::string> label;
  // The play/load node of a placeholder line, as JSON text.
  std::optional<std::string> node;
  bool disableOpt = false;
};

AsmExpression* createValue(std::int32_t number);
AsmExpression* createRegister(std::int32_t number);
// Null for an empty text.
AsmExpression* createName(const std::string& text);
// A new `cmd` node holding `arg` (no operand when `arg` is null); takes `arg`.
AsmExpression* createArgList(AsmExpression* arg);
// Appends `arg` to `list` (a new `cmd` node when `list` is null); takes both.
AsmExpression* appendArgList(AsmExpression* list, AsmExpression* arg);

// The statement of an instruction or label line; takes `argList` and
// `commandName`. Unknown mnemonics and repeated labels are reported through
// the context.
AsmExpression* addCommand(AsmParserContext& context, AsmExpression* argList,
                          AsmExpression* commandName, std::int32_t programCounter,
                          const char* label);
// The statement of a placeholder line "placeholder #<node JSON>".
AsmExpression* addNode(AsmParserContext& context, const std::string& text);

// Debug text of a statement and its operands.
std::string str(const AsmExpression& expression);

}  // namespace vexil
