/*
 * Checks the code that setInt, setDouble and setSinePhase emit to write device nodes, comparing
 * listings whose sign-branch labels are numbered away. A node with a fast address gets its value
 * words stored in user registers 23 and 25 and its address in 22 or 24. Any other node fills a
 * command record at registers 16 to 20 and raises a trap. storesOf replays the emitted
 * instructions to check run-time values bit by bit. The remaining tests cover warnings, value and
 * argument errors, device prefixes, which sequencer may drive a node, and what each write records.
 */
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "NodeWriteTestSupport.hpp"
#include "foundation/ErrorMessages.hpp"

namespace vexil::testing {
namespace {

using Args = CustomFunctions::Arguments;
using ::testing::HasSubstr;

constexpr auto RASKKA = AwgDeviceType::RASKKA;
constexpr auto VANTOR = AwgDeviceType::VANTOR;
constexpr auto RASKTE = AwgDeviceType::RASKTE;

// The factor 1.0 and 3.0 as single-precision bits (0x3F800000, 0x40400000).
const std::string kFactorOne = "addi Ra, R0, 0; addiu Ra, Ra, 260096; st Ra, 20";
// addiu shifts its immediate left by 12 bits, as storesOf models it: 260096 << 12 is 0x3F800000
// and 263168 << 12 is 0x40400000. Either factor lands in register 20.
const std::string kFactorThree = "addi Ra, R0, 0; addiu Ra, Ra, 263168; st Ra, 20";

// The command record's head: the command code and the node address.
std::string trapHead(int code, int address) {
  // Register 16 takes the command code and 17 the node address. The value words follow in 18 and
  // 19 and the factor in 20, then the trap.
  return "addi Ra, R0, " + std::to_string(code) + "; st Ra, 16; addi Ra, R0, " +
         std::to_string(address) + "; st Ra, 17; ";
}

// RASKKA rows written by the trap (direct addresses) and their types.
constexpr int kSiginAc = 0x1D04;       // type 0
constexpr int kSampleCount = 0x4320;   // outputpwas/0/samplecount, type 1
constexpr int kSiginScaling = 0x1D44;  // type 2
constexpr int kPidCenter = 0x4874;     // pids/0/center, type 3

struct WriteCase {
  AwgDeviceType target;
  const char* name;
  Args args;
  std::string code;
};

void expectWrites(const std::vector<WriteCase>& cases) {
  for (const WriteCase& c : cases) {
    // A new library per case, so records and warnings from one write never reach the next.
    SequencerLibrary lib({.target = c.target});
    EXPECT_EQ(code(lib.call(c.name, c.args)), c.code)
        << c.name << "(" << c.args[0].value.toString() << ") on " << lib.config.deviceType;
  }
}

TEST(NodeWrites, FastAddressWritesStoreTheWordsThenTheAddress) {
  // A run-time argument is stored straight from R1000 without a load, and a cvar is encoded like a
  // constant. The low frequency word traces as 309 + (428751 << 12) = 1756164405. For -1e6 the
  // word is -117281240296, whose high word is -28 and whose low word is 2840 + (727012 << 12) =
  // 2977843992.
  expectWrites({
      // One word: the value into 23, the fast address into 22.
      {RASKKA,
       "setInt",
       {text("demods/2/oscselect"), constant(3)},
       "addi Ra, R0, 3; st Ra, 23; addi Ra, R0, 72; addiu Ra, Ra, 196608; st Ra, 22"},
      {RASKKA,
       "setInt",
       {text("demods/2/oscselect"), runtimeArgument()},
       "st R1000, 23; addi Ra, R0, 72; addiu Ra, Ra, 196608; st Ra, 22"},
      {RASKTE,
       "setInt",
       {text("qas/0/integration/length"), cvar(4096)},
       "addi Ra, R0, 4096; st Ra, 23; addi Ra, R0, 52; st Ra, 22"},
      {VANTOR,
       "setInt",
       {text("oscs/phasereset"), constant(15)},
       "addi Ra, R0, 15; st Ra, 23; addi Ra, R0, 136; st Ra, 22"},
      // A phase word (90 degrees is 2^21).
      {VANTOR,
       "setDouble",
       {text("sines/0/phaseshift"), constant(90)},
       "addi Ra, R0, 0; addiu Ra, Ra, 512; st Ra, 23; addi Ra, R0, 160; st Ra, 22"},
      // Two words: low into 23, high into 25, the fast address into 24.
      // 1 MHz at 1.8 GHz is the word 156374987061 (36 * 2^32 + 1756164405).
      {RASKKA,
       "setDouble",
       {text("oscs/1/freq"), constant(1e6)},
       "addi Ra, R0, 309; addiu Ra, Ra, 428751; st Ra, 23; addi Ra, R0, 36; st Ra, 25; "
       "addi Ra, R0, 8; st Ra, 24"},
      // A negative frequency keeps its sign in the high word (2.4 GHz clock).
      {VANTOR,
       "setDouble",
       {text("oscs/0/freq"), constant(-1e6)},
       "addi Ra, R0, 2840; addiu Ra, Ra, 727012; st Ra, 23; addi Ra, R0, -28; st Ra, 25; "
       "addi Ra, R0, 0; st Ra, 24"},
      // The hardware applies no factor: it is not written.
      {RASKKA,
       "setDouble",
       {text("demods/0/phaseshift"), constant(5), constant(3.0)},
       "addi Ra, R0, 5; st Ra, 23; addi Ra, R0, 140; addiu Ra, Ra, 196608; st Ra, 22"},
  });
}

TEST(NodeWrites, TrapWritesFillTheCommandRecordPerValueType) {
  // The 64-bit value 1099511627781 is 256 * 2^32 + 5, so its low word is 5 and its high word 256.
  // For a run-time 64-bit value, 524288 << 12 is the sign mask 0x80000000; when the AND gives
  // zero, brz skips the -1 and the zero left in Ra becomes the high word. Run-time floats and
  // doubles use command codes 12 and 13 instead of 3 and 4 and store only the register.
  expectWrites({
      {RASKKA,
       "setInt",
       {text("sigins/0/ac"), constant(1)},
       trapHead(1, kSiginAc) + "addi Ra, R0, 1; st Ra, 18; " + kFactorOne + "; trap"},
      {RASKKA,
       "setInt",
       {text("sigins/0/ac"), runtimeArgument()},
       trapHead(1, kSiginAc) + "st R1000, 18; " + kFactorOne + "; trap"},
      // 64-bit integers: two's complement words, low then high.
      {RASKKA,
       "setInt",
       {text("outputpwas/0/samplecount"), constant(-1)},
       trapHead(2, kSampleCount) + "addi Ra, R0, -1; st Ra, 18; addi Ra, R0, -1; st Ra, 19; " +
           kFactorOne + "; trap"},
      {RASKKA,
       "setInt",
       {text("outputpwas/0/samplecount"), constant(1099511627781.0)},
       trapHead(2, kSampleCount) + "addi Ra, R0, 5; st Ra, 18; addi Ra, R0, 256; st Ra, 19; " +
           kFactorOne + "; trap"},
      // A run-time value's high word is its sign: all ones when negative.
      {RASKKA,
       "setInt",
       {text("outputpwas/0/samplecount"), runtimeArgument()},
       trapHead(2, kSampleCount) +
           "st R1000, 18; addi Ra, R0, 0; addiu Ra, Ra, 524288; andr Ra, R1000; "
           "brz Ra, nodesign#; addi Ra, R0, -1; nodesign#:; st Ra, 19; " +
           kFactorOne + "; trap"},
      // Single precision: compile-time bits (0.5 is 0x3F000000), or the
      // register for the firmware to convert.
      {RASKKA,
       "setDouble",
       {text("sigins/0/scaling"), constant(0.5)},
       trapHead(3, kSiginScaling) + "addi Ra, R0, 0; addiu Ra, Ra, 258048; st Ra, 18; " +
           kFactorOne + "; trap"},
      {RASKKA,
       "setDouble",
       {text("sigins/0/scaling"), runtimeArgument()},
       trapHead(12, kSiginScaling) + "st R1000, 18; " + kFactorOne + "; trap"},
      // Double precision: 1.5 is 0x3FF80000_00000000.
      {RASKKA,
       "setDouble",
       {text("pids/0/center"), constant(1.5)},
       trapHead(4, kPidCenter) +
           "addi Ra, R0, 0; st Ra, 18; addi Ra, R0, 0; addiu Ra, Ra, 262016; st Ra, 19; " +
           kFactorOne + "; trap"},
      {RASKKA,
       "setDouble",
       {text("pids/0/center"), runtimeArgument()},
       trapHead(13, kPidCenter) + "st R1000, 18; " + kFactorOne + "; trap"},
      // The factor's single-precision bits.
      {RASKKA,
       "setDouble",
       {text("sigins/0/scaling"), constant(0.5), cvar(3.0)},
       trapHead(3, kSiginScaling) + "addi Ra, R0, 0; addiu Ra, Ra, 258048; st Ra, 18; " +
           kFactorThree + "; trap"},
  });
}

// Runs the straight-line code of a write with its forward branches and
// collects what it stores, by user register.
std::map<std::uint32_t, std::uint32_t> storesOf(const EvalResults& result,
                                                std::map<int, std::uint32_t> registers) {
  // Keyed by the immediate of each st, which is the user register number.
  std::map<std::uint32_t, std::uint32_t> stores;
  const auto read = [&](AsmRegister reg) {
    // R0 reads as zero. Any other register must be set first, or at() throws and the test fails.
    return static_cast<int>(reg) == 0 ? 0u : registers.at(static_cast<int>(reg));
  };
  // Holds the label a taken brz jumps to; entries are skipped until that label, so only forward
  // branches are modelled.
  std::string skipTo;
  for (const AsmList::Asm& entry : result.asmEntries) {
    const Assembler& in = entry.assembler;
    if (!skipTo.empty()) {
      if (in.command == Assembler::LABEL && in.label == skipTo) skipTo.clear();
      continue;
    }
    // The first immediate as a 32-bit pattern, so negative immediates wrap; -1 gives 0xFFFFFFFF.
    const auto imm = [&] { return static_cast<std::uint32_t>(static_cast<int>(in.immediates[0])); };
    switch (in.command) {
      case Assembler::ADDI: registers[static_cast<int>(in.regB)] = read(in.regA) + imm(); break;
      case Assembler::ADDIU:
        registers[static_cast<int>(in.regB)] = read(in.regA) + (imm() << 12);
        break;
      // ANDR uses regC as both the destination and the second operand.
      case Assembler::ANDR: registers[static_cast<int>(in.regC)] &= read(in.regA); break;
      case Assembler::BRZ:
        if (read(in.regA) == 0) skipTo = in.label;
        break;
      case Assembler::ST: stores[imm()] = read(in.regA); break;
      case Assembler::LABEL:
      case Assembler::TRAP: break;
      // Any other instruction means the write emitted code this model cannot follow.
      default: ADD_FAILURE() << "unexpected instruction " << in.str(false);
    }
  }
  return stores;
}

TEST(NodeWrites, ARunTimeValueKeepsItsSignInALongNode) {
  // -1 and INT32_MIN check that the high word comes from the sign bit alone, not from the
  // magnitude.
  for (const std::int32_t value : {0, 1, 7, -1, -5, INT32_MAX, INT32_MIN}) {
    SequencerLibrary lib({.target = RASKKA});
    const auto result = lib.call("setInt", {text("outputpwas/1/samplecount"), runtimeArgument()});
    // Only the argument register is seeded; everything else must be computed by the emitted code.
    const auto stores = storesOf(*result, {{kArgumentRegister, static_cast<std::uint32_t>(value)}});
    EXPECT_EQ(stores.at(18), static_cast<std::uint32_t>(value)) << value;
    EXPECT_EQ(stores.at(19), value < 0 ? 0xFFFFFFFFu : 0u) << value;
    // Command code 2 marks the 64-bit integer write in the trap record.
    EXPECT_EQ(stores.at(16), 2u);
  }
}

TEST(NodeWrites, VantorTrapsNameNodesByListPositionAndGuardRegisterZero) {
  SequencerLibrary lib({.target = VANTOR});
  // Each VANTOR trap write here ends with this load and store of register 0 before the trap.
  const std::string guard = "ld Rb, 0; st Rb, 0; trap";
  // The first node written takes address 0 and the second takes 1.
  EXPECT_EQ(code(lib.call("setInt", {text("sines/0/enables/0"), constant(1)})),
            trapHead(1, 0) + "addi Ra, R0, 1; st Ra, 18; " + kFactorOne + "; " + guard);
  EXPECT_EQ(code(lib.call("setDouble", {text("sines/0/amplitudes/0"), constant(0.5)})),
            trapHead(3, 1) + "addi Ra, R0, 0; addiu Ra, Ra, 258048; st Ra, 18; " + kFactorOne +
                "; " + guard);
  // A node written again keeps its position.
  EXPECT_EQ(code(lib.call("setInt", {text("sines/0/enables/0"), constant(0)})),
            trapHead(1, 0) + "addi Ra, R0, 0; st Ra, 18; " + kFactorOne + "; " + guard);
  // Each node is recorded once, with Soft, in order of first write.
  EXPECT_EQ(lib.records(),
            (Records{{"sines/0/enables/0", kSoft}, {"sines/0/amplitudes/0", kSoft}}));
}

TEST(NodeWrites, GroupedCoresSynchroniseAfterATrap) {
  struct Case {
    AwgDeviceType target;
    std::int32_t deviceCount;
    std::string tail;
  };
  // A single device needs no tail. Grouped RASKKA adds placeholder 256 after the trap, and grouped
  // VANTOR stores R0 to register 110, for two devices as for four.
  const std::vector<Case> cases = {
      {RASKKA, 1, "; trap"},
      {RASKKA, 2, "; trap; placeholder 256"},
      {VANTOR, 1, "; ld Rb, 0; st Rb, 0; trap"},
      {VANTOR, 2, "; ld Rb, 0; st Rb, 0; trap; st R0, 110"},
      {VANTOR, 4, "; ld Rb, 0; st Rb, 0; trap; st R0, 110"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = c.target, .deviceCount = c.deviceCount});
    // Each target's path is one its map writes through the trap.
    const std::string path = c.target == RASKKA ? "sigins/0/ac" : "sines/0/enables/0";
    const std::string listed = code(lib.call("setInt", {text(path), constant(1)}));
    EXPECT_TRUE(listed.ends_with(kFactorOne + c.tail)) << listed;
  }
  // Fast-address writes need no synchronisation.
  SequencerLibrary grouped({.target = VANTOR, .deviceCount = 2});
  EXPECT_EQ(code(grouped.call("setInt", {text("oscs/phasereset"), constant(1)})),
            "addi Ra, R0, 1; st Ra, 23; addi Ra, R0, 136; st Ra, 22");
}

TEST(NodeWrites, RunTimeValuesAreRefusedWhereTheNodeNeedsAConversion) {
  struct Case {
    AwgDeviceType target;
    std::string path;
    std::string message;
  };
  // The prefix of '/0/oscs/3/freq' stays in the message, as the path was given.
  const std::vector<Case> cases = {
      {RASKKA, "oscs/0/freq", "frequency node 'oscs/0/freq' can only be set using a const or cvar"},
      {RASKKA, "/0/oscs/3/freq",
       "frequency node '/0/oscs/3/freq' can only be set using a const or cvar"},
      {VANTOR, "sines/1/phaseshift",
       "phase node 'sines/1/phaseshift' can only be set using a const or cvar"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = c.target});
    const auto failure = thrownBy<CustomFunctionsException>([&] {
      lib.call("setDouble", {text(c.path), runtimeArgument()});
    });
    EXPECT_EQ(std::string(failure.what()), c.message);
    // The node was recorded before its value was looked at.
    EXPECT_EQ(lib.library->getNodeAccessList().size(), 1u) << c.path;
  }
}

