#pragma once
// The machine-code assembler behind `AWGAssembler`: turns an instruction list
// or assembler text into statements, then encodes them in two passes (labels
// first, then one word per statement by the format class of its command).

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "codegen/Assembler.hpp"
#include "device/DeviceConstants.hpp"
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

  void assembleAsmList(const std::vector<Assembler>& list);
  void assembleString(const std::string& text);
  void assembleFile(const std::string& path);
  Statements assembleStringToExpressionsVec(const std::string& text);

  const std::vector<std::uint32_t>& getOpcode() const { return words_; }
  std::string getReport() const;
  void printOpcode(std::ostream& out, std::int32_t offset) const;
  void setMemoryOffset(std::uint32_t offset) { memoryOffset_ = offset; }
  void writeToFile(const std::string& path);

  // Operand conversions; a failed one reports its diagnostic and yields 0.
  std::uint32_t getReg(const AsmExpression* operand);
  std::uint32_t getVal(const AsmExpression* operand, int bits);

 private:
  // Each entry starts a new assembly: results of an earlier one are dropped.
  void beginAssembly();
  void assembleExpressions(const Statements& statements,
                           const std::vector<std::uint64_t>& lineNumbers);
  std::uint32_t evaluate(const AsmExpression* statement);
  std::uint32_t opcode0(std::uint32_t command, const AsmExpression& statement);
  std::uint32_t opcode1(std::uint32_t command, const AsmExpression& statement);
  std::uint32_t opcode3(std::uint32_t command, const AsmExpression& statement);
  std::uint32_t opcode4(std::uint32_t command, const AsmExpression& statement);
  std::shared_ptr<AsmExpression> getAST(const std::string& line);
  void throwIfFailed() const;

  void errorMessage(const std::string& text);
  void parserMessage(std::int32_t line, const std::string& text);

  const DeviceConstants& constants_;
  std::string sourcePath_;
  std::string sourceText_;
  std::vector<std::uint32_t> words_;
  std::uint32_t memoryOffset_ = 0;
  std::uint64_t line_ = 0;
  std::vector<std::string> sourceLines_;
  std::vector<Message> messages_;
  // Label table: several names may share an address; the listing shows the
  // first name defined at an address.
  std::unordered_map<std::string, std::int32_t> labelAddresses_;
  std::map<std::int32_t, std::string> firstLabelAt_;
  std::unique_ptr<AsmParserContext> context_;
};

}  // namespace vexil
