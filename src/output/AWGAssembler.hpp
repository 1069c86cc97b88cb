#pragma once
// The machine-code assembler: encodes a sequencer program, given as the
// compiler's instruction list or as assembler text, into 32-bit machine words.
//
// One assembler performs one assembly: create a new one for every program (the
// compile driver makes one per compilation, the instruction-list reader one per
// text). Its results (words, report, listing) are those of that assembly; an
// assembling entry called again starts over and drops the earlier results.
//
// Encoding and parsing problems are collected as diagnostics; when the whole
// program has been processed and any exists, the report is written to standard
// output and QXAWGCompilerException "Syntax error while assembling machine code"
// is thrown, with every diagnostic still available from `getReport`.

#include <cstdint>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codegen/Assembler.hpp"
#include "codegen/InstructionRefs.hpp"
#include "device/DeviceConstants.hpp"
#include "codegen/AsmExpression.hpp"

namespace vexil {

class AWGAssemblerImpl;

class AWGAssembler {
 public:
  // Only `registerCount` and `userRegisterCount` are read; the caller keeps
  // the constants alive for the assembler's life.
  explicit AWGAssembler(const DeviceConstants& constants);
  ~AWGAssembler();
  AWGAssembler(const AWGAssembler&) = delete;
  AWGAssembler& operator=(const AWGAssembler&) = delete;

  // Whether an assembly keeps each instruction's text for `printOpcode`. The
  // compile driver lists only on request, and making the texts of a large
  // program costs about as much as encoding it.
  enum class Listing : bool { Skip, Keep };

  // The compiler's final instruction list; `msg` and `err` entries are dropped
  // with a warning line on standard output. Without the listing texts,
  // `printOpcode` shows only the labels and the closing word.
  void assembleAsmList(const InstructionRefs& list, Listing listing = Listing::Keep);
  void assembleAsmList(const std::vector<Assembler>& list, Listing listing = Listing::Keep);
  // Assembler text, one statement a line.
  void assembleString(const std::string& text);
  // A file of assembler text; message 113 when nothing exists at the path.
  void assembleFile(const std::string& path);
  // Parses text into statements (one per statement line, placeholder line or
  // comment-only line) without encoding anything.
  std::vector<std::shared_ptr<AsmExpression>> assembleStringToExpressionsVec(
      const std::string& text);

  // The machine words, closed by a zero word unless the program is empty.
  std::span<const std::uint32_t> getOpcode() const;
  // One line per diagnostic: "Assembler Error (line: N): text".
  std::string getReport() const;
  // Address listing of the words; the stream's format is left as it was.
  void printOpcode(std::int32_t offset, std::ostream& out = std::cout) const;

  // Code of `writeToFile` is loaded at this offset + 0x80.
  void setMemoryOffset(std::uint32_t offset);
  // The words as a stand-alone ELF file; nothing after a failed assembly or
  // without words. Writes once: the words are consumed.
  void writeToFile(const std::string& path);

 private:
  std::unique_ptr<AWGAssemblerImpl> impl_;
};

}  // namespace vexil