TEST(NodeWrites, IntegerNodesWarnWhenAFractionIsDropped) {
  struct Case {
    const char* name;
    Args args;
    std::string warning;
    std::string valueCode;
  };
  const std::string integer = "requires an integer value, therefore the double precision is lost";
  // Fractions are cut toward zero, 2.5 to 2 and -2.5 to -2, with one warning that names the node
  // as written; a 64-bit node says 'long'. 4294967295 has the bits of -1, so it loads as addi -1
  // with no warning.
  const std::vector<Case> cases = {
      {"setInt",
       {text("sigins/0/ac"), constant(2.5)},
       "node 'sigins/0/ac' " + integer,
       "addi Ra, R0, 2; st Ra, 18"},
      {"setInt",
       {text("/0/sigins/0/ac"), constant(-2.5)},
       "node '/0/sigins/0/ac' " + integer,
       "addi Ra, R0, -2; st Ra, 18"},
      {"setInt",
       {text("outputpwas/0/samplecount"), constant(7.75)},
       "node 'outputpwas/0/samplecount' requires an long value, therefore the double precision "
       "is lost",
       "addi Ra, R0, 7; st Ra, 18; addi Ra, R0, 0; st Ra, 19"},
      {"setInt",
       {text("demods/1/oscselect"), constant(1.5)},
       "node 'demods/1/oscselect' " + integer,
       "addi Ra, R0, 1; st Ra, 23"},
      // Whole numbers, and hexadecimal words from 2^31 up, lose nothing.
      {"setInt", {text("sigins/0/ac"), constant(4294967295.0)}, "", "addi Ra, R0, -1; st Ra, 18"},
      {"setInt",
       {text("outputpwas/0/samplecount"), constant(-1)},
       "",
       "addi Ra, R0, -1; st Ra, 18; addi Ra, R0, -1; st Ra, 19"},
      // Floating-point nodes and factors keep their fractions (2.5 is 0x40200000).
      {"setDouble",
       {text("sigins/0/scaling"), constant(2.5)},
       "",
       "addi Ra, R0, 0; addiu Ra, Ra, 262656; st Ra, 18"},
      {"setDouble",
       {text("sigins/0/ac"), constant(2), constant(0.5)},
       "",
       "addi Ra, R0, 2; st Ra, 18"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = RASKKA});
    const std::string listed = code(lib.call(c.name, c.args));
    EXPECT_THAT(listed, HasSubstr(c.valueCode)) << c.args[0].value.toString();
    // Warnings are compared whole, so each case allows at most this one warning.
    EXPECT_EQ(lib.warnings,
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << c.args[0].value.toString();
  }
}

