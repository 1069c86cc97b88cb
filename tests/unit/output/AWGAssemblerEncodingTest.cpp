// Machine words of every mnemonic and the operand diagnostics of the encoder.

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "AssemblerFixture.hpp"

namespace vexil {
namespace {

using testing::assembleText;

// One mnemonic with a statement and its expected word; e.g. 0x11200064 for "prf R1, R2, 100" holds
// 1 in the top nibble, the registers 1 and 2 in the next two nibbles and 100 (0x64) in the low
// bits.
struct Encoding {
  const char* mnemonic;
  const char* statement;
  std::uint32_t word;
};

// One statement per mnemonic of the instruction set, with its machine word.
constexpr Encoding kEncodings[] = {
    {"end", "end", 0x00000000},
    {"nop", "nop", 0x40000000},
    {"prf", "prf R1, R2, 100", 0x11200064},
    {"wvf", "wvf R3, R4, 0x10", 0x23400010},
    {"wvfi", "wvfi R1, R2, 7", 0x31200007},
    {"wvfs", "wvfs 1, R2, 5", 0x31200005},
    {"addi", "addi R1, R0, -1", 0x410FFFFF},
    {"addiu", "addiu R2, R3, 0xFFFFF", 0x523FFFFF},
    {"andi", "andi R1, R2, 3", 0x71200003},
    {"andiu", "andiu R1, R2, 3", 0x81200003},
    {"ori", "ori R1, R2, 3", 0x91200003},
    {"oriu", "oriu R1, R2, 3", 0xA1200003},
    {"xnori", "xnori R1, R2, 3", 0xB1200003},
    {"xnoriu", "xnoriu R1, R2, 3", 0xC1200003},
    {"addr", "addr R1, R2", 0x61200000},
    {"subr", "subr R1, R2", 0x61200001},
    {"andr", "andr R1, R2", 0x61200002},
    {"orr", "orr R1, R2", 0x61200003},
    {"xnorr", "xnorr R1, R2", 0x61200004},
    {"ssl", "ssl R1, R2", 0x61200005},
    {"ssr", "ssr R1, R2", 0x61200006},
    {"xorr", "xorr R1, R2", 0x61200007},
    {"wtrig", "wtrig R1, R2", 0xE1200000},
    {"ld", "ld R3, 0x123", 0xD3000123},
    {"wprf", "wprf", 0xF0000000},
    {"wwvfq", "wwvfq", 0xF0000000},
    {"wwvf", "wwvf", 0xF1000000},
    {"cwvf", "cwvf 16777215", 0xF2FFFFFF},
    {"brz", "brz R1, 3", 0xF3100003},
    {"brnz", "brnz R2, 0xFFFFF", 0xF42FFFFF},
    {"brgz", "brgz R15, 1", 0xF5F00001},
    {"st", "st R3, 1023", 0xF63003FF},
    {"trap", "trap", 0xF7000000},
    {"irpt", "irpt", 0xF8000000},
    {"cwvfr", "cwvfr R2", 0xF9200000},
    {"wvfe", "wvfe R1, 9", 0xFA100009},
    {"wvfei", "wvfei R1, 9", 0xFB100009},
    {"wvfet", "wvfet R1, 9", 0xFC100009},
    {"wtrigi", "wtrigi 31", 0xFD00001F},
    {"jmp", "jmp 7", 0xFE000007},
    {"sync", "sync", 0xFF000000},
    {"msg", "msg", 0x00000003},
    {"err", "err", 0x00000005},
};

class MnemonicEncoding : public ::testing::TestWithParam<Encoding> {};

// Every successful assembly ends with a zero word, so the statement's own word is the first one
// and the last is always 0.
TEST_P(MnemonicEncoding, EncodesToItsWord) {
  const Encoding& encoding = GetParam();
  const auto result = assembleText(encoding.statement);
  EXPECT_FALSE(result.failed) << result.report;
  ASSERT_FALSE(result.words.empty());
  EXPECT_EQ(result.words[0], encoding.word) << std::hex << result.words[0];
  EXPECT_EQ(result.words.back(), 0u);
}

// Each case is named after its mnemonic, which requires the mnemonics in the table to be distinct
// and usable as test names.
INSTANTIATE_TEST_SUITE_P(EveryMnemonic, MnemonicEncoding, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.mnemonic); });

// Walks cmdMap, so any mnemonic added to it without a row in kEncodings fails here.
TEST(MnemonicEncodingTable, CoversTheWholeInstructionSet) {
  std::set<std::string> covered;
  for (const Encoding& encoding : kEncodings) covered.insert(encoding.mnemonic);
  for (const auto& [mnemonic, command] : cmdMap)
    EXPECT_TRUE(covered.count(mnemonic)) << mnemonic << " has no encoding case";
}

TEST(MnemonicEncoding, UpperCaseMnemonicsAndOperandFormsAgree) {
  // Mnemonics and register prefixes ignore case, leading zeros in a register number and an
  // explicit plus sign are accepted, and nop encodes the same word whatever operands it is given.
  const auto result = assembleText("ADDI r1, R000, +7\nwvfs 0, R2, 5\nnop R1, 5");
  EXPECT_FALSE(result.failed) << result.report;
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x41000007, 0x30200005, 0x40000000, 0}));
}

TEST(MnemonicEncoding, NegativeValuesWithinTheSignedRangeKeepTheirLowBits) {
  // -524288 is the lowest 20-bit signed value and encodes as 0x80000, a lead operand of -1 leaves
  // its low bit 1, and 0xFFFFFFFF keeps only its low 20 bits, 0xFFFFF.
  const auto result = assembleText("addi R1, R0, -524288\nwvfs -1, R2, 0\nld R1, 0xFFFFFFFF");
  EXPECT_FALSE(result.failed) << result.report;
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x41080000, 0x31200000, 0xD10FFFFF, 0}));
}

