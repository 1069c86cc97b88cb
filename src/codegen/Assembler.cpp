/*
 * Holds the instruction set as one table row per mnemonic, giving the layout class, cycles,
 * register use and operand order. Two indexes are built over the table on first use. Rows sorted
 * by value and bucketed by the value's top byte answer lookups by command, and a map answers
 * lookups by mnemonic text. The static accessors fall back to 0, USES_NONE or ORDER_NONE for
 * values with no row. The same lookup also turns an entry into its one-line text form.
 */
#include "codegen/Assembler.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <locale>
#include <string_view>
#include <utility>

namespace vexil {
namespace {

// Everything the code generator and the assembler need to know about a
// command, one row per mnemonic.
struct CommandInfo {
  std::string_view mnemonic;
  Assembler::Command command;
  int format;         // machine-word layout class
  int cycles;         // sequencer cycles the instruction takes
  int registerUse;    // Assembler::RegisterUse
  int registerOrder;  // Assembler::RegisterOrder
};

using A = Assembler;

// WWVFQ has the same value as WPRF, so two rows share one value. A lookup by value finds "wprf"
// because it sorts first among mnemonics.
constexpr std::array<CommandInfo, 43> kCommands{{
    {"prf", A::PRF, 3, 1, A::READS_A_C, A::ORDER_C_A},
    {"wvf", A::WVF, 3, 1, A::READS_A_C, A::ORDER_C_A},
    {"wvfi", A::WVFI, 3, 1, A::READS_A_C, A::ORDER_C_A},
    {"wvfs", A::WVFS, 3, 1, A::READS_A_C, A::ORDER_A},
    {"addi", A::ADDI, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"addiu", A::ADDIU, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"addr", A::ADDR, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"subr", A::SUBR, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"andr", A::ANDR, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"orr", A::ORR, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"xnorr", A::XNORR, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"ssl", A::SSL, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"ssr", A::SSR, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"xorr", A::XORR, 3, 1, A::READS_A_UPDATES_C, A::ORDER_C_A},
    {"andi", A::ANDI, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"andiu", A::ANDIU, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"ori", A::ORI, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"oriu", A::ORIU, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"xnori", A::XNORI, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"xnoriu", A::XNORIU, 3, 1, A::READS_A_WRITES_B, A::ORDER_B_A},
    {"ld", A::LD, 1, 1, A::WRITES_B, A::ORDER_B},
    {"wtrig", A::WTRIG, 3, 1, A::READS_A_C, A::ORDER_C_A},
    {"wprf", A::WPRF, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"wwvfq", A::WWVFQ, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"wwvf", A::WWVF, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"cwvf", A::CWVF, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"brz", A::BRZ, 4, 3, A::READS_A_C, A::ORDER_A},
    {"brnz", A::BRNZ, 4, 3, A::READS_A_C, A::ORDER_A},
    {"brgz", A::BRGZ, 4, 3, A::READS_A_C, A::ORDER_A},
    {"st", A::ST, 4, 1, A::READS_A_C, A::ORDER_A},
    {"trap", A::TRAP, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"irpt", A::IRPT, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"cwvfr", A::CWVFR, 4, 1, A::READS_A_C, A::ORDER_A},
    {"wvfe", A::WVFE, 4, 1, A::READS_A_C, A::ORDER_A},
    {"wvfei", A::WVFEI, 4, 1, A::READS_A_C, A::ORDER_NONE},
    {"wvfet", A::WVFET, 4, 1, A::READS_A_C, A::ORDER_A},
    {"wtrigi", A::WTRIGI, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"jmp", A::JMP, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"sync", A::SYNC, 4, 1, A::USES_NONE, A::ORDER_NONE},
    {"end", A::END, 0, 0, A::USES_NONE, A::ORDER_NONE},
    {"nop", A::NOP, 3, 1, A::USES_NONE, A::ORDER_NONE},
    {"msg", A::MSG, 0, 0, A::USES_NONE, A::ORDER_NONE},
    {"err", A::ERR, 0, 0, A::USES_NONE, A::ORDER_NONE},
}};

// The rows ordered by value (and by mnemonic among rows of one value), with
// where the rows of each top byte begin: the optimiser, the listings and the
// assemblers classify every instruction they visit, and a value's top byte
// leaves at most eight rows to compare.
struct RowsByValue {
  std::array<const CommandInfo*, kCommands.size()> rows{};
  // For each top byte t, firstOfTopByte[t] holds the first sorted row whose top byte is t or more.
  // Entry 256 holds the row count, so [t + 1] exists for t = 255. The 43 rows fit in uint8_t.
  std::array<std::uint8_t, 257> firstOfTopByte{};
};

const RowsByValue& rowsByValue() {
  static const RowsByValue index = [] {
    RowsByValue built;
    for (std::size_t i = 0; i < kCommands.size(); ++i) built.rows[i] = &kCommands[i];
    const auto key = [](const CommandInfo* row) {
      // The value is compared as unsigned, so values with top byte 0x80 and above sort after the
      // positive ones. Pseudo commands 0 to 5 fall into top byte 0.
      return std::pair(static_cast<std::uint32_t>(row->command), row->mnemonic);
    };
    std::sort(built.rows.begin(), built.rows.end(),
              [&](const CommandInfo* a, const CommandInfo* b) { return key(a) < key(b); });
    std::size_t row = 0;
    for (std::size_t top = 0; top <= 256; ++top) {
      // Worked example: the eight rows from ADDR to XORR all have top byte 0x60, so
      // firstOfTopByte[0x60] and firstOfTopByte[0x61] are eight apart.
      while (row < built.rows.size() && static_cast<std::uint32_t>(built.rows[row]->command) >> 24 < top) {
        ++row;
      }
      built.firstOfTopByte[top] = static_cast<std::uint8_t>(row);
    }
    return built;
  }();
  return index;
}

// The first row (in mnemonic order) of a command value; nullptr for values
// without a row (label, comment line, empty command, anything else), which
// classify as all zeros.
const CommandInfo* findCommand(Assembler::Command command) {
  const RowsByValue& index = rowsByValue();
  // The unsigned shift gives 0 to 255. LABEL (2) and COMMENT (4) land in the bucket of end, nop,
  // msg and err without matching any of them. EMPTY (-1) lands in 0xFF, where only sync lives, so
  // all three get nullptr.
  const std::uint32_t top = static_cast<std::uint32_t>(command) >> 24;
  for (std::size_t i = index.firstOfTopByte[top]; i < index.firstOfTopByte[top + 1]; ++i) {
    if (index.rows[i]->command == command) return index.rows[i];
  }
  return nullptr;
}

std::map<std::string, Assembler::Command> buildCommandMap() {
  std::map<std::string, Assembler::Command> map;
  // The mnemonics are unique, so every row yields its own key. Both "wprf" and "wwvfq" map to one
  // value.
  for (const CommandInfo& info : kCommands) map.emplace(std::string(info.mnemonic), info.command);
  return map;
}

// Built on first use as well, so that other load-time tables may use it.
const std::map<std::string, Assembler::Command>& commandMap() {
  static const std::map<std::string, Assembler::Command> map = buildCommandMap();
  return map;
}

constexpr std::size_t kCommentColumn = 25;

// A value's first mnemonic in mnemonic order; empty when it has none.
std::string_view mnemonicOf(Assembler::Command command) {
  const CommandInfo* row = findCommand(command);
  return row == nullptr ? std::string_view() : row->mnemonic;
}

}  // namespace

const std::map<std::string, Assembler::Command> cmdMap = commandMap();

std::string Assembler::str(bool withComment) const {
  std::string text;
  appendText(text, withComment);
  return text;
}

template <typename Text>
void Assembler::appendText(Text& out, bool withComment) const {
  // A label entry prints only its name and a colon: no tab and no comment.
  if (command == LABEL) {
    out += label.view();
    out += ':';
    return;
  }
  // The comment column is measured from where this line starts in `out`, not from the start of a
  // whole program text.
  const std::size_t start = out.size();
  out += '\t';
  out += mnemonicOf(command);
  for (const Immediate& immediate : leadImmediates) {
    out += ' ';
    immediate.appendText(out);
    out += ',';
  }
  // Worked example: addi with B = R2, A = R1 and immediate 5 gives "\taddi R2, R1, 5". Each
  // operand leaves a comma, and the final comma is dropped below.
  for (const AsmRegister* reg : registersInTextOrder()) {
    if (!reg->isValid()) continue;
    out += " R";
    appendDecimal(out, static_cast<int>(*reg));
    out += ',';
  }
  for (const Immediate& immediate : immediates) {
    out += ' ';
    immediate.appendText(out);
    out += ',';
  }
  if (!label.empty()) {
    out += ' ';
    out += label.view();
  }
  // `out` holds at least the tab, so back() is always valid. A label operand adds no comma, so the
  // line keeps its name intact.
  if (out.back() == ',') out.pop_back();

  if (withComment && (command == COMMENT || !comment.empty())) {
    // Worked example: "\tnop" is 4 characters, so 21 spaces follow and "// " starts at offset 25.
    // A longer line gets "// " directly after it. A COMMENT entry has no mnemonic, so only the tab
    // and the padding come before it.
    if (out.size() - start < kCommentColumn) out.resize(start + kCommentColumn, ' ');
    out += "// ";
    out += comment.view();
  }
}

// The template is defined in this file, so only these two text types can be used with it.
template void Assembler::appendText(std::string&, bool) const;
template void Assembler::appendText(OwnedString&, bool) const;

AsmRegister Assembler::highestRegisterNumber() const {
  AsmRegister highest;
  // Invalid slots are skipped. The first valid slot seeds the result, and any later slot with a
  // larger number replaces it.
  for (const AsmRegister* reg : {&regA, &regB, &regC}) {
    if (!reg->isValid()) continue;
    if (!highest.isValid() || static_cast<int>(*reg) > static_cast<int>(highest)) highest = *reg;
  }
  return highest;
}

std::string Assembler::commandToString(Command command) { return std::string(mnemonicOf(command)); }

Assembler::Command Assembler::commandFromString(const std::string& mnemonic) {
  std::string lower = mnemonic;
  // Lower-cases with a copy of the global locale, so commandFromString("LD") finds LD.
  const std::locale locale;
  for (char& c : lower) c = std::tolower(c, locale);
  const auto& map = commandMap();
  auto it = map.find(lower);
  return it == map.end() ? EMPTY : it->second;
}

// This and the next three accessors share the row lookup by value, and they return the zero member
// for values that have no row.
int Assembler::getOpcodeType(Command command) {
  const CommandInfo* info = findCommand(command);
  return info ? info->format : 0;
}

int Assembler::getCycles(Command command) {
  const CommandInfo* info = findCommand(command);
  return info ? info->cycles : 0;
}

int Assembler::getCmdType(Command command) {
  const CommandInfo* info = findCommand(command);
  return info ? info->registerUse : USES_NONE;
}

int Assembler::getRegisterOrder(Command command) {
  const CommandInfo* info = findCommand(command);
  return info ? info->registerOrder : ORDER_NONE;
}

}  // namespace vexil