TEST(NodeWrites, ValuesANodeCannotHoldAreValueErrorsOfTheirArgument) {
  struct Case {
    AwgDeviceType target;
    double sampleRate;
    const char* name;
    Args args;
    std::string message;
    std::uint64_t position;
  };
  const double unset = std::nan("");
  // Each failure reports the index of the argument at fault: 1 for the value and 2 for a factor
  // out of float range. A zero sample clock is reported against the value too. A phase of 1e40 is
  // refused as out of 32-bit range, while 1e6 is refused as too large for a phase word.
  const std::vector<Case> cases = {
      {RASKKA,
       unset,
       "setInt",
       {text("sigins/0/ac"), constant(5e9)},
       "value 5000000000 is out of range for 32 bits",
       1},
      {RASKKA,
       unset,
       "setInt",
       {text("sigins/0/ac"), constant(std::nan(""))},
       "value nan is out of range for 32 bits",
       1},
      {RASKKA,
       unset,
       "setInt",
       {text("demods/0/oscselect"), constant(-3e9)},
       "value -3000000000 is out of range for 32 bits",
       1},
      {RASKKA,
       unset,
       "setInt",
       {text("outputpwas/0/samplecount"), constant(1e19)},
       "value 1e+19 is out of range for 64 bits",
       1},
      {RASKKA,
       unset,
       "setInt",
       {text("outputpwas/0/samplecount"), constant(-9.3e18)},
       "value -9.3e+18 is out of range for 64 bits",
       1},
      {RASKKA,
       unset,
       "setDouble",
       {text("outputpwas/0/samplecount"), constant(INFINITY)},
       "value inf is out of range for 64 bits",
       1},
      {RASKKA,
       unset,
       "setDouble",
       {text("sigins/0/scaling"), constant(1e39)},
       "value 1e+39 is out of range for 32 bits",
       1},
      {RASKKA,
       unset,
       "setDouble",
       {text("sigins/0/scaling"), constant(1), constant(-1e39)},
       "value -1e+39 is out of range for 32 bits",
       2},
      {RASKKA,
       unset,
       "setDouble",
       {text("oscs/0/freq"), constant(1e30)},
       "does not fit into a frequency word",
       1},
      {RASKKA,
       0.0,
       "setDouble",
       {text("oscs/0/freq"), constant(1e6)},
       "sample clock of 0 Hz is not a finite positive number",
       1},
      {VANTOR,
       unset,
       "setDouble",
       {text("sines/0/phaseshift"), constant(1e6)},
       "too large for a phase word",
       1},
      {VANTOR,
       unset,
       "setDouble",
       {text("sines/0/phaseshift"), constant(1e40)},
       "value 1e+40 is out of range for 32 bits",
       1},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = c.target, .sampleRate = c.sampleRate});
    const auto failure = thrownBy<CustomFunctionsValueException>([&] { lib.call(c.name, c.args); });
    // Only a substring is compared; args[1] names the case in the report.
    EXPECT_THAT(failure.what(), HasSubstr(c.message)) << c.args[1].value.toString();
    EXPECT_EQ(failure.argumentIndex(), c.position) << c.message;
  }
}

