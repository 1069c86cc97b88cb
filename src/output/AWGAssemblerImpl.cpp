/*
 * Encodes a sequencer program into 32-bit words in two passes. The first pass records each label's
 * word address; the second turns each instruction into one word according to its opcode class,
 * reading operands as registers, bounded values or label addresses. Instruction-list entries and
 * parsed text statements both reach the same `evaluate` through a flat operand list. Each problem
 * is stored in `messages_` with the current `line_` and sets the parser context's syntax-error
 * flag; once the pass ends, `throwIfFailed` prints the report and throws. Every entry must start
 * with `beginAssembly`, which drops all earlier results and replaces the parser context.
 */
#include "output/AWGAssemblerImpl.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <boost/io/ios_state.hpp>
#include <boost/throw_exception.hpp>

#include "foundation/ErrorMessages.hpp"
#include "foundation/Exception.hpp"
#include "foundation/Logging.hpp"
#include "foundation/Version.hpp"
#include "codegen/AsmTextParser.hpp"
#include "output/ElfWriter.hpp"

namespace vexil {

namespace {

using Command = Assembler::Command;

constexpr char kAssemblyFailed[] = "Syntax error while assembling machine code";
// nop has no opcode of its own: it is the word of "addi R0, R0, 0".
constexpr auto kNopWord = static_cast<std::uint32_t>(Assembler::ADDI);
// ORed with wvfs's one-bit dummy flag to form the word's top byte (0x30 or 0x31); the command
// value is not ORed in then.
constexpr std::uint32_t kPlayDummyFlagBase = 0x30;
// Added to `memoryOffset_` for the ELF load address: an offset of 0x1000 loads the code at 0x1080.
constexpr std::uint32_t kCodeLoadOffset = 0x80;

// Diagnostic ids of the assembler.
enum Diagnostic : int {
  // Message ids, passed to ErrorMessages::format when the text takes arguments, or used to index
  // errMsg when it does not.
  kRegisterDoesNotExist = 3,
  kTooFewArguments = 4,
  kValueOutOfRange = 5,
  kExactlyTwoArguments = 6,
  kWrongArgumentCount = 7,
  kExpectedRegister = 8,
  kExpectedValue = 9,
  kUserRegisterDoesNotExist = 10,
  kInputFileMissing = 113,
  kLabelNotFound = 120,
  kCannotWriteFile = 148,
};

// Format class 3: two register fields (bits 27-24, 23-20) and a 20-bit value,
// with these exceptions.
struct Class3Traits {
  Command command;
  bool exactlyTwoOperands;  // the register-register ALU operations
  bool valueInWord;         // false for the shifts: see below
  bool dummyFlagFirst;      // wvfs: operand 1 is the dummy flag, not a register
};

// Commands missing from the table take two or three operands, a register first and the value kept
// in the word.
constexpr Class3Traits kDefaultClass3{Assembler::EMPTY, false, true, false};
constexpr Class3Traits kClass3Traits[] = {
    // A third operand of these is reported and fails the program; the word
    // still carries it like any three-operand word.
    {Assembler::ADDR, true, true, false},
    {Assembler::SUBR, true, true, false},
    {Assembler::ANDR, true, true, false},
    {Assembler::ORR, true, true, false},
    {Assembler::XNORR, true, true, false},
    {Assembler::XORR, true, true, false},
    // A shift moves by one bit; a third operand is accepted and checked, but it
    // must not reach the operation bits and turn the shift into another command.
    {Assembler::SSL, false, false, false},
    {Assembler::SSR, false, false, false},
    {Assembler::WVFS, false, true, true},
};

// Format class 4: an 8-bit opcode with command-specific fields.
struct Field {
  enum Kind { None, Register, Value } kind = None;
  int bits = 0;   // width of a value field
  int shift = 0;  // position of a register field
};

struct Class4Form {
  Command command;
  bool bare;     // complete without operands
  Field single;  // the field of the one-operand form
};

// Commands missing from the table have neither a bare nor a one-operand form, so only the
// two-operand form encodes them: a register at bits 23-20 and a 20-bit value.
constexpr Class4Form kDefaultClass4{Assembler::EMPTY, false, {}};
// One-operand examples: "jmp 12" gives command | 12, and "st R3" gives command | 3 << 20.
constexpr Class4Form kClass4Forms[] = {
    {Assembler::WPRF, true, {}},
    {Assembler::WWVF, true, {}},
    {Assembler::CWVF, false, {Field::Value, 24, 0}},
    {Assembler::ST, false, {Field::Register, 0, 20}},
    {Assembler::TRAP, true, {}},
    {Assembler::IRPT, true, {}},
    {Assembler::CWVFR, false, {Field::Register, 0, 20}},
    {Assembler::WTRIGI, false, {Field::Value, 5, 0}},
    {Assembler::JMP, false, {Field::Value, 20, 0}},
    {Assembler::SYNC, true, {}},
};

template <typename Traits, std::size_t N>
const Traits& traitsOf(const Traits (&table)[N], const Traits& fallback, std::uint32_t command) {
  for (const Traits& traits : table)
    if (static_cast<std::uint32_t>(traits.command) == command) return traits;
  return fallback;
}

std::string mnemonic(std::uint32_t command) {
  return Assembler::commandToString(static_cast<Command>(command));
}

using Operand = AWGAssemblerImpl::Operand;
using Operands = AWGAssemblerImpl::Operands;

int operandCount(Operands operands) { return static_cast<int>(operands.size()); }

// Operands are counted from 1; every caller checks the count before asking for index k.
const Operand& operand(Operands operands, int k) {
  return operands[static_cast<std::size_t>(k - 1)];
}

Operand operandOf(const AsmExpression* node) {
  if (node == nullptr) return {};
  return {node->type, node->value, node->name};
}

// Operands of an instruction-list entry, in the order the text form prints
// them: what the parser would make of the entry's text line, without the tree.
void collectOperands(const Assembler& entry, std::vector<Operand>& operands) {
  // `operands_` is reused from entry to entry, so it is cleared before filling.
  operands.clear();
  auto addValue = [&](const Immediate& immediate) {
    operands.push_back({AsmOperationType::value, static_cast<int>(immediate), {}});
  };
  for (const Immediate& immediate : entry.leadImmediates) addValue(immediate);
  for (const AsmRegister* reg : entry.registersInTextOrder()) {
    // A register slot that is not valid is unused and adds no operand, so it does not shift the
    // later operands.
    if (reg->isValid()) operands.push_back({AsmOperationType::reg, static_cast<int>(*reg), {}});
  }
  for (const Immediate& immediate : entry.immediates) addValue(immediate);
  // The label becomes a name operand, which `getVal` resolves to the label's address.
  if (!entry.label.empty()) operands.push_back({AsmOperationType::name, 0, entry.label});
}

bool isPrintStatement(const Assembler& entry) {
  // msg and err produce no word and take no address, so they do not move any label.
  return entry.command == Assembler::MSG || entry.command == Assembler::ERR;
}

std::string assemblerVersion() {
  const std::string full = TesselVersion::fullVersion;
  // Cut at the last dot, so "1.2.3" gives "1.2"; without a dot, rfind gives npos and the whole
  // string is kept.
  return full.substr(0, full.rfind('.'));
}

}  // namespace

AWGAssemblerImpl::AWGAssemblerImpl(const DeviceConstants& constants)
    : constants_(constants), context_(std::make_unique<AsmParserContext>()) {}

void AWGAssemblerImpl::beginAssembly() {
  words_.clear();
  sourceLineText_.clear();
  sourceLineEnds_.clear();
  messages_.clear();
  labelIds_ = optimize::LabelIds();
  labelAddresses_.clear();
  firstLabelAt_.clear();
  line_ = 0;
  // Replaced on every assembly, which drops the earlier syntax-error flag and comment state. The
  // callback stores each parser message with the parser's own line.
  context_ = std::make_unique<AsmParserContext>();
  context_->clearSyntaxError();
  context_->setErrorCallback(
      [this](std::int32_t line, const std::string& text) { parserMessage(line, text); });
}

void AWGAssemblerImpl::defineLabel(std::string_view name, std::int32_t address) {
  // A name defined again keeps its first address.
  if (static_cast<std::size_t>(labelIds_.intern(name)) < labelAddresses_.size()) return;
  labelAddresses_.push_back(address);
  // `firstLabelAt_` stays sorted by address and holds one name per address, the first one defined
  // there. Labels usually arrive in rising order and are appended; otherwise a binary search
  // inserts them. Example: a@0, b@4, c@2 puts c between a and b, and a later d@4 adds nothing.
  if (firstLabelAt_.empty() || firstLabelAt_.back().first < address) {
    firstLabelAt_.emplace_back(address, name);
    return;
  }
  const auto at =
      std::lower_bound(firstLabelAt_.begin(), firstLabelAt_.end(), address,
                       [](const auto& label, std::int32_t wanted) { return label.first < wanted; });
  if (at == firstLabelAt_.end() || at->first != address) firstLabelAt_.emplace(at, address, name);
}

void AWGAssemblerImpl::addSourceLine(std::string_view text) {
  sourceLineText_ += text;
  sourceLineEnds_.push_back(sourceLineText_.size());
}

std::string_view AWGAssemblerImpl::sourceLine(std::size_t index) const {
  // `index` must be below `sourceLineEnds_.size()`.
  const std::size_t begin = index == 0 ? 0 : sourceLineEnds_[index - 1];
  return std::string_view(sourceLineText_).substr(begin, sourceLineEnds_[index] - begin);
}

// The entries are encoded straight from their fields, in the same two passes
// and with the same operand rules as parsed text.
void AWGAssemblerImpl::assembleAsmList(const InstructionRefs& list, bool keepListing) {
  // Pass one counts labels to size the tables, then gives each label the address of the next word.
  // Example: label x, addi, msg, label y, jmp gives x = 0, y = 1 and two words.
  beginAssembly();
  const auto isLabel = [](const Assembler& entry) { return entry.command == Assembler::LABEL; };
  const auto labelCount =
      static_cast<std::size_t>(std::count_if(list.begin(), list.end(), isLabel));
  labelIds_ = optimize::LabelIds(labelCount);
  labelAddresses_.reserve(labelCount);
  firstLabelAt_.reserve(labelCount);
  std::int32_t count = 0;
  for (const Assembler& entry : list) {
    if (isPrintStatement(entry)) continue;
    if (entry.command == Assembler::LABEL) {
      defineLabel(entry.label, count);
    } else {
      ++count;
    }
  }
  // The extra slot is for the closing zero word.
  words_.reserve(static_cast<std::size_t>(count) + 1);
  // One listing line is added per encoded word, and never for labels or print statements, so
  // `sourceLine(i)` describes `words_[i]`.
  if (keepListing) sourceLineEnds_.reserve(static_cast<std::size_t>(count));
  for (const Assembler& entry : list) {
    // Every entry counts, labels and print statements included, so a message names the entry's
    // position in the list.
    ++line_;
    if (isPrintStatement(entry)) {
      std::cout << "Warning (line: " << line_ << "): "
                << "contains asm print statement (msg or err)! \n";
      continue;
    }
    if (entry.command == Assembler::LABEL) continue;
    if (keepListing) addSourceLine(entry.str(true));
    collectOperands(entry, operands_);
    words_.push_back(evaluate(entry.command, operands_));
  }
  finishWords();
}

void AWGAssemblerImpl::assembleString(const std::string& text) {
  beginAssembly();
  Statements statements;
  std::vector<std::uint64_t> lineNumbers;
  // Lines that give no statement are skipped but still advance `line_`, so messages keep the
  // text's line numbers.
  for (const std::string& lineText : splitAsmLines(text)) {
    std::shared_ptr<AsmExpression> statement = getAST(lineText);
    ++line_;
    if (statement) {
      statement->disableOpt = !context_->doOpt();
      // Labels give no word, so they get no listing line; every other statement gets both, which
      // keeps the two aligned.
      if (statement->command != Assembler::LABEL) addSourceLine(lineText);
      statements.push_back(std::move(statement));
      lineNumbers.push_back(line_);
    }
    // Each line is parsed on its own, so a line comment must not carry over into the next line.
    context_->endLineComment();
  }
  assembleExpressions(statements, lineNumbers);
  context_->cleanStringCopies();
}

void AWGAssemblerImpl::assembleFile(const std::string& path) {
  // A missing file throws before `beginAssembly`, so the results of an earlier assembly are still
  // there.
  if (!std::filesystem::exists(std::filesystem::status(path)))
    BOOST_THROW_EXCEPTION(QXAWGCompilerException(ErrorMessages::format(kInputFileMissing, path)));
  // A read failure (a folder, an unreadable file) leaves what was read; the
  // stream insertion stops at the failure instead of throwing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (in) content << in.rdbuf();
  // Kept for `writeToFile`, which stores the file name and the text in the ELF file;
  // `assembleString` alone sets neither.
  sourcePath_ = path;
  sourceText_ = content.str();
  assembleString(sourceText_);
}

AWGAssemblerImpl::Statements AWGAssemblerImpl::assembleStringToExpressionsVec(
    const std::string& text) {
  beginAssembly();
  // Only parses: no word is produced, but a parser error still prints the report and throws.
  Statements result =
      parseAsmStatements(*context_, text, [this](const std::string& line) { addSourceLine(line); });
  throwIfFailed();
  return result;
}

void AWGAssemblerImpl::assembleExpressions(const Statements& statements,
                                           const std::vector<std::uint64_t>& lineNumbers) {
  // The entry that called this has already dropped the results of any earlier assembly.
  words_.reserve(statements.size());
  for (const auto& statement : statements) {
    // The label addresses come from the parser; all labels are defined before any operand refers
    // to one.
    if (statement && statement->label) defineLabel(*statement->label, statement->labelAddress);
  }
  for (std::size_t i = 0; i < statements.size(); ++i) {
    // Messages name the text line of the statement, not its index.
    line_ = lineNumbers[i];
    const AsmExpression* statement = statements[i].get();
    if (statement && statement->command == Assembler::LABEL) continue;
    if (statement == nullptr || statement->type != AsmOperationType::cmd) {
      // A null or non-command statement still takes a zero word.
      words_.push_back(0);
      continue;
    }
    operands_.clear();
    for (const auto& node : statement->args) operands_.push_back(operandOf(node.get()));
    words_.push_back(evaluate(statement->command, operands_));
  }
  finishWords();
}

// The label table is needed only while encoding.
void AWGAssemblerImpl::finishWords() {
  // The tables are dropped before a possible throw, so a failed assembly does not keep them
  // either; the words stay.
  labelIds_ = optimize::LabelIds();
  labelAddresses_.clear();
  operands_.clear();
  throwIfFailed();
  // The closing zero is added only when the last word is not already zero: [w1, w2] becomes [w1,
  // w2, 0], and an empty program stays empty.
  if (!words_.empty() && words_.back() != 0) words_.push_back(0);
}

void AWGAssemblerImpl::throwIfFailed() const {
  if (!context_->hadSyntaxError()) return;
  // The report goes to standard output before the throw, and `messages_` keeps it for `getReport`.
  std::cout << getReport() << std::endl;
  BOOST_THROW_EXCEPTION(QXAWGCompilerException(kAssemblyFailed));
}

std::uint32_t AWGAssemblerImpl::evaluate(std::int32_t commandValue, Operands operands) {
  // EMPTY encodes as a zero word without reading any operand.
  if (commandValue == Assembler::EMPTY) return 0;
  const auto command = static_cast<std::uint32_t>(commandValue);
  switch (Assembler::getOpcodeType(static_cast<Command>(commandValue))) {
    case 1: return opcode1(command, operands);
    case 3: return opcode3(command, operands);
    case 4: return opcode4(command, operands);
    // Opcode class 0 and any class not handled here take the operandless form.
    default: return opcode0(command, operands);
  }
}

std::uint32_t AWGAssemblerImpl::opcode0(std::uint32_t command, Operands statement) {
  // An operandless command's word is the command value itself; any operand is reported and gives
  // 0.
  if (operandCount(statement) == 0) return command;
  errorMessage(ErrorMessages::format(kWrongArgumentCount, mnemonic(command), 0, 0));
  return 0;
}

std::uint32_t AWGAssemblerImpl::opcode1(std::uint32_t command, Operands statement) {
  if (operandCount(statement) < 2) {
    errorMessage(ErrorMessages::format(kWrongArgumentCount, mnemonic(command), 1, 2));
    return 0;
  }
  // Register in bits 27-24 and a 20-bit value below it; operands past the second are not read.
  // Example: R2, 5 gives command | 2 << 24 | 5.
  const std::uint32_t dest = getReg(operand(statement, 1)) << 24;
  return command | dest | getVal(operand(statement, 2), 20);
}

std::uint32_t AWGAssemblerImpl::opcode3(std::uint32_t command, Operands statement) {
  // nop encodes as the fixed addi word, whatever its operands.
  if (command == static_cast<std::uint32_t>(Assembler::NOP)) return kNopWord;
  const int n = operandCount(statement);
  if (n < 2) {
    errorMessage(ErrorMessages::format(kTooFewArguments, mnemonic(command), 3, 2, n));
    return 0;
  }
  const Class3Traits& traits = traitsOf(kClass3Traits, kDefaultClass3, command);
  // The count error is reported, but encoding goes on with the operands given.
  if (traits.exactlyTwoOperands && n != 2) errorMessage(errMsg[kExactlyTwoArguments]);
  // Two operands, or four or more, encode as two registers with no value; any extras are not read.
  if (n != 3) {
    const std::uint32_t first = getReg(operand(statement, 1)) << 24;
    return command | first | getReg(operand(statement, 2)) << 20;
  }
  // wvfs puts its checked flag into the top byte in place of command and register. Every other
  // command gives command | register << 24; for R1, R2, 7 the word is command | 1 << 24 | 2 << 20
  // | 7.
  const std::uint32_t high = traits.dummyFlagFirst
                                 ? (getVal(operand(statement, 1), 1) | kPlayDummyFlagBase) << 24
                                 : command | getReg(operand(statement, 1)) << 24;
  const std::uint32_t second = getReg(operand(statement, 2)) << 20;
  const std::uint32_t value = getVal(operand(statement, 3), 20);
  // For the shifts the value is still checked by `getVal`, which may report it, but is left out of
  // the word.
  return high | second | (traits.valueInWord ? value : 0);
}

std::uint32_t AWGAssemblerImpl::opcode4(std::uint32_t command, Operands statement) {
  const int n = operandCount(statement);
  const Class4Form& form = traitsOf(kClass4Forms, kDefaultClass4, command);
  if (n == 0) {
    if (form.bare) return command;
    errorMessage(ErrorMessages::format(kTooFewArguments, mnemonic(command), 4, 1, 0));
    return 0;
  }
  if (n == 1) {
    // One operand fills the form's single field: a register shifted to its position, or a value of
    // its width.
    switch (form.single.kind) {
      case Field::Register: return command | getReg(operand(statement, 1)) << form.single.shift;
      case Field::Value: return command | getVal(operand(statement, 1), form.single.bits);
      case Field::None: break;
    }
    errorMessage(ErrorMessages::format(kWrongArgumentCount, mnemonic(command), 4, 2));
    return 0;
  }
  if (n > 2) {
    errorMessage(ErrorMessages::format(kWrongArgumentCount, mnemonic(command), 4, 2));
    // More than two operands are reported, and the word holds only the command.
    return command;
  }
  const std::uint32_t word = command | getReg(operand(statement, 1)) << 20;
  const std::uint32_t value = getVal(operand(statement, 2), 20);
  if (command != static_cast<std::uint32_t>(Assembler::ST)) return word | value;
  // For st the value names a user register. With userRegisterCount 16, "st R1, 16" is reported and
  // the word is command | 1 << 20.
  if (value < constants_.userRegisterCount) return word | value;
  errorMessage(ErrorMessages::format(kUserRegisterDoesNotExist, constants_.userRegisterCount));
  return word;
}

std::uint32_t AWGAssemblerImpl::getReg(const Operand& arg) {
  // A wrong operand is reported and encoded as 0, so the pass goes on and collects further
  // diagnostics.
  if (arg.type != AsmOperationType::reg) {
    errorMessage(errMsg[kExpectedRegister]);
    return 0;
  }
  if (arg.value < 0 || static_cast<std::uint64_t>(arg.value) >= constants_.registerCount) {
    errorMessage(errMsg[kRegisterDoesNotExist]);
    return 0;
  }
  return static_cast<std::uint32_t>(arg.value);
}

std::uint32_t AWGAssemblerImpl::getVal(const Operand& arg, int bits) {
  // For bits = 20 the mask is 0xFFFFF and the lowest value is -524288. So -1 gives 0xFFFFF,
  // 1048575 is accepted and 1048576 is reported.
  const std::int64_t mask = (std::int64_t{1} << bits) - 1;
  if (arg.type == AsmOperationType::value) {
    // Negative numbers are stored as their two's-complement low bits, but only
    // while they fit the field as signed numbers.
    const std::int64_t lowest = -(std::int64_t{1} << (bits - 1));
    if (arg.value > mask || arg.value < lowest) {
      errorMessage(ErrorMessages::format(kValueOutOfRange, arg.value, bits));
      return 0;
    }
    return static_cast<std::uint32_t>(arg.value & mask);
  }
  if (arg.type == AsmOperationType::name) {
    // An unknown name gives -1. A known label's address is masked to the field width without a
    // range check.
    const int label = labelIds_.find(arg.name);
    if (label >= 0) return static_cast<std::uint32_t>(labelAddresses_[static_cast<std::size_t>(label)] & mask);
    errorMessage(ErrorMessages::format(kLabelNotFound, arg.name));
    return 0;
  }
  errorMessage(errMsg[kExpectedValue]);
  return 0;
}

std::shared_ptr<AsmExpression> AWGAssemblerImpl::getAST(const std::string& line) {
  return parseAsmLine(*context_, line);
}

std::string AWGAssemblerImpl::getReport() const {
  std::string report;
  // Diagnostics appear in the order found; a parser message carries the parser's line.
  for (const Message& message : messages_)
    report +=
        "Assembler Error (line: " + std::to_string(message.line) + "): " + message.text + "\n";
  return report;
}

void AWGAssemblerImpl::printOpcode(std::ostream& out, std::int32_t offset) const {
  // Restores the stream's flags, fill and width when the listing returns, even on a throw.
  const boost::io::ios_all_saver restoreFormat(out);
  // The listing's own format; the caller's is restored afterwards.
  out.flags(std::ios_base::hex | std::ios_base::right);
  out.fill('0');
  auto label = firstLabelAt_.begin();
  for (std::size_t i = 0; i < words_.size(); ++i) {
    const auto address = static_cast<std::int64_t>(i);
    while (label != firstLabelAt_.end() && label->first < address) ++label;
    if (label != firstLabelAt_.end() && label->first == address) out << label->second << "\n";
    const bool hasSource = i < sourceLineEnds_.size();
    // A word without listing text is shown only when it is zero, as "end", so a listing made with
    // Listing::Skip shows just labels and the closing word.
    if (!hasSource && words_[i] != 0) continue;
    out << std::setw(8) << static_cast<std::uint32_t>(address + offset) << ": " << std::setw(8)
        << words_[i] << " " << (hasSource ? sourceLine(i) : std::string_view("\tend")) << "\n";
  }
}

void AWGAssemblerImpl::writeToFile(const std::string& path) {
  // A failed assembly or an empty word list writes nothing and leaves no file.
  if (context_->hadSyntaxError() || words_.empty()) return;
  ElfWriter writer(elf::ET_EXEC);
  // Widened first, so an offset near the 32-bit limit plus 0x80 does not wrap.
  writer.setMemoryOffset(std::uint64_t{memoryOffset_} + kCodeLoadOffset);
  writer.addCode(words_);
  const std::string comment = "QX AWG Assembler Version " + assemblerVersion();
  const std::string fileName = std::filesystem::path(sourcePath_).filename().string();
  writer.addData(comment.data(), comment.size(), ".comment");
  writer.addData(fileName.data(), fileName.size(), ".filename");
  writer.addData(sourceText_.data(), sourceText_.size(), ".asm");
  // The words are consumed before writing, so a second call writes nothing, even when this write
  // fails.
  words_.clear();
  if (!writer.writeFile(path))
    BOOST_THROW_EXCEPTION(QXAWGCompilerException(ErrorMessages::format(kCannotWriteFile, path)));
}

void AWGAssemblerImpl::errorMessage(const std::string& text) {
  // Each diagnostic marks the whole assembly as failed; `line_` is the line of the statement being
  // encoded.
  messages_.push_back({line_, text});
  context_->setSyntaxError();
}

void AWGAssemblerImpl::parserMessage(std::int32_t line, const std::string& text) {
  // The parser's signed line is widened into the message's unsigned line field.
  messages_.push_back({static_cast<std::uint64_t>(static_cast<std::int64_t>(line)), text});
  context_->setSyntaxError();
}

}  // namespace vexil
