// Both entries of the assembler, labels, line numbers of diagnostics, the
// listing, the parse-only entry and the stand-alone output.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "AssemblerFixture.hpp"

namespace vexil {
namespace {

using testing::assembleList;
using testing::assemblerConstants;
using testing::assembleText;

// Copies the view getOpcode returns into a vector so it can be compared with expected word lists
// and outlive a later assembly.
std::vector<std::uint32_t> wordsOf(const AWGAssembler& assembler) {
  const std::span<const std::uint32_t> words = assembler.getOpcode();
  return {words.begin(), words.end()};
}

// Register slots default to -1 for unused operands; note that regA comes last in the parameter
// list.
Assembler instruction(Assembler::Command command, int b = -1, int c = -1, int a = -1) {
  Assembler entry(command);
  entry.regB = AsmRegister(b);
  entry.regC = AsmRegister(c);
  entry.regA = AsmRegister(a);
  return entry;
}

Assembler withImmediate(Assembler entry, Immediate immediate) {
  entry.immediates.push_back(std::move(immediate));
  return entry;
}

Assembler labelEntry(const std::string& name) {
  Assembler entry(Assembler::LABEL);
  entry.label = name;
  return entry;
}

// A branch keeps its target in the label field and its tested register in regA; the label is
// resolved to a word address at assembly.
Assembler branch(Assembler::Command command, int a, const std::string& target) {
  Assembler entry = instruction(command, -1, -1, a);
  entry.label = target;
  return entry;
}

// A print statement whose text travels as a string immediate.
Assembler message(Assembler::Command command, const std::string& text) {
  return withImmediate(Assembler(command), Immediate(text));
}

TEST(AssembleAsmList, EmptyListYieldsNothing) {
  const auto result = assembleList({});
  EXPECT_FALSE(result.failed);
  EXPECT_TRUE(result.words.empty());
  EXPECT_EQ(result.report, "");
}

// END is appended only when the list does not already end with it, so both lists give the same two
// words.
TEST(AssembleAsmList, ClosingZeroWordOnlyWhenMissing) {
  EXPECT_EQ(assembleList({Assembler(Assembler::NOP)}).words,
            (std::vector<std::uint32_t>{0x40000000, 0}));
  EXPECT_EQ(assembleList({Assembler(Assembler::NOP), Assembler(Assembler::END)}).words,
            (std::vector<std::uint32_t>{0x40000000, 0}));
}

// Each helper slot lands where the printed statement puts it: ADDI with b=1 and a=0 gives
// 0x410FFFFF, the word of "addi R1, R0, -1", since 0xFFFFFFFF keeps only its low 20 bits.
TEST(AssembleAsmList, OperandsInPrintedOrder) {
  Assembler play = withImmediate(instruction(Assembler::WVFS, -1, -1, 2), Immediate(5));
  play.leadImmediates.push_back(Immediate(1));
  const auto result = assembleList({
      withImmediate(instruction(Assembler::ADDI, 1, -1, 0), Immediate(0xFFFFFFFFu)),
      instruction(Assembler::ADDR, -1, 3, 4),
      withImmediate(instruction(Assembler::PRF, -1, 1, 2), Immediate(64)),
      play,
      withImmediate(instruction(Assembler::LD, 7), Immediate(32u)),
      withImmediate(instruction(Assembler::ST, -1, -1, 6), Immediate(33u)),
  });
  EXPECT_FALSE(result.failed) << result.report;
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x410FFFFF, 0x63400000, 0x11200040,
                                                      0x31200005, 0xD7000020, 0xF6600021, 0}));
}

TEST(AssembleAsmList, LabelsAddressTheFollowingWord) {
  const auto result = assembleList({
      labelEntry("start"),
      Assembler(Assembler::NOP),
      message(Assembler::MSG, "ignored"),
      labelEntry("loop"),
      labelEntry("alias"),
      withImmediate(instruction(Assembler::ADDI, 1, -1, 1), Immediate(-1)),
      branch(Assembler::BRNZ, 1, "loop"),
      branch(Assembler::BRZ, 0, "alias"),
      branch(Assembler::JMP, -1, "start"),
  });
  EXPECT_FALSE(result.failed) << result.report;
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x40000000, 0x411FFFFF, 0xF4100001,
                                                      0xF3000001, 0xFE000000, 0}));
  EXPECT_EQ(result.output, "Warning (line: 3): contains asm print statement (msg or err)! \n");
}