TEST(NodeWrites, ArgumentsAreCheckedInOrder) {
  struct Case {
    AwgDeviceType target;
    const char* name;
    Args args;
    std::string message;
  };
  // Counts are checked before types, and types in argument order. 'a' names no node, yet four
  // arguments fail first, and three run-time arguments fail on the first. A factor must be a
  // const. KELMDI refuses the builtin outright.
  const std::vector<Case> cases = {
      {RASKKA, "setInt", {text("sigins/0/ac")}, "setInt expects 2 arguments"},
      {RASKKA,
       "setInt",
       {text("sigins/0/ac"), constant(1), constant(1)},
       "setInt expects 2 arguments"},
      {RASKKA,
       "setInt",
       {constant(1), text("x")},
       "setInt expects a string as first argument, const given"},
      {RASKKA,
       "setInt",
       {text("sigins/0/ac"), text("x")},
       "setInt expects a var or const as second argument, string given"},
      {RASKKA,
       "setInt",
       {text("sigins/0/ac"), wave("w")},
       "setInt expects a var or const as second argument, wave given"},
      {RASKKA, "setDouble", {text("sigins/0/ac")}, "setDouble expects 2 or 3 arguments"},
      {RASKKA,
       "setDouble",
       {text("a"), constant(1), constant(1), constant(1)},
       "setDouble expects 2 or 3 arguments"},
      {RASKKA,
       "setDouble",
       {runtimeArgument(), runtimeArgument(), runtimeArgument()},
       "setDouble expects a string as first argument, var given"},
      {RASKKA,
       "setDouble",
       {text("sigins/0/ac"), text("1"), runtimeArgument()},
       "setDouble expects a var or const as second argument, string given"},
      {RASKKA,
       "setDouble",
       {text("sigins/0/ac"), constant(1), runtimeArgument()},
       "setDouble expects a const as third argument, var given"},
      {AwgDeviceType::KELMDI,
       "setInt",
       {text("sigins/0/ac"), constant(1)},
       "function 'setInt' not supported on KELMDI devices"},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = c.target});
    const auto failure = thrownBy<CustomFunctionsException>([&] { lib.call(c.name, c.args); });
    EXPECT_EQ(std::string(failure.what()), c.message);
  }
}

