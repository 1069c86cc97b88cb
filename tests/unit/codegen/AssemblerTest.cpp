#include "codegen/Assembler.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vexil {
namespace {

using A = Assembler;

struct CommandRow {
  const char* mnemonic;
  std::uint32_t value;
  int format;
  int cycles;
  int registerUse;
  int registerOrder;
};

// The instruction set as the sequencer documents it.
const CommandRow kInstructionSet[] = {
    {"prf", 0x10000000, 3, 1, 1, 3},    {"wvf", 0x20000000, 3, 1, 1, 3},
    {"wvfi", 0x30000000, 3, 1, 1, 3},   {"wvfs", 0x30000001, 3, 1, 1, 1},
    {"addi", 0x40000000, 3, 1, 3, 4},   {"addiu", 0x50000000, 3, 1, 3, 4},
    {"addr", 0x60000000, 3, 1, 7, 3},   {"subr", 0x60000001, 3, 1, 7, 3},
    {"andr", 0x60000002, 3, 1, 7, 3},   {"orr", 0x60000003, 3, 1, 7, 3},
    {"xnorr", 0x60000004, 3, 1, 7, 3},  {"ssl", 0x60000005, 3, 1, 7, 3},
    {"ssr", 0x60000006, 3, 1, 7, 3},    {"xorr", 0x60000007, 3, 1, 7, 3},
    {"andi", 0x70000000, 3, 1, 3, 4},   {"andiu", 0x80000000, 3, 1, 3, 4},
    {"ori", 0x90000000, 3, 1, 3, 4},    {"oriu", 0xA0000000, 3, 1, 3, 4},
    {"xnori", 0xB0000000, 3, 1, 3, 4},  {"xnoriu", 0xC0000000, 3, 1, 3, 4},
    {"ld", 0xD0000000, 1, 1, 2, 2},     {"wtrig", 0xE0000000, 3, 1, 1, 3},
    {"wprf", 0xF0000000, 4, 1, 0, 0},   {"wwvfq", 0xF0000000, 4, 1, 0, 0},
    {"wwvf", 0xF1000000, 4, 1, 0, 0},   {"cwvf", 0xF2000000, 4, 1, 0, 0},
    {"brz", 0xF3000000, 4, 3, 1, 1},    {"brnz", 0xF4000000, 4, 3, 1, 1},
    {"brgz", 0xF5000000, 4, 3, 1, 1},   {"st", 0xF6000000, 4, 1, 1, 1},
    {"trap", 0xF7000000, 4, 1, 0, 0},   {"irpt", 0xF8000000, 4, 1, 0, 0},
    {"cwvfr", 0xF9000000, 4, 1, 1, 1},  {"wvfe", 0xFA000000, 4, 1, 1, 1},
    {"wvfei", 0xFB000000, 4, 1, 1, 0},  {"wvfet", 0xFC000000, 4, 1, 1, 1},
    {"wtrigi", 0xFD000000, 4, 1, 0, 0}, {"jmp", 0xFE000000, 4, 1, 0, 0},
    {"sync", 0xFF000000, 4, 1, 0, 0},   {"end", 0, 0, 0, 0, 0},
    {"nop", 1, 3, 1, 0, 0},             {"msg", 3, 0, 0, 0, 0},
    {"err", 5, 0, 0, 0, 0},
};

A::Command command(std::uint32_t value) { return static_cast<A::Command>(value); }

TEST(CommandTable, HoldsExactlyTheInstructionSet) {
  ASSERT_EQ(cmdMap.size(), std::size(kInstructionSet));
  for (const CommandRow& row : kInstructionSet) {
    SCOPED_TRACE(row.mnemonic);
    ASSERT_EQ(cmdMap.count(row.mnemonic), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(cmdMap.at(row.mnemonic)), row.value);
    EXPECT_EQ(A::getOpcodeType(command(row.value)), row.format);
    EXPECT_EQ(A::getCycles(command(row.value)), row.cycles);
    EXPECT_EQ(A::getCmdType(command(row.value)), row.registerUse);
    EXPECT_EQ(A::getRegisterOrder(command(row.value)), row.registerOrder);
  }
}

}  // namespace
}  // namespace vexil