// An EMPTY entry keeps its place as a zero word ahead of the NOP.
TEST(AssembleAsmList, PlaceholdersEncodeAsZero) {
  Assembler placeholder(Assembler::EMPTY);
  const auto result = assembleList({placeholder, Assembler(Assembler::NOP)});
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0, 0x40000000, 0}));
}

// The line of a diagnostic is the 1-based index of the entry, labels and messages included: ADDI
// is entry 3 and JMP entry 7.
TEST(AssembleAsmList, DiagnosticLinesCountEveryEntry) {
  const auto result = assembleList({
      labelEntry("l"),
      message(Assembler::ERR, "e"),
      withImmediate(instruction(Assembler::ADDI, 16, -1, 0), Immediate(1)),
      Assembler(Assembler::NOP),
      labelEntry("m"),
      message(Assembler::MSG, "m"),
      branch(Assembler::JMP, -1, "missing"),
  });
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.report,
            "Assembler Error (line: 3): register does not exist\n"
            "Assembler Error (line: 7): label 'missing' not found\n");
  // The faulty register field and the unresolved target are encoded as zero, and the failed list
  // gets no closing zero word.
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x40000001, 0x40000000, 0xFE000000}));
}

TEST(AssembleString, LineNumbersCountEveryTextLine) {
  const auto result = assembleText("\n// comment\nloop:\n  addi R1, R0, 2000000\n\nbrz R1, lop\n");
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.report,
            "Assembler Error (line: 4): value 2000000 is out of range for 20 bits\n"
            "Assembler Error (line: 6): label 'lop' not found\n");
}

TEST(AssembleString, FailedLineDropsItsStatementButKeepsItsAddress) {
  // The rejected first line emits no word yet still takes address 0, so "l" is address 1 although
  // nop is the first word, and jmp encodes 1.
  const auto result = assembleText("addi R1 R2\nl: nop\njmp l");
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.report,
            "Assembler Error (line: 1): syntax error, unexpected REGISTER, expecting end of "
            "file\n");
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x40000000, 0xFE000001}));
}

TEST(AssembleString, UnknownMnemonicFailsTheText) {
  // The unknown command emits no word; the closing zero word is still present here.
  const auto result = assembleText("nop\nfoo R1");
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.report, "Assembler Error (line: 2): unknown command: foo\n");
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x40000000, 0}));
}

TEST(AssembleString, RepeatedLabelKeepsItsFirstAddress) {
  // The second definition is reported and ignored, so jmp still targets address 0.
  const auto result = assembleText("a: nop\na: nop\njmp a");
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.report, "Assembler Error (line: 2): label a defined multiple times\n");
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x40000000, 0x40000000, 0xFE000000}));
}

// Assembling again on the same object must reset words, labels and report, or the second run would
// see "loop" defined twice.
TEST(AWGAssembler, AnotherAssemblyStartsOver) {
  const DeviceConstants constants = assemblerConstants();
  AWGAssembler assembler(constants);
  const std::string text = "loop: nop\njmp loop";
  assembler.assembleString(text);
  const std::vector<std::uint32_t> first = wordsOf(assembler);
  assembler.assembleString(text);
  EXPECT_EQ(wordsOf(assembler), first);
  EXPECT_EQ(assembler.getReport(), "");
  std::ostringstream listing;
  assembler.printOpcode(0, listing);
  // The listing prints each label on its own line, then one "address: word source" line per word,
  // ending with the appended end word.
  EXPECT_EQ(listing.str(),
            "loop\n00000000: 40000000 loop: nop\n00000001: fe000000 jmp loop\n"
            "00000002: 00000000 \tend\n");
}

