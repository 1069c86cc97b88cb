/*
 * Tests the AsmCommands instruction emitters on two device generations, named Tarvik and Monder
 * here. Immediates too wide for one instruction are split. A small Registers sequencer model runs
 * the emitted ALU code, so the tests check what the code computes as well as its text. Further
 * tests cover the forms both generations share, line, id and protection stamping, refusals of
 * invalid registers, saturating value conversion, and the forms that differ or are refused per
 * generation. The Emitters fixture builds a two-device emitter with no wave table whose warnings
 * collect into a vector, and refusal turns a ResourcesException into its message.
 */
#include "codegen/AsmCommands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <variant>

#include "InstructionText.hpp"
#include "frontend/ResourcesCounters.hpp"
#include "frontend/ResourcesException.hpp"
#include "device/AWGCompilerConfig.hpp"

namespace vexil {
namespace {

using test::describe;
using Strings = std::vector<std::string>;

// Register 0, which the model always reads as zero.
const AsmRegister R0(0);
AsmRegister R(int n) { return AsmRegister(n); }
// A default-constructed register, used to trigger the "without valid register" refusals.
const AsmRegister invalid;

constexpr std::int32_t kTarvik = 1;
constexpr std::int32_t kMonder = 2;

class Emitters : public testing::Test {
 protected:
  // Tarvik unless a test builds another emitter with makeCommands.
  explicit Emitters(std::int32_t deviceType = kTarvik) : commands(makeCommands(deviceType)) {}

  std::unique_ptr<AsmCommands> makeCommands(std::int32_t deviceType) {
    AWGCompilerConfig config;
    config.deviceType = deviceType;
    config.deviceCount = 2;
    // The warning callback captures this, so emitters built here must not outlive the fixture.
    return std::make_unique<AsmCommands>(
        config, nullptr, [this](const std::string& text) { warnings.push_back(text); });
  }

  // The message of the ResourcesException the call throws, or "" when it returns.
  static std::string refusal(const std::function<void()>& call) {
    try {
      call();
    } catch (const ResourcesException& e) {
      return e.what();
    }
    return "";
  }

  Strings warnings;
  std::unique_ptr<AsmCommands> commands;
};

// A sequencer model of the ALU commands the constant splitting uses, to
// check that the emitted code computes what was asked.
struct Registers {
  // Registers never written read as 0, because operator[] inserts them.
  std::map<int, std::uint32_t> values;

  std::uint32_t& operator[](AsmRegister reg) { return values[static_cast<int>(reg)]; }

  void run(const AsmList& list) {
    for (const AsmList::Asm& entry : list.entries) execute(entry.assembler);
  }