// A shift carries its operation in the low bits; a third operand is accepted
// but must not change the instruction.
TEST(MnemonicEncoding, ThirdOperandOfAShiftKeepsTheShift) {
  // The third operands 2 and 1 leave the shift codes 5 and 6 in the low bits untouched.
  const auto result = assembleText("ssl R1, R2, 2\nssr R1, R2, 1");
  EXPECT_FALSE(result.failed) << result.report;
  EXPECT_EQ(result.words, (std::vector<std::uint32_t>{0x61200005, 0x61200006, 0}));
}

// A faulty statement with the word it still yields and the exact report text.
struct Diagnosed {
  const char* statement;
  std::uint32_t word;
  const char* report;
};

// Boundaries just past each field: 1048576 is 2^20, -524289 is one below the 20-bit signed
// minimum, -8388609 one below -2^23, 32 one above the 5-bit maximum of 31, and user registers run
// from 0 to 1023.
constexpr Diagnosed kDiagnosed[] = {
    {"addi R1, R0, 1048576", 0x41000000,
     "Assembler Error (line: 1): value 1048576 is out of range for 20 bits\n"},
    {"addi R1, R0, -524289", 0x41000000,
     "Assembler Error (line: 1): value -524289 is out of range for 20 bits\n"},
    {"cwvf -8388609", 0xF2000000,
     "Assembler Error (line: 1): value -8388609 is out of range for 24 bits\n"},
    {"wtrigi 32", 0xFD000000, "Assembler Error (line: 1): value 32 is out of range for 5 bits\n"},
    {"st R3, 1024", 0xF6300000,
     "Assembler Error (line: 1): user register does not exist, just 1024 registers available\n"},
    {"st R3, -1", 0xF6300000,
     "Assembler Error (line: 1): user register does not exist, just 1024 registers available\n"},
    {"ld R16, 5", 0xD0000005, "Assembler Error (line: 1): register does not exist\n"},
    {"addr R1, R2, R3", 0x61200000,
     "Assembler Error (line: 1): addr, subr, andr, orr and xnorr expect exactly 2 arguments\n"
     "Assembler Error (line: 1): wrong argument type, expected value\n"},
    {"subr R1, R2, 8", 0x61200009,
     "Assembler Error (line: 1): addr, subr, andr, orr and xnorr expect exactly 2 arguments\n"},
    {"xorr R1", 0,
     "Assembler Error (line: 1): instruction xorr (opcode 3) expects at least 2 "
     "argument(s), 1 argument(s) given\n"},
    {"ssl R1, R2, R3", 0x61200005,
     "Assembler Error (line: 1): wrong argument type, expected value\n"},
    {"ssr R1, R2, 1048576", 0x61200006,
     "Assembler Error (line: 1): value 1048576 is out of range for 20 bits\n"},
    {"end R1", 0, "Assembler Error (line: 1): instruction end (opcode 0) expects 0 arguments\n"},
    {"ld R1", 0, "Assembler Error (line: 1): instruction ld (opcode 1) expects 2 arguments\n"},
    {"addi R1", 0,
     "Assembler Error (line: 1): instruction addi (opcode 3) expects at least 2 "
     "argument(s), 1 argument(s) given\n"},
    {"jmp", 0,
     "Assembler Error (line: 1): instruction jmp (opcode 4) expects at least 1 "
     "argument(s), 0 argument(s) given\n"},
    {"wvfe R1", 0, "Assembler Error (line: 1): instruction wvfe (opcode 4) expects 2 arguments\n"},
    {"wwvfq R1", 0, "Assembler Error (line: 1): instruction wprf (opcode 4) expects 2 arguments\n"},
    {"wvfe R1, R2, 3", 0xFA000000,
     "Assembler Error (line: 1): instruction wvfe (opcode 4) expects 2 arguments\n"},
    {"brz R1, nowhere", 0xF3100000, "Assembler Error (line: 1): label 'nowhere' not found\n"},
    {"addi 5, R0, 1", 0x40000001,
     "Assembler Error (line: 1): wrong argument type, expected register\n"},
    {"addi R1, R0, R2", 0x41000000,
     "Assembler Error (line: 1): wrong argument type, expected value\n"},
    {"cwvfr 2", 0xF9000000, "Assembler Error (line: 1): wrong argument type, expected register\n"},
};

class EncodingDiagnostic : public ::testing::TestWithParam<Diagnosed> {};

// The assembly fails, yet the word of the faulty statement is still produced, with the offending
// field cleared.
TEST_P(EncodingDiagnostic, ReportsAndEncodesTheFaultyFieldAsZero) {
  const Diagnosed& diagnosed = GetParam();
  const auto result = assembleText(diagnosed.statement);
  EXPECT_TRUE(result.failed);
  EXPECT_EQ(result.report, diagnosed.report);
  // The report goes to standard output before the assembly fails.
  EXPECT_EQ(result.output, std::string(diagnosed.report) + "\n");
  // No closing zero word is appended to a failed program.
  ASSERT_EQ(result.words.size(), 1u);
  // The hex stream manipulator affects only the failure message, so a wrong word shows in
  // hexadecimal.
  EXPECT_EQ(result.words[0], diagnosed.word) << std::hex << result.words[0];
}

INSTANTIATE_TEST_SUITE_P(Operands, EncodingDiagnostic, ::testing::ValuesIn(kDiagnosed));

}  // namespace
}  // namespace vexil