TEST(PrintOpcode, ListsLabelsWordsAndSourceAndRestoresTheStream) {
  const DeviceConstants constants = assemblerConstants();
  AWGAssembler assembler(constants);
  assembler.assembleAsmList({labelEntry("loop"), labelEntry("again"),
                             withImmediate(instruction(Assembler::ADDI, 1, -1, 0), Immediate(10)),
                             branch(Assembler::BRGZ, 1, "loop")});
  std::ostringstream listing;
  listing << std::setfill('*') << std::showbase;
  const auto flags = listing.flags();
  // A start of -2 shows that addresses print as 32-bit hex and wrap from fffffffe to 00000000.
  assembler.printOpcode(-2, listing);
  EXPECT_EQ(listing.str(),
            "loop\n"
            "fffffffe: 4100000a \taddi R1, R0, 10\n"
            "ffffffff: f5100000 \tbrgz R1, loop\n"
            "00000000: 00000000 \tend\n");
  // The stream's flags and fill must be as they were, and the 255 written below must come out in
  // decimal, proving no hex setting was left behind.
  EXPECT_EQ(listing.flags(), flags);
  EXPECT_EQ(listing.fill(), '*');
  listing.str("");
  listing << 255;
  EXPECT_EQ(listing.str(), "255");
}

TEST(PrintOpcode, WithoutListingTextsShowsTheLabelsAndTheEnd) {
  const DeviceConstants constants = assemblerConstants();
  AWGAssembler assembler(constants);
  assembler.assembleAsmList({labelEntry("loop"), instruction(Assembler::ADDI, 1, -1, 0),
                             labelEntry("next"), branch(Assembler::BRGZ, 1, "loop")},
                            AWGAssembler::Listing::Skip);
  EXPECT_EQ(wordsOf(assembler), (std::vector<std::uint32_t>{0x41000000, 0xF5100000, 0}));
  std::ostringstream listing;
  assembler.printOpcode(0, listing);
  EXPECT_EQ(listing.str(), "loop\nnext\n00000002: 00000000 \tend\n");
}

TEST(AssembleStringToExpressionsVec, StatementsCommentsAndPlaceholders) {
  const DeviceConstants constants = assemblerConstants();
  AWGAssembler assembler(constants);
  // Parses without encoding: trailing // comments stay on their statement, a comment-only line
  // becomes COMMENT, "placeholder # {...}" becomes EMPTY carrying the text after "#",
  // "#disableOpt" sets the flag, and blank or block-comment lines yield nothing.
  const auto statements = assembler.assembleStringToExpressionsVec(
      "start:\n"
      "\taddi R2, R0, 5      // five\n"
      "\t                        // a note\n"
      "placeholder # {\"type\": 2}\n"
      "\tmsg \"done\" #disableOpt\n"
      "\n"
      "/* block // not a line comment */\n");
  ASSERT_EQ(statements.size(), 5u);
  EXPECT_EQ(statements[0]->command, Assembler::LABEL);
  EXPECT_EQ(statements[1]->command, Assembler::ADDI);
  EXPECT_EQ(statements[1]->comment, " five");
  EXPECT_EQ(statements[2]->command, Assembler::COMMENT);
  EXPECT_EQ(statements[2]->comment, " a note");
  EXPECT_EQ(statements[3]->command, Assembler::EMPTY);
  EXPECT_EQ(statements[3]->node, "{\"type\": 2}");
  EXPECT_EQ(statements[4]->command, Assembler::MSG);
  EXPECT_TRUE(statements[4]->disableOpt);
  EXPECT_FALSE(statements[1]->disableOpt);
  // Parsing alone leaves the assembler with no words.
  EXPECT_TRUE(assembler.getOpcode().empty());
}

TEST(AssembleStringToExpressionsVec, SyntaxErrorFailsTheText) {
  // runAssembly lets the parse-only entry be checked for failure and report like the other
  // entries.
  const auto result = testing::runAssembly([](AWGAssembler& assembler) {
    assembler.assembleStringToExpressionsVec("nop\naddi R1,, R2");
  });
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.report,
            "Assembler Error (line: 2): syntax error, unexpected ',', expecting REGISTER or "
            "STRING or NUMBER\n");
}