TEST(NodeWrites, DevicePrefixesSelectTheDeviceOfTheGroup) {
  // Another device's write: nothing emitted, recorded or said.
  SequencerLibrary first({.target = RASKKA});
  // A fraction that would warn on this device stays silent, because the value is never examined.
  const auto skipped = first.call("setInt", {text("/1/sigins/0/ac"), constant(2.5)});
  EXPECT_EQ(code(skipped), "");
  EXPECT_TRUE(skipped->values.empty());
  EXPECT_TRUE(first.library->getNodeAccessList().empty());
  EXPECT_TRUE(first.warnings.empty());
  // The largest 64-bit number is a device too, just not this one.
  EXPECT_EQ(code(first.call("setInt", {text("/18446744073709551615/sigins/0/ac"), constant(1)})),
            "");

  // With deviceIndex 1 the same prefix matches; it is stripped, and the node is recorded without
  // it.
  SequencerLibrary second({.target = RASKKA, .deviceIndex = 1});
  EXPECT_EQ(code(second.call("setInt", {text("/1/sigins/0/ac"), constant(1)})),
            trapHead(1, kSiginAc) + "addi Ra, R0, 1; st Ra, 18; " + kFactorOne + "; trap");
  EXPECT_EQ(second.records(), (Records{{"sigins/0/ac", kSoft}}));
}

