#pragma once
// The machine-code assembler behind `AWGAssembler`: turns an instruction list
// or assembler text into statements, then encodes them in two passes (labels
// first, then one word per statement by the format class of its command).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/Assembler.hpp"
#include "codegen/InstructionRefs.hpp"
#include "codegen/LabelIds.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/OwnedBlockAllocator.hpp"
#include "codegen/AsmExpression.hpp"
#include "codegen/AsmParserContext.hpp"

namespace vexil {

class AWGAssemblerImpl {
 public:
  using Statements = std::vector<std::shared_ptr<AsmExpression>>;

  struct Message {
    std::uint64_t line = 0;
    std::string text;
  };

  explicit AWGAssemblerImpl(const DeviceConstants& constants);

  void assembleAsmList(const InstructionRefs& list, bool keepListing);
  void assembleString(const std::string& text);
  void assembleFile(const std::string& path);
  Statements assembleStringToExpressionsVec(const std::string& text);

  std::span<const std::uint32_t> getOpcode() const { return words_; }
  std::string getReport() const;
  void printOpcode(std::ostream& out, std::int32_t offset) const;
  void setMemoryOffset(std::uint32_t offset) { memoryOffset_ = offset; }
  void writeToFile(const std::string& path);

  // One operand as the encoder reads it. A missing operand, and one of any
  // other kind, reads as `cmd`: neither a register nor a value.
  struct Operand {
    AsmOperationType type = AsmOperationType::cmd;
    std::int32_t value = 0;
    std::string_view name;  // of a label reference; points into the statement or entry
  };
  using Operands = std::span<const Operand>;

  // Operand conversions; a failed one reports its diagnostic and yields 0.
  std::uint32_t getReg(const Operand& operand);
  std::uint32_t getVal(const Operand& operand, int bits);

 private:
  // Each entry starts a new assembly: results of an earlier one are dropped.
  void beginAssembly();
  void assembleExpressions(const Statements& statements,
                           const std::vector<std::uint64_t>& lineNumbers);
  void defineLabel(std::string_view name, std::int32_t address);
  void addSourceLine(std::string_view text);
  std::string_view sourceLine(std::size_t index) const;
  void finishWords();
  std::uint32_t evaluate(std::int32_t command, Operands operands);
  std::uint32_t opcode0(std::uint32_t command, Operands operands);
  std::uint32_t opcode1(std::uint32_t command, Operands operands);
  std::uint32_t opcode3(std::uint32_t command, Operands operands);
  std::uint32_t opcode4(std::uint32_t command, Operands operands);
  std::shared_ptr<AsmExpression> getAST(const std::string& line);
  void throwIfFailed() const;

  void errorMessage(const std::string& text);
  void parserMessage(std::int32_t line, const std::string& text);

  const DeviceConstants& constants_;
  std::string sourcePath_;
  std::string sourceText_;
  OwnedVector<std::uint32_t> words_;
  std::uint32_t memoryOffset_ = 0;
  std::uint64_t line_ = 0;
  // The text of each instruction for the listing, one after the other in one
  // buffer: a program has thousands of them, and each of its own would be an
  // allocation to make and to free.
  std::string sourceLineText_;
  std::vector<std::size_t> sourceLineEnds_;
  std::vector<Message> messages_;
  // Label table: several names may share an address; the listing shows the
  // first name defined at an address. The names by address are kept for the
  // listing; the addresses by name only while encoding.
  optimize::LabelIds labelIds_;
  OwnedVector<std::int32_t> labelAddresses_;  // by label id
  // By address; a program defines its labels in address order, so this is
  // appended to, not searched.
  OwnedVector<std::pair<std::int32_t, OwnedString>> firstLabelAt_;
  std::vector<Operand> operands_;  // of the statement being encoded, reused
  std::unique_ptr<AsmParserContext> context_;
};

}  // namespace vexil