TEST(AssembleString, HostileInputIsReportedNotFatal) {
  std::string manyOperands = "addi R1";
  for (int i = 0; i < 100000; ++i) manyOperands += ", 1";
  // The length 8 is given explicitly so the embedded NUL and the bytes after it stay in the text.
  const std::string binary("nop\0\x01\xff\x7f", 8);
  const std::string unterminated = "msg \"never closed\n/* open block\nnop";
  // Very many operands, raw bytes, unclosed literals and comments, and deep parentheses must each
  // end in a failed assembly with a report rather than a crash.
  for (const std::string& text : {manyOperands, binary, unterminated, std::string(20000, '(')}) {
    const auto result = assembleText(text);
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.report.empty());
  }
}

class AssemblerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name make the folder unique, so concurrent test runs do not share
    // files.
    folder_ = std::filesystem::temp_directory_path() /
              ("vesl_assembler_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  // Removing the folder after each test keeps files from one test out of the next.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::string writeSource(const std::string& name, const std::string& text) const {
    // Binary mode writes the text byte for byte, with no newline translation.
    std::ofstream(path(name), std::ios::binary) << text;
    return path(name);
  }

  std::filesystem::path folder_;
  const DeviceConstants constants_ = assemblerConstants();
};

TEST_F(AssemblerFiles, MissingInputFile) {
  AWGAssembler assembler(constants_);
  const std::string missing = path("missing.asm");
  try {
    assembler.assembleFile(missing);
    FAIL() << "no exception";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()), "Input file '" + missing + "' does not exist");
  }
}

TEST_F(AssemblerFiles, FolderReadsAsEmptyText) {
  AWGAssembler assembler(constants_);
  // A folder as input neither throws nor reports; it assembles to no words.
  assembler.assembleFile(folder_.string());
  EXPECT_TRUE(assembler.getOpcode().empty());
  EXPECT_EQ(assembler.getReport(), "");
}

TEST_F(AssemblerFiles, WritesTheAssembledFileOnce) {
  AWGAssembler assembler(constants_);
  assembler.assembleFile(writeSource("prog.asm", "nop\nwwvf\n"));
  EXPECT_EQ(wordsOf(assembler), (std::vector<std::uint32_t>{0x40000000, 0xF1000000, 0}));
  // Writing hands the words over to the file and leaves the assembler empty, so the second write
  // creates no file.
  assembler.writeToFile(path("prog.elf"));
  EXPECT_TRUE(std::filesystem::exists(path("prog.elf")));
  EXPECT_TRUE(assembler.getOpcode().empty());
  assembler.writeToFile(path("again.elf"));
  EXPECT_FALSE(std::filesystem::exists(path("again.elf")));
}

TEST_F(AssemblerFiles, NothingIsWrittenAfterAFailedOrEmptyAssembly) {
  AWGAssembler empty(constants_);
  // An empty list produces no words, so writeToFile writes no file.
  empty.assembleAsmList(std::vector<Assembler>{});
  empty.writeToFile(path("empty.elf"));
  EXPECT_FALSE(std::filesystem::exists(path("empty.elf")));

  AWGAssembler failed(constants_);
  ::testing::internal::CaptureStdout();
  // The failed assembly's report goes to standard output, which is captured here only to keep it
  // out of the test log.
  EXPECT_THROW(failed.assembleString("ld R99, 1"), QXAWGCompilerException);
  ::testing::internal::GetCapturedStdout();
  failed.writeToFile(path("failed.elf"));
  EXPECT_FALSE(std::filesystem::exists(path("failed.elf")));
}

TEST_F(AssemblerFiles, UnwritablePathIsReported) {
  AWGAssembler assembler(constants_);
  assembler.assembleString("nop");
  const std::string target = path("no_such_folder/out.elf");
  try {
    // With a missing parent folder the write throws, naming the target path.
    assembler.writeToFile(target);
    FAIL() << "no exception";
  } catch (const QXAWGCompilerException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not write to file '" + target + "': invalid path or filename");
  }
}

}  // namespace
}  // namespace vexil