TEST(NodeWrites, PathsThatNameNoNodeAreRefused) {
  const std::string huge(1'000'000, 'a');
  // A stripped prefix leaves the bare path in the message, as with '/0/sigins/9/ac'. A million 7s
  // overflow the decimal parser, so that path also fails lookup.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // A prefixed path must end in a word character; it is then looked up whole.
      {"/0/sigins/0/ac/", "node '/0/sigins/0/ac/' doesn't exist"},
      // A device number beyond 64 bits names no device.
      {"/18446744073709551616/sigins/0/ac",
       "node '/18446744073709551616/sigins/0/ac' doesn't exist"},
      {"/0/sigins/9/ac", "node 'sigins/9/ac' doesn't exist"},
      {"SIGINS/0/AC", "node 'SIGINS/0/AC' doesn't exist"},
      // Paths of any length are matched without exhausting the stack.
      {"/0/" + huge, "node '" + huge + "' doesn't exist"},
      {"/0/" + std::string(1'000'000, '/') + "a", "doesn't exist"},
      {"awgs/0/" + huge, "doesn't exist"},
      {"sines/" + std::string(1'000'000, '7') + "/oscselect", "doesn't exist"},
  };
  for (const auto& [path, message] : cases) {
    SequencerLibrary lib({.target = RASKKA});
    const auto failure = thrownBy<CustomFunctionsValueException>([&] {
      lib.call("setInt", {text(path), constant(1)});
    });
    // Only the first 40 characters name the case, which keeps million-character paths out of the
    // report.
    EXPECT_THAT(failure.what(), HasSubstr(message)) << path.substr(0, 40);
    // Every refusal here is a value error of argument 0, the path.
    EXPECT_EQ(failure.argumentIndex(), 0u);
  }
}