  void execute(const Assembler& in) {
    // The first immediate goes through int to uint32, so negative immediates sign-extend to all 32
    // bits.
    const auto imm = [&] { return static_cast<std::uint32_t>(static_cast<int>(in.immediates[0])); };
    const std::uint32_t a = in.regA == R0 ? 0 : (*this)[in.regA];
    switch (in.command) {
      case Assembler::ADDI: (*this)[in.regB] = a + imm(); break;
      // ADDIU adds its immediate to the upper 20 bits: 127 adds 127 << 12 = 520192.
      case Assembler::ADDIU: (*this)[in.regB] = a + (imm() << 12); break;
      case Assembler::ANDI: (*this)[in.regB] = a & imm(); break;
      case Assembler::ORI: (*this)[in.regB] = a | imm(); break;
      case Assembler::XNORI: (*this)[in.regB] = ~(a ^ imm()); break;
      // The register forms write regC, which is also their first operand.
      case Assembler::ANDR: (*this)[in.regC] &= a; break;
      case Assembler::ORR: (*this)[in.regC] |= a; break;
      case Assembler::XNORR: (*this)[in.regC] = ~((*this)[in.regC] ^ a); break;
      default: FAIL() << "unexpected instruction " << in.str(false);
    }
  }
};

struct SplitCase {
  const char* name;
  Assembler::Command command;
  int d;
  int s;
  std::int32_t value;
  Strings expected;
};

// A single addi holds -524287 to 524286; outside that range the value splits into its low 12 bits
// and an addiu of the rest. 524287 gives 4095 + (127 << 12). -524288 gives 0 + (1048448 << 12),
// which wraps to -524288. The logic forms build the whole constant in the destination from A0 and
// then combine it with the source: 600000 = 1984 + (146 << 12).
const SplitCase kSplitCases[] = {
    {"AddiUpperBound", Assembler::ADDI, 5, 3, 524286, {"addi B5 A3 i524286"}},
    {"AddiAboveBound", Assembler::ADDI, 5, 3, 524287, {"addi B5 A3 i4095", "addiu B5 A5 u127"}},
    {"AddiLowerBound", Assembler::ADDI, 5, 3, -524287, {"addi B5 A3 i-524287"}},
    {"AddiBelowBound", Assembler::ADDI, 5, 3, -524288, {"addi B5 A3 i0", "addiu B5 A5 u1048448"}},
    {"AddiSameRegister",
     Assembler::ADDI,
     5,
     5,
     0x12345678,
     {"addi B5 A5 i1656", "addiu B5 A5 u74565"}},
    {"OriSplit",
     Assembler::ORI,
     5,
     3,
     600000,
     {"addi B5 A0 u1984", "addiu B5 A5 u146", "orr C5 A3"}},
    {"AndiSplit",
     Assembler::ANDI,
     5,
     3,
     -600000,
     {"addi B5 A0 u2112", "addiu B5 A5 u1048429", "andr C5 A3"}},
    {"XnoriSplit",
     Assembler::XNORI,
     5,
     3,
     0x7FFFFFFF,
     {"addi B5 A0 u4095", "addiu B5 A5 u524287", "xnorr C5 A3"}},
    {"XnoriInRange", Assembler::XNORI, 5, 3, 1, {"xnori B5 A3 i1"}},
    {"AndiMinusOne", Assembler::ANDI, 4, 4, -1, {"andi B4 A4 i-1"}},
};

class ImmediateSplitting : public Emitters, public testing::WithParamInterface<SplitCase> {};

// Checks the exact instruction text of each case.
TEST_P(ImmediateSplitting, EmitsForm) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(describe(commands->alui(c.command, R(c.d), R(c.s), Immediate(c.value))), c.expected);
}

TEST_P(ImmediateSplitting, ComputesTheOperation) {
  const SplitCase& c = GetParam();
  // Runs the emitted code on four sources and compares the result with the operation done in
  // 32-bit unsigned arithmetic.
  for (std::uint32_t source : {0u, 0x0F0F0F0Fu, 0xFFFFFFFFu, 123456789u}) {
    Registers regs;
    regs[R(c.s)] = source;
    const std::uint32_t n = static_cast<std::uint32_t>(c.value);
    std::uint32_t expected = 0;
    switch (c.command) {
      case Assembler::ADDI: expected = source + n; break;
      case Assembler::ANDI: expected = source & n; break;
      case Assembler::ORI: expected = source | n; break;
      // XNORI is the only other command in the cases.
      default: expected = ~(source ^ n); break;
    }
    regs.run(commands->alui(c.command, R(c.d), R(c.s), Immediate(c.value)));
    EXPECT_EQ(regs[R(c.d)], expected) << std::hex << "source " << source;
  }
}

INSTANTIATE_TEST_SUITE_P(Alui, ImmediateSplitting, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// When the destination is also the source, building the constant there would overwrite the
// operand, so a fresh register comes from the thread's counter: 40 is used and the counter moves
// to 41.
TEST_F(Emitters, LogicOnItselfBuildsConstantInFreshRegister) {
  detail::threadRegisterCounter() = 40;
  const AsmList list = commands->xnori(R(7), R(7), Immediate(600000));
  EXPECT_EQ(describe(list), (Strings{"addi B40 A0 u1984", "addiu B40 A40 u146", "xnorr C7 A40"}));
  EXPECT_EQ(detail::threadRegisterCounter(), 41);

  // 0x00FF00FF is too wide for one instruction, so each logic form takes the fresh-register path
  // here.
  for (auto command : {Assembler::ANDI, Assembler::ORI, Assembler::XNORI}) {
    Registers regs;
    regs[R(7)] = 0x00F0F0F0;
    regs.run(commands->alui(command, R(7), R(7), Immediate(0x00FF00FF)));
    const std::uint32_t expected = command == Assembler::ANDI  ? 0x00F000F0
                                   : command == Assembler::ORI ? 0x00FFF0FF
                                                               : ~(0x00F0F0F0u ^ 0x00FF00FFu);
    EXPECT_EQ(regs[R(7)], expected) << Assembler::commandToString(command);
  }
}

// Every immediate kind prints as a signed int: 0xFFFFFFFF as -1, the text "text" as -1 and
// Value(3) as 3.
TEST_F(Emitters, ImmediateKindsConvertToInt) {
  EXPECT_EQ(describe(commands->addi(R(1), R(2), Immediate(std::uint32_t{0xFFFFFFFF}))),
            Strings{"addi B1 A2 i-1"});
  EXPECT_EQ(describe(commands->ori(R(1), R(2), Immediate("text"))), Strings{"ori B1 A2 i-1"});
  EXPECT_EQ(describe(commands->addi(R(1), R(2), Value(3))), Strings{"addi B1 A2 i3"});
}

// Only ADDI and the three logic forms are split; ADDIU with a wide value is refused, and a small
// ANDIU passes through unchanged.
TEST_F(Emitters, OtherCommandsRefuseLargeImmediates) {
  EXPECT_EQ(refusal([&] { commands->alui(Assembler::ADDIU, R(1), R(2), Immediate(600000)); }),
            "calling unknown function 'addiu'");
  EXPECT_EQ(describe(commands->alui(Assembler::ANDIU, R(1), R(2), Immediate(7))),
            Strings{"andiu B1 A2 i7"});
}

// addi32 always emits the low 12 bits and the upper 20 bits unsigned as two protected entries,
// even for 5; -1 becomes 4095 and 1048575.
TEST_F(Emitters, FullAddAlwaysTwoProtectedEntries) {
  const AsmList list = commands->addi32(R(2), R(1), Immediate(5));
  EXPECT_EQ(describe(list), (Strings{"addi B2 A1 u5", "addiu B2 A2 u0"}));
  for (const auto& entry : list.entries) EXPECT_TRUE(entry.disableOpt);
  EXPECT_EQ(describe(commands->addi32(R(2), R(1), Immediate(-1))),
            (Strings{"addi B2 A1 u4095", "addiu B2 A2 u1048575"}));
  EXPECT_EQ(refusal([&] { commands->addi32(R(2), invalid, Immediate(1)); }),
            "addi32 command without valid register");
}

TEST_F(Emitters, StoreMapping) {
  // The value goes into R4 and is stored at 98, then R6 is stored at 99; 1 << 20 does not fit one
  // addi and becomes 0 plus 256 << 12.
  EXPECT_EQ(describe(commands->smap(R(4), R(6), 7)),
            (Strings{"addi B4 A0 i7", "st A4 u98", "st A6 u99"}));
  EXPECT_EQ(describe(commands->smap(R(4), R(6), 1 << 20)),
            (Strings{"addi B4 A0 i0", "addiu B4 A4 u256", "st A4 u98", "st A6 u99"}));
  EXPECT_EQ(refusal([&] { commands->smap(R(4), invalid, 7); }),
            "SMAP command without valid register");
}

struct FormCase {
  const char* name;
  std::function<AsmList::Asm(AsmCommands&)> emit;
  const char* expected;
};

// A few of these forms print as another instruction: wwvfq prints as wprf, and the I/O, trigger
// and counter accessors print as ld or st at fixed addresses. cwvf prints its word in decimal, and
// invalid registers drop their operand from cwvfr and asmOne.
const FormCase kCommonForms[] = {
    {"prf", [](AsmCommands& c) { return c.prf(R(1), R(2), 8); }, "prf C1 A2 i8"},
    {"wprf", [](AsmCommands& c) { return c.wprf(); }, "wprf"},
    {"wwvfq", [](AsmCommands& c) { return c.wwvfq(); }, "wprf"},
    {"sync", [](AsmCommands& c) { return c.sync(); }, "sync"},
    {"wwvf", [](AsmCommands& c) { return c.wwvf(); }, "wwvf"},
    {"cwvf", [](AsmCommands& c) { return c.cwvf(0x809F01); }, "cwvf i8429313"},
    {"cwvfr", [](AsmCommands& c) { return c.cwvfr(R(4)); }, "cwvfr A4"},
    {"cwvfrInvalid", [](AsmCommands& c) { return c.cwvfr(invalid); }, "cwvfr"},
    {"brnz", [](AsmCommands& c) { return c.brnz(R(3), "L2", false); }, "brnz A3 ->L2"},
    {"brgz", [](AsmCommands& c) { return c.brgz(R(3), "L2", false); }, "brgz A3 ->L2"},
    {"addr", [](AsmCommands& c) { return c.addr(R(1), R(2)); }, "addr C1 A2"},
    {"subr", [](AsmCommands& c) { return c.subr(R(1), R(2)); }, "subr C1 A2"},
    {"andr", [](AsmCommands& c) { return c.andr(R(1), R(2)); }, "andr C1 A2"},
    {"orr", [](AsmCommands& c) { return c.orr(R(1), R(2)); }, "orr C1 A2"},
    {"xnorr", [](AsmCommands& c) { return c.xnorr(R(1), R(2)); }, "xnorr C1 A2"},
    {"addiuUnsigned", [](AsmCommands& c) { return c.addiu(R(1), R(2), Immediate(5u)); },
     "addiu B1 A2 u5"},
    {"oriuText", [](AsmCommands& c) { return c.oriu(R(1), R(2), Immediate("x")); },
     "oriu B1 A2 s:x"},
    {"andiuValue", [](AsmCommands& c) { return c.andiu(R(1), R(2), Value(2.0)); },
     "andiu B1 A2 i2"},
    {"xnoriuValue", [](AsmCommands& c) { return c.xnoriu(R(1), R(2), Value(true)); },
     "xnoriu B1 A2 i1"},
    {"ld", [](AsmCommands& c) { return c.ld(R(3), 7); }, "ld B3 u7"},
    {"st", [](AsmCommands& c) { return c.st(R(3), 7); }, "st A3 u7"},
    {"ldio", [](AsmCommands& c) { return c.ldio(R(3)); }, "ld B3 u32"},
    {"sdio", [](AsmCommands& c) { return c.sdio(R(3)); }, "st A3 u32"},
    {"ltrig", [](AsmCommands& c) { return c.ltrig(R(3)); }, "ld B3 u34"},
    {"strig", [](AsmCommands& c) { return c.strig(R(3)); }, "st A3 u34"},
    {"sid", [](AsmCommands& c) { return c.sid(R(3)); }, "st A3 u33"},
    {"luser", [](AsmCommands& c) { return c.luser(R(3), 5); }, "ld B3 u5"},
    {"suser", [](AsmCommands& c) { return c.suser(R(0), 110); }, "st A0 u110"},
    {"lcnt", [](AsmCommands& c) { return c.lcnt(R(3), 2); }, "ld B3 u102"},
    {"wtrig", [](AsmCommands& c) { return c.wtrig(R(1), R(2)); }, "wtrig C1 A2"},
    {"wtrigi", [](AsmCommands& c) { return c.wtrigi(3); }, "wtrigi i3"},
    {"trap", [](AsmCommands& c) { return c.trap(); }, "trap"},
    {"irpt", [](AsmCommands& c) { return c.irpt(); }, "irpt"},
    {"end", [](AsmCommands& c) { return c.end(); }, "end"},
    {"nop", [](AsmCommands& c) { return c.nop(); }, "nop"},
    {"asmZero", [](AsmCommands& c) { return c.asmZero(R(3)); }, "addi B3 A0 i0"},
    {"asmOne", [](AsmCommands& c) { return c.asmOne(R(3)); }, "addi B3 A0 i1"},
    {"asmOneInvalid", [](AsmCommands& c) { return c.asmOne(invalid); }, "addi A0 i1"},
    {"asmLabel", [](AsmCommands& c) { return c.asmLabel("L7"); }, "<label> ->L7"},
    {"msg", [](AsmCommands& c) { return c.asmMessage("hi", false); }, "msg s:hi"},
    {"err", [](AsmCommands& c) { return c.asmMessage("bad", true); }, "err s:bad"},
};

class CommonForms : public Emitters, public testing::WithParamInterface<FormCase> {};

// Each form must give the same text from a Tarvik and a Monder emitter and must carry no node.
TEST_P(CommonForms, SameOnBothGenerations) {
  commands->lineNr = 17;
  const AsmList::Asm tarvik = GetParam().emit(*commands);
  const auto monder = makeCommands(kMonder);
  EXPECT_EQ(describe(tarvik), GetParam().expected);
  EXPECT_EQ(describe(GetParam().emit(*monder)), GetParam().expected);
  EXPECT_FALSE(tarvik.node);
}

INSTANTIATE_TEST_SUITE_P(Emitters, CommonForms, testing::ValuesIn(kCommonForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Entries take the current line and ids that increase per entry. The entries of a split addi are
// stamped the same way and, unlike addi32, stay unprotected.
TEST_F(Emitters, EntriesAreStampedWithLineAndFreshIds) {
  commands->lineNr = 17;
  const AsmList::Asm first = commands->nop();
  const AsmList::Asm second = commands->wvf(R(1), R(2), 3);
  EXPECT_EQ(first.line, 17);
  EXPECT_EQ(second.line, 17);
  EXPECT_GT(second.id, first.id);
  EXPECT_FALSE(first.disableOpt);
  for (const AsmList::Asm& entry : commands->addi(R(1), R(2), Immediate(1 << 20)).entries) {
    EXPECT_EQ(entry.line, 17);
    EXPECT_FALSE(entry.disableOpt);
  }
}

TEST_F(Emitters, LabelsAndMessagesBelongToNoLine) {
  commands->lineNr = 17;
  const AsmList::Asm label = commands->asmLabel("L1");
  EXPECT_EQ(label.line, 0);
  EXPECT_FALSE(label.disableOpt);
  const AsmList::Asm error = commands->asmMessage("boom", true);
  EXPECT_EQ(error.line, 0);
  EXPECT_TRUE(error.disableOpt);
}

// Whether a branch is protected comes from its last argument, on both generations.
TEST_F(Emitters, BranchesTakeProtectionFromArgument) {
  EXPECT_TRUE(commands->brnz(R(1), "L", true).disableOpt);
  EXPECT_FALSE(commands->brgz(R(1), "L", false).disableOpt);
  EXPECT_TRUE(commands->brz(R(1), "L", true).disableOpt);
  EXPECT_TRUE(commands->br("L", true).disableOpt);
  EXPECT_TRUE(makeCommands(kMonder)->br("L", true).disableOpt);
}

struct RegisterCheck {
  const char* tag;
  std::function<void(AsmCommands&)> call;
};

// Each call must fail with its tag followed by " command without valid register". PRF checks both
// of its registers, and sid reports the tag SDI.
const RegisterCheck kRegisterChecks[] = {
    {"PRF", [](AsmCommands& c) { c.prf(R(1), invalid, 0); }},
    {"PRF", [](AsmCommands& c) { c.prf(invalid, R(1), 0); }},
    {"BRNZ", [](AsmCommands& c) { c.brnz(invalid, "L", false); }},
    {"BRGZ", [](AsmCommands& c) { c.brgz(invalid, "L", false); }},
    {"BRZ", [](AsmCommands& c) { c.brz(invalid, "L", false); }},
    {"addr", [](AsmCommands& c) { c.addr(R(1), invalid); }},
    {"xnorr", [](AsmCommands& c) { c.xnorr(invalid, R(1)); }},
    {"addiu", [](AsmCommands& c) { c.addiu(invalid, R(1), Immediate(0)); }},
    {"andi", [](AsmCommands& c) { c.andi(R(1), invalid, Immediate(0)); }},
    {"LD", [](AsmCommands& c) { c.ld(invalid, 1); }},
    {"ST", [](AsmCommands& c) { c.st(invalid, 1); }},
    {"LDIO", [](AsmCommands& c) { c.ldio(invalid); }},
    {"SDIO", [](AsmCommands& c) { c.sdio(invalid); }},
    {"LTRIG", [](AsmCommands& c) { c.ltrig(invalid); }},
    {"STRIG", [](AsmCommands& c) { c.strig(invalid); }},
    {"SDI", [](AsmCommands& c) { c.sid(invalid); }},
    {"LUSER", [](AsmCommands& c) { c.luser(invalid, 1); }},
    {"SUSER", [](AsmCommands& c) { c.suser(invalid, 1); }},
    {"LCNT", [](AsmCommands& c) { c.lcnt(invalid, 1); }},
    {"WTRIG", [](AsmCommands& c) { c.wtrig(R(1), invalid); }},
    {"WVF", [](AsmCommands& c) { c.wvf(invalid, R(1), 0); }},
    {"WVFI", [](AsmCommands& c) { c.wvfi(invalid, R0, 0); }},
    {"SSL", [](AsmCommands& c) { c.ssl(invalid); }},
    {"SSR", [](AsmCommands& c) { c.ssr(invalid); }},
    {"LDIOTRIG", [](AsmCommands& c) { c.ldiotrig(invalid); }},
};

TEST_F(Emitters, InvalidRegistersAreRefusedWithTag) {
  for (const RegisterCheck& check : kRegisterChecks) {
    EXPECT_EQ(refusal([&] { check.call(*commands); }),
              std::string(check.tag) + " command without valid register");
  }
}

// toInt32 saturates values beyond 64-bit range with one warning each. 3e9 fits in 64 bits and
// wraps to 3000000000 - 2^32 = -1294967296 without a warning. An empty Value throws.
TEST_F(Emitters, ValueConversionSaturatesWithWarning) {
  EXPECT_EQ(commands->toInt32(Value(7)), 7);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(commands->toInt32(Value(3e10)), 2147483647);
  EXPECT_EQ(commands->toInt32(Value(-3e10)), -2147483647 - 1);
  EXPECT_EQ(warnings, (Strings{"value 3e+10 is out of range for 32 bits",
                               "value -3e+10 is out of range for 32 bits"}));
  EXPECT_EQ(commands->toInt32(Value(3000000000.0)), -1294967296);  // wraps, no warning
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_ANY_THROW(commands->toInt32(Value()));
}

// The emitter stores a null callback as it is; it fails only when a warning must be given, by
// calling the empty std::function.
TEST(EmitterWarnings, MissingCallbackFailsOnWarning) {
  AWGCompilerConfig config;
  AsmCommands commands(config, nullptr, nullptr);
  EXPECT_EQ(commands.toInt32(Value(1)), 1);
  EXPECT_THROW(commands.toInt32(Value(1e20)), std::bad_function_call);
}

// The generation-specific forms: the expected text for each generation, or
// the refusal.
struct GenerationCase {
  const char* name;
  std::function<AsmList::Asm(AsmCommands&)> emit;
  const char* tarvik;
  const char* monder;
};

// Wherever the generations differ, a string that begins with "!" is the expected refusal. On
// Tarvik, wvfs with type 2 fails the range check, not the opcode check, so the range is checked
// first. Monder turns br and brz on R0 into jmp. Its ssl and ssr read A0 where Tarvik reads the
// destination register.
const GenerationCase kGenerationForms[] = {
    {"wvfNoLengthRegister", [](AsmCommands& c) { return c.wvf(R(3), R0, 64); }, "wvf C3 A0 i64",
     "wvfe A3 i64"},
    {"wvfLengthRegister", [](AsmCommands& c) { return c.wvf(R(3), R(4), 64); }, "wvf C3 A4 i64",
     "wvf C3 A4 i64"},
    {"wvfInvalidLengthRegister", [](AsmCommands& c) { return c.wvf(R(3), invalid, 64); },
     "wvf C3 i64", "wvf C3 i64"},
    {"wvfi", [](AsmCommands& c) { return c.wvfi(R(3), R0, 5); }, "wvfi C3 A0 i5",
     "!WVFI is not a valid opcode"},
    {"wvfiLengthRegister", [](AsmCommands& c) { return c.wvfi(R(3), R(4), 5); },
     "!WVFI command without valid register", "!WVFI is not a valid opcode"},
    {"wvfsDummy", [](AsmCommands& c) { return c.wvfs(Assembler::PLAY_DUMMY, R(2), 8); },
     "!WVFS is not a valid opcode", "wvfs Li1 A2 i8"},
    {"wvfsNormal", [](AsmCommands& c) { return c.wvfs(Assembler::PLAY_NORMAL, R(2), 8); },
     "!WVFS is not a valid opcode", "wvfs Li0 A2 i8"},
    {"wvfsNoRegister", [](AsmCommands& c) { return c.wvfs(Assembler::PLAY_NORMAL, invalid, 8); },
     "!WVFS is not a valid opcode", "wvfs Li0 A0 i8"},
    {"wvfsBadType",
     [](AsmCommands& c) { return c.wvfs(static_cast<Assembler::PlayDummyType>(2), R(2), 8); },
     "!value WVFS is out of range for 1 bits", "!value WVFS is out of range for 1 bits"},
    {"wvft", [](AsmCommands& c) { return c.wvft(R(2), 9); }, "!WVFT is not a valid opcode",
     "wvfet A2 i9"},
    {"brzOnR0", [](AsmCommands& c) { return c.brz(R0, "L", false); }, "brz A0 ->L", "jmp ->L"},
    {"br", [](AsmCommands& c) { return c.br("L", false); }, "brz A0 ->L", "jmp ->L"},
    {"brzOnRegister", [](AsmCommands& c) { return c.brz(R(4), "L", false); }, "brz A4 ->L",
     "brz A4 ->L"},
    {"ssl", [](AsmCommands& c) { return c.ssl(R(5)); }, "ssl C5 A5", "ssl C5 A0"},
    {"ssr", [](AsmCommands& c) { return c.ssr(R(5)); }, "ssr C5 A5", "ssr C5 A0"},
    {"ldiotrig", [](AsmCommands& c) { return c.ldiotrig(R(6)); }, "ld B6 i96", "ld B6 i104"},
};

struct GenerationTarget {
  std::int32_t deviceType;
  bool monder;
};

class GenerationForms
    : public testing::TestWithParam<std::tuple<GenerationTarget, GenerationCase>> {};

// A refusal is turned into "!" plus its message so that it compares against the same table. A
// refused form skips the line check, and only Monder targets support cwvfr.
TEST_P(GenerationForms, EmitsTheGenerationsForm) {
  const auto& [target, form] = GetParam();
  AWGCompilerConfig config;
  config.deviceType = target.deviceType;
  AsmCommands commands(config, nullptr, nullptr);
  commands.lineNr = 12;
  const std::string expected = target.monder ? form.monder : form.tarvik;
  std::string actual;
  try {
    const AsmList::Asm entry = form.emit(commands);
    EXPECT_EQ(entry.line, 12);
    actual = describe(entry);
  } catch (const ResourcesException& e) {
    actual = std::string("!") + e.what();
  }
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(commands.isCWVFRSupported(), target.monder);
}

// Device types 0, 1, 3 and 4 behave as Tarvik; 2, 8, 16 and 32 behave as Monder.
const GenerationTarget kTargets[] = {{1, false}, {4, false}, {0, false}, {3, false},
                                     {2, true},  {8, true},  {16, true}, {32, true}};

INSTANTIATE_TEST_SUITE_P(Targets, GenerationForms,
                         testing::Combine(testing::ValuesIn(kTargets),
                                          testing::ValuesIn(kGenerationForms)),
                         [](const auto& info) {
                           // The generated names combine the device type number with the form's
                           // name.
                           return "type" + std::to_string(std::get<0>(info.param).deviceType) +
                                  "_" + std::get<1>(info.param).name;
                         });

// The per-generation instances differ: Tarvik's wprf(3) and Monder's wwvfq(3) both print wprf.
// Monder's wprf(3) is an empty entry without a node, and Tarvik refuses wwvfq.
TEST(GenerationVariants, WaitForQueueAndPrefetch) {
  const auto tarvik = AsmCommandsImpl::getInstance(AwgDeviceType::RASKTE);
  const auto monder = AsmCommandsImpl::getInstance(AwgDeviceType::KELMFO);
  EXPECT_EQ(describe(tarvik->wprf(3)), "wprf");
  EXPECT_EQ(describe(monder->wwvfq(3)), "wprf");
  const AsmList::Asm deleted = monder->wprf(3);
  EXPECT_EQ(deleted.assembler.command, Assembler::EMPTY);
  EXPECT_FALSE(deleted.node);
  try {
    tarvik->wwvfq(3);
    FAIL() << "expected a refusal";
  } catch (const ResourcesException& e) {
    EXPECT_STREQ(e.what(), "WWVFQ is not a valid opcode");
  }
}

}  // namespace
}  // namespace vexil
