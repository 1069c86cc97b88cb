#pragma once
// One sequencer instruction as the code generator builds, optimises and
// lists it. A real command's value is the opcode template of its 32-bit
// machine word, so the machine-code assembler starts each word from it.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codegen/Immediate.hpp"
#include "codegen/ImmediateList.hpp"
#include "codegen/InlineText.hpp"
#include "codegen/SparseText.hpp"
#include "foundation/AsmRegister.hpp"

namespace vexil {

class Assembler {
 public:
  // Values above 5 and below -1 are machine-word templates; 0 to 5 and -1
  // are pseudo commands that never become words of their own.
  enum Command : std::int32_t {
    EMPTY = -1,  // no instruction: a deleted entry, or a placeholder with a node
    END = 0,
    NOP = 1,
    LABEL = 2,
    MSG = 3,
    COMMENT = 4,  // a line that holds only a comment
    ERR = 5,
    PRF = 0x10000000,
    WVF = 0x20000000,
    WVFI = 0x30000000,
    WVFS = 0x30000001,
    ADDI = 0x40000000,
    ADDIU = 0x50000000,
    ADDR = 0x60000000,
    SUBR = 0x60000001,
    ANDR = 0x60000002,
    ORR = 0x60000003,
    XNORR = 0x60000004,
    SSL = 0x60000005,
    SSR = 0x60000006,
    XORR = 0x60000007,
    ANDI = 0x70000000,
    ANDIU = static_cast<std::int32_t>(0x80000000u),
    ORI = static_cast<std::int32_t>(0x90000000u),
    ORIU = static_cast<std::int32_t>(0xA0000000u),
    XNORI = static_cast<std::int32_t>(0xB0000000u),
    XNORIU = static_cast<std::int32_t>(0xC0000000u),
    LD = static_cast<std::int32_t>(0xD0000000u),
    WTRIG = static_cast<std::int32_t>(0xE0000000u),
    WPRF = static_cast<std::int32_t>(0xF0000000u),
    WWVFQ = WPRF,  // one command, printed as "wprf"
    WWVF = static_cast<std::int32_t>(0xF1000000u),
    CWVF = static_cast<std::int32_t>(0xF2000000u),
    BRZ = static_cast<std::int32_t>(0xF3000000u),
    BRNZ = static_cast<std::int32_t>(0xF4000000u),
    BRGZ = static_cast<std::int32_t>(0xF5000000u),
    ST = static_cast<std::int32_t>(0xF6000000u),
    TRAP = static_cast<std::int32_t>(0xF7000000u),
    IRPT = static_cast<std::int32_t>(0xF8000000u),
    CWVFR = static_cast<std::int32_t>(0xF9000000u),
    WVFE = static_cast<std::int32_t>(0xFA000000u),
    WVFEI = static_cast<std::int32_t>(0xFB000000u),
    WVFET = static_cast<std::int32_t>(0xFC000000u),
    WTRIGI = static_cast<std::int32_t>(0xFD000000u),
    JMP = static_cast<std::int32_t>(0xFE000000u),
    SYNC = static_cast<std::int32_t>(0xFF000000u),
  };

  // The kind of a wvfs play, stored as the int 0 or 1 in leadImmediates.
  enum PlayDummyType : std::int32_t { PLAY_NORMAL = 0, PLAY_DUMMY = 1 };

  // Register use of a command (getCmdType), a bit set over the slots.
  enum RegisterUse : int {
    USES_NONE = 0,
    READS_A_C = 1,  // reads A and C
    WRITES_B = 2,   // writes B
    READS_A_WRITES_B = 3,
    READS_A_UPDATES_C = 7,  // reads A, reads and writes C
  };

  // Which slots the register operands of a text line fill, in text order.
  enum RegisterOrder : int {
    ORDER_NONE = 0,
    ORDER_A = 1,
    ORDER_B = 2,
    ORDER_C_A = 3,
    ORDER_B_A = 4,
  };

  explicit Assembler(Command command) : command(command) {}

  // One line of assembler text: operands in the order lead immediates, B, C,
  // A, trailing immediates, label; the comment padded to column 25.
  std::string str(bool withComment) const;
  // The same line appended to `out`, for texts of whole programs (a
  // std::string or an OwnedString).
  template <typename Text>
  void appendText(Text& out, bool withComment) const;
  // The register slots in the order the text form writes them and the
  // machine-code assembler reads them: B, C, A.
  std::array<const AsmRegister*, 3> registersInTextOrder() const { return {&regB, &regC, &regA}; }
  // The greatest valid register of the slots A, B and C; invalid when none.
  AsmRegister highestRegisterNumber() const;

  // The first mnemonic (in mnemonic order) with this value; "" when none.
  static std::string commandToString(Command command);
  // The command of a mnemonic (case-insensitive); EMPTY when it is none.
  static Command commandFromString(const std::string& mnemonic);
  // Machine-word layout class: 0, 1 (ld), 3 or 4 (top byte 0xF0 to 0xFF).
  static int getOpcodeType(Command command);
  static int getCycles(Command command);
  static int getCmdType(Command command);
  static int getRegisterOrder(Command command);

  // The register slots come first, beside the command, so that the entry
  // has no padding.
  Command command;
  AsmRegister regA;  // source
  AsmRegister regB;  // destination
  AsmRegister regC;  // second operand, read and written by the register ALU commands
  ImmediateList leadImmediates;
  ImmediateList immediates;
  InlineText label;  // the name of a label entry, or a branch target
  SparseText comment;
};

// Mnemonic to command, ordered by mnemonic: the 43 mnemonics of the
// instruction set. Built once at load time and only read afterwards.
extern const std::map<std::string, Assembler::Command> cmdMap;

}  // namespace vexil