TEST(NodeWrites, SequencersDriveOnlyTheirOwnAwgAndSineNodes) {
  struct Case {
    std::int32_t deviceCount;
    std::int32_t awgIndex;
    std::string path;
    std::string refusal;  // empty: accepted
  };
  // The cases fit a sequencer number of awgIndex times deviceCount, so awgIndex 1 of two devices
  // is '2'. That sequencer owns deviceCount awgs and twice as many sines from that number on:
  // sequencer 2 of two devices drives awgs 2 and 3 and sines 4 to 7.
  const std::vector<Case> cases = {
      {2, 1, "awgs/3/outputs/0/gains/0", ""},
      {2, 0, "awgs/3/outputs/0/gains/0", "sequencer '0' can't drive 'awgs/3/outputs/0/gains/0'"},
      {1, 1, "awgs/0/outputs/0/gains/0", "sequencer '1' can't drive 'awgs/0/outputs/0/gains/0'"},
      {4, 0, "awgs/3/outputs/1/gains/1", ""},
      {1, 1, "sines/2/enables/0", ""},
      {1, 1, "sines/3/enables/0", ""},
      {1, 0, "sines/1/enables/1", ""},
      {1, 0, "sines/2/enables/0", "sequencer '0' can't drive 'sines/2/enables/0'"},
      {1, 0, "/0/sines/2/enables/0", "sequencer '0' can't drive 'sines/2/enables/0'"},
      {2, 1, "sines/4/enables/0", ""},
      {2, 1, "sines/3/enables/0", "sequencer '2' can't drive 'sines/3/enables/0'"},
      {4, 0, "sines/7/enables/0", ""},
      {4, 0, "sines/0/enables/0", ""},
  };
  for (const Case& c : cases) {
    SequencerLibrary lib({.target = VANTOR, .deviceCount = c.deviceCount, .awgIndex = c.awgIndex});
    const auto write = [&] { lib.call("setInt", {text(c.path), constant(1)}); };
    if (c.refusal.empty()) {
      EXPECT_NO_THROW(write()) << c.path;
      // An accepted write records its node.
      EXPECT_EQ(lib.library->getNodeAccessList().size(), 1u);
      continue;
    }
    const auto failure = thrownBy<CustomFunctionsValueException>(write);
    EXPECT_EQ(std::string(failure.what()), c.refusal);
    EXPECT_EQ(failure.argumentIndex(), 0u);
    // A refusal names the stripped path, reports argument 0 and records nothing.
    EXPECT_TRUE(lib.library->getNodeAccessList().empty());
  }
}

TEST(NodeWrites, OscillatorSelectionRecordsTheOptionItReliesOn) {
  SequencerLibrary pim({.target = VANTOR, .deviceOptions = {"PIM"}});
  pim.call("setInt", {text("sines/0/harmonic"), constant(1)});
  // The harmonic write needs no option; only the oscselect write below records PIM.
  EXPECT_TRUE(pim.library->getRequiredOptions().empty());
  pim.call("setInt", {text("sines/1/oscselect"), constant(9)});
  EXPECT_EQ(pim.library->getRequiredOptions(), std::set<std::string>{"PIM"});
  // Without the option the write goes through all the same.
  SequencerLibrary plain({.target = VANTOR});
  EXPECT_EQ(code(plain.call("setInt", {text("sines/1/oscselect"), constant(2)})),
            "addi Ra, R0, 2; st Ra, 23; addi Ra, R0, 168; st Ra, 22");
  EXPECT_TRUE(plain.library->getRequiredOptions().empty());
}

TEST(NodeWrites, EveryWriteRecordsItsNodeAndMode) {
  SequencerLibrary lib({.target = VANTOR});
  lib.call("setDouble", {text("sines/0/phaseshift"), constant(90)});
  lib.call("setInt", {text("sines/0/enables/1"), constant(1)});
  lib.call("setSinePhase", {constant(0), constant(45)});
  lib.call("setDouble", {text("sines/0/phaseshift"), constant(10)});
  // The two phaseshift writes and setSinePhase(0, 45) leave one entry for sines/0/phaseshift
  // holding both modes. It keeps its place ahead of enables/1.
  EXPECT_EQ(lib.records(),
            (Records{{"sines/0/phaseshift", {AccessMode::Direct, AccessMode::Custom}},
                     {"sines/0/enables/1", kSoft}}));
}

TEST(NodeWrites, UserFunctionParametersWithoutValuesWriteNothing) {
  SequencerLibrary lib({.target = RASKKA});
  // SUBTYPE_ARG marks a user-function parameter that has no value yet. An empty path or a zero
  // value of that kind emits and records nothing.
  const EvalResultValue parameterPath(TYPE_STRING, SUBTYPE_ARG, Value(std::string()));
  const EvalResultValue parameterValue(TYPE_CONST, SUBTYPE_ARG, Value(0));
  EXPECT_EQ(code(lib.call("setInt", {parameterPath, constant(1)})), "");
  EXPECT_EQ(code(lib.call("setInt", {text("sigins/0/ac"), parameterValue})), "");
  EXPECT_EQ(code(lib.call("setDouble", {text("sigins/0/ac"), constant(1), parameterValue})), "");
  EXPECT_TRUE(lib.library->getNodeAccessList().empty());
  // The path itself is still checked.
  EXPECT_THROW(lib.call("setInt", {text("nodes/0/none"), parameterValue}),
               CustomFunctionsValueException);
}

}  // namespace
}  // namespace vexil::testing
