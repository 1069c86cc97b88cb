// The binary operators from source text: the instruction sequences of
// run-time operands, the folded values of compile-time ones, the waves of wave
// arithmetic and the diagnostics of refused operands, on a Tarvik (RASKKA) and
// a Monder (KELMDI) target. A small sequencer model runs the emitted code, so
// the comparison, multiplication and shift sequences are checked for what they
// compute, not only for their text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CompilerFixture.hpp"
#include "compiler/OperandKinds.hpp"

namespace vexil::test {
namespace {

// Checks the compiler's binary operators by running a CompilerFixture on both targets listed here,
// RASKKA and KELMDI, through tables of source cases. Source text goes into the fixture's evaluate
// or compiledListing. entriesAfter and programBody cut the listings down to the lines the code
// adds, and runTimeValue hands the emitted Assembler entries to the Sequencer model, so results
// are compared as numbers. A fresh fixture is built for each case or run, so no compiler state
// carries between cases; the DirectOperators tests share one fixture per test, prepared by SetUp
// before the evaluators are called directly. Folds, diagnostics, names, wave arithmetic and
// expression depth are read back from the fixture's results, messages and wavetable.
constexpr AwgDeviceType kTargets[] = {AwgDeviceType::RASKKA, AwgDeviceType::KELMDI};

// Any target other than RASKKA gets the second label; the label only feeds SCOPED_TRACE text.
const char* targetName(AwgDeviceType target) {
  return target == AwgDeviceType::RASKKA ? "Tarvik (RASKKA)" : "Monder (KELMDI)";
}

// Takes the text by value and removes every tab wherever it sits, so expected listings can be
// written without them; std::erase on a string needs C++20.
std::string withoutTabs(std::string text) {
  std::erase(text, '\t');
  return text;
}

// Two variables in fixed registers: x in R1 (5) and y in R2 (2).
constexpr const char* kPrelude = "var x = 5; var y = 2; ";

// The entries `expression` adds to the program after `prelude`, as listing
// lines without the tab.
std::string entriesAfter(AwgDeviceType target, const std::string& prelude,
                         const std::string& expression) {
  // Compiles the prelude alone and then with the expression, each on a fresh fixture, so the
  // longer listing should begin with the shorter one byte for byte and the rest is what the
  // expression added; for "x + 5;" that rest is "addi R3, R1, 5\n".
  const std::string before = CompilerFixture(target).evaluatedListing(prelude);
  const std::string all = CompilerFixture(target).evaluatedListing(prelude + expression);
  // compare is nonzero both for a differing prefix and for a listing shorter than the prelude's;
  // the whole listing is then returned after the marker, so the failing EXPECT_EQ shows what was
  // emitted.
  if (all.compare(0, before.size(), before) != 0) return "<prelude changed>\n" + all;
  // The prefix is cut from the tabbed text, because before.size() counts the prelude's own tabs;
  // tabs are removed only afterwards.
  return withoutTabs(all.substr(before.size()));
}

// ---- A sequencer model of the instructions the operators emit ----

class Sequencer {
 public:
  // Runs the entries from the first; returns false when it does not stop.
  bool run(const AsmList::Entries& entries) {
    // First pass: each LABEL entry maps its text to its own index, so a branch can jump forward or
    // back; a repeated label keeps the later index.
    std::map<std::string, std::size_t> labels;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].assembler.command == Assembler::LABEL) labels[entries[i].assembler.label.str()] = i;
    }
    std::size_t pc = 0;
    // Counts executed entries, not jumps; beyond 100000 the run is taken as not stopping, which
    // bounds a loop whose counter never reaches zero.
    for (int steps = 0; pc < entries.size(); ++steps) {
      if (steps > 100000) return false;
      const Assembler& in = entries[pc].assembler;
      // The counter advances before the instruction runs, so a jump sets pc to the LABEL entry
      // itself, which then runs as a no-op; running past the last entry ends the run.
      ++pc;
      const auto jumpIf = [&](bool taken) {
        // labels.at throws std::out_of_range for a label the entries never define, instead of
        // jumping somewhere arbitrary.
        if (taken) pc = labels.at(in.label.str());
      };
      switch (in.command) {
        // Immediate forms write regB from regA. Arithmetic is on uint32_t, so it wraps modulo 2^32
        // without signed overflow.
        case Assembler::ADDI: set(in.regB, get(in.regA) + imm(in)); break;
        // ADDIU adds its immediate shifted left by 12 bits: for x + 3e9, 3584 + 732421 * 4096 =
        // 3000000000.
        case Assembler::ADDIU: set(in.regB, get(in.regA) + (imm(in) << 12)); break;
        case Assembler::ANDI: set(in.regB, get(in.regA) & imm(in)); break;
        case Assembler::ORI: set(in.regB, get(in.regA) | imm(in)); break;
        // With the immediate -2, which has every bit set except the lowest, ~(X ^ imm) equals X ^
        // 1 for X in {0, 1}: X = 1 gives 0 and X = 0 gives 1. The inverted comparisons use this to
        // negate a truth.
        case Assembler::XNORI: set(in.regB, ~(get(in.regA) ^ imm(in))); break;
        // Register forms update regC in place with regA as the second operand, so regC needs its
        // first operand copied in beforehand, as the addi ..., 0 lines in the expected sequences
        // do.
        case Assembler::ADDR: set(in.regC, get(in.regC) + get(in.regA)); break;
        case Assembler::SUBR: set(in.regC, get(in.regC) - get(in.regA)); break;
        case Assembler::ANDR: set(in.regC, get(in.regC) & get(in.regA)); break;
        case Assembler::ORR: set(in.regC, get(in.regC) | get(in.regA)); break;
        // The one-bit shifts read and write regC only. The model ignores any other register the
        // instruction names, which is why both generations' shift texts run alike here.
        case Assembler::SSL: set(in.regC, get(in.regC) << 1); break;
        // The cast to int32_t makes the right shift arithmetic, so the sign is kept: -8 becomes
        // -4.
        case Assembler::SSR:
          set(in.regC, static_cast<std::uint32_t>(static_cast<std::int32_t>(get(in.regC)) >> 1));
          break;
        // Branches test regA. Register 0 always reads 0, so brz R0 is an unconditional jump; one
        // target emits that form where the other emits jmp.
        case Assembler::BRZ: jumpIf(get(in.regA) == 0); break;
        case Assembler::BRNZ: jumpIf(get(in.regA) != 0); break;
        // brgz compares as signed, so a wrapped value of 2^31 or more counts as negative and is
        // not taken.
        case Assembler::BRGZ: jumpIf(static_cast<std::int32_t>(get(in.regA)) > 0); break;
        case Assembler::JMP: jumpIf(true); break;
        case Assembler::LABEL:
        case Assembler::EMPTY: break;
        // Any instruction outside this set records a test failure and stops the run, instead of
        // being skipped without notice.
        default: ADD_FAILURE() << "unexpected instruction " << in.str(false); return false;
      }
    }
    return true;
  }

  // Reads a register as signed; a register never written reads 0.
  std::int32_t operator[](AsmRegister reg) { return static_cast<std::int32_t>(get(reg)); }

 private:
  static std::uint32_t imm(const Assembler& in) {
    // The immediate goes through int, so a negative immediate becomes its two's-complement
    // pattern; -5 becomes 0xFFFFFFFB, and adding that subtracts 5 modulo 2^32.
    return static_cast<std::uint32_t>(static_cast<int>(in.immediates.at(0)));
  }
  std::uint32_t get(AsmRegister reg) {
    // Register 0 reads zero whatever has been written to it.
    return static_cast<int>(reg) == 0 ? 0 : registers[static_cast<int>(reg)];
  }
  // Writes go through even for register 0; only reads treat it as zero.
  void set(AsmRegister reg, std::uint32_t value) { registers[static_cast<int>(reg)] = value; }

  // Keyed by register number. operator[] creates a missing key as 0, so the model starts with
  // every register cleared.
  std::map<int, std::uint32_t> registers;
};

// The value a program's last expression leaves in its register, run on the model.
std::int32_t runTimeValue(AwgDeviceType target, const std::string& source) {
  // Each call builds its own fixture, so the source must declare and set every variable it reads.
  CompilerFixture fixture(target);
  const Compiler::ResultPtr result = fixture.evaluate(source);
  // A folded result has no valid register. A case that should run on the model but folds is
  // reported and yields 0, instead of reading an unrelated register.
  if (!result || result->values.empty() || !result->values.back().reg.isValid()) {
    ADD_FAILURE() << "no register result for " << source << ": " << fixture.messages()
                  << fixture.thrown;
    return 0;
  }
  Sequencer sequencer;
  // The whole program runs, declarations included, so each variable is loaded by its own addi
  // before the expression reads it.
  EXPECT_TRUE(sequencer.run(result->asmEntries)) << source;
  // Checked after the run: a case that emits any message fails, even when the computed value is
  // right.
  EXPECT_EQ(fixture.messages(), "") << source;
  // The last value's register holds what the final expression left.
  return sequencer[result->values.back().reg];
}

// ---- Whole compilations ----

// The program's own instructions of a compiled listing: without the start-up
// stores, the first play's waveform setup and the closing wwvf, nop and end.
std::string programBody(const std::string& listing) {
  std::istringstream lines(withoutTabs(listing));
  std::string body;
  std::string line;
  bool started = false;
  while (std::getline(lines, line)) {
    // rfind from position 0 can only match at the start, so this is a starts-with test for the
    // frame lines.
    const bool frame = line.rfind("st R0", 0) == 0 || line.rfind("cwvf", 0) == 0;
    // Frame lines are dropped only before the first body line; a later line starting with st R0 or
    // cwvf stays in the body.
    if (!started && frame) continue;
    // The first wwvf line ends the body, so it and every line after it are dropped; without one,
    // the body runs to the end of the listing.
    if (line == "wwvf") break;
    started = true;
    body += line + "\n";
  }
  return body;
}

// One complete program and its expected body on each target.
struct ProgramCase {
  const char* source;
  const char* tarvik;
  const char* monder;  // null: as on Tarvik
};

// The first case follows 6 = 110 in binary: copy x (5), shift (10), add x (15), shift (30). In the
// second, x < y computes y - x = -3, which is not positive, so R4 falls through to 0; the shift
// then uses R1 as its loop counter once x has been copied into R3. The third case tests x - 2 = 3,
// which is positive, so the branch skips setting R1 to 1.
const ProgramCase kPrograms[] = {
    {"var x = 5;\nvar y = x * 6;",
     "addi R1, R0, 5\naddi R2, R1, 0\nssl R2, R2\naddr R2, R1\nssl R2, R2\n",
     "addi R1, R0, 5\naddi R2, R1, 0\nssl R2, R0\naddr R2, R1\nssl R2, R0\n"},
    {"var x = 5;\nvar y = 2;\nvar z = x < y;\nvar w = x >> y;",
     "addi R1, R0, 5\naddi R2, R0, 2\naddi R3, R2, 0\nsubr R3, R1\naddi R4, R0, 1\n"
     "brgz R3, true0\naddi R4, R0, 0\ntrue0:\naddi R3, R1, 0\nbrgz R2, shift1\nbrz R2, end2\n"
     "addi R1, R0, 0\nsubr R1, R2\nandi R1, R1, 31\niloop3:\nssl R3, R3\naddi R1, R1, -1\n"
     "brgz R1, iloop3\nbrz R0, end2\nshift1:\nandi R1, R2, 31\nloop4:\nssr R3, R3\n"
     "addi R1, R1, -1\nbrgz R1, loop4\nend2:\n",
     "addi R1, R0, 5\naddi R2, R0, 2\naddi R3, R2, 0\nsubr R3, R1\naddi R4, R0, 1\n"
     "brgz R3, true0\naddi R4, R0, 0\ntrue0:\naddi R3, R1, 0\nbrgz R2, shift1\nbrz R2, end2\n"
     "addi R1, R0, 0\nsubr R1, R2\nandi R1, R1, 31\niloop3:\nssl R3, R0\naddi R1, R1, -1\n"
     "brgz R1, iloop3\njmp end2\nshift1:\nandi R1, R2, 31\nloop4:\nssr R3, R0\n"
     "addi R1, R1, -1\nbrgz R1, loop4\nend2:\n"},
    {"var x = 5;\nvar z = x < 2.5;",
     "addi R1, R0, 5\naddi R2, R1, -2\naddi R1, R0, 0\nbrgz R2, false0\naddi R1, R0, 1\n"
     "false0:\n",
     nullptr},
};

TEST(OperatorPrograms, CompileToTheFinalListing) {
  for (const AwgDeviceType target : kTargets) {
    for (const ProgramCase& c : kPrograms) {
      SCOPED_TRACE(std::string(targetName(target)) + ": " + c.source);
      CompilerFixture fixture(target);
      const std::string listing = fixture.compiledListing(c.source);
      EXPECT_EQ(fixture.messages(), "");
      // A null monder entry falls back to the tarvik text, so a program that compiles alike on
      // both targets is written once.
      EXPECT_EQ(programBody(listing),
                target == AwgDeviceType::KELMDI && c.monder ? c.monder : c.tarvik);
    }
  }
}

// ---- Instruction sequences ----

struct SequenceCase {
  const char* expression;  // after kPrelude
  const char* tarvik;
  const char* monder;  // null: as on Tarvik
};

// Constants are folded into the bound: x < 5 becomes x - 4 > 0 meaning false, so x = 5 gives 1 and
// jumps past the set to 1; x > -2.5 becomes x + 3 > 0, true from x = -2. A constant on the left is
// added as its 32-bit pattern: 3000000000 == x adds 512 + 316154 * 4096 = 1294967296, which is
// 2^32 - 3000000000, so the sum is zero exactly when x matches. x - 2147483648 adds 524288 * 4096
// = 2^31, the same value modulo 2^32.
const SequenceCase kSequences[] = {
    // Arithmetic with one constant: one addi; the constant on either side.
    {"x + 5;", "addi R3, R1, 5\n", nullptr},
    {"5 + x;", "addi R3, R1, 5\n", nullptr},
    {"x - 5;", "addi R3, R1, -5\n", nullptr},
    {"5 - x;", "addi R3, R0, 5\nsubr R3, R1\n", nullptr},
    {"x + y;", "addi R3, R1, 0\naddr R3, R2\n", nullptr},
    {"x - y;", "addi R3, R1, 0\nsubr R3, R2\n", nullptr},
    // Constants from 2^31 to 2^32 - 1 are their unsigned pattern, without a warning;
    // the emitter splits what does not fit one instruction.
    {"x + 3e9;", "addi R3, R1, 3584\naddiu R3, R3, 732421\n", nullptr},
    // The most negative int negates to itself on 32 bits.
    {"x - 2147483648;", "addi R3, R1, 0\naddiu R3, R3, 524288\n", nullptr},
    // The operand's own instructions come first.
    {"(x + 1) + (y - 1);", "addi R3, R1, 1\naddi R4, R2, -1\naddi R5, R3, 0\naddr R5, R4\n",
     nullptr},
    // Multiplication by shifts and additions along the multiplier's bits.
    {"x * 0;", "addi R3, R0, 0\n", nullptr},
    {"x * 1;", "addi R3, R1, 0\n", nullptr},
    {"x * 6;", "addi R3, R1, 0\nssl R3, R3\naddr R3, R1\nssl R3, R3\n",
     "addi R3, R1, 0\nssl R3, R0\naddr R3, R1\nssl R3, R0\n"},
    {"3 * x;", "addi R3, R1, 0\nssl R3, R3\naddr R3, R1\n",
     "addi R3, R1, 0\nssl R3, R0\naddr R3, R1\n"},
    // Shifts by a constant: a copy and one-bit shifts; a negative count turns round.
    {"x >> 3;", "addi R3, R1, 0\nssr R3, R3\nssr R3, R3\nssr R3, R3\n",
     "addi R3, R1, 0\nssr R3, R0\nssr R3, R0\nssr R3, R0\n"},
    {"x << 0;", "addi R3, R1, 0\n", nullptr},
    {"x << -2;", "addi R3, R1, 0\nssr R3, R3\nssr R3, R3\n",
     "addi R3, R1, 0\nssr R3, R0\nssr R3, R0\n"},
    // A run-time count: the constant loaded, then one loop per sign of the count.
    {"5 << y;",
     "addi R4, R0, 5\naddi R3, R4, 0\nbrgz R2, shift0\nbrz R2, end1\naddi R5, R0, 0\n"
     "subr R5, R2\nandi R5, R5, 31\niloop2:\nssr R3, R3\naddi R5, R5, -1\nbrgz R5, iloop2\n"
     "brz R0, end1\nshift0:\nandi R5, R2, 31\nloop3:\nssl R3, R3\naddi R5, R5, -1\n"
     "brgz R5, loop3\nend1:\n",
     "addi R4, R0, 5\naddi R3, R4, 0\nbrgz R2, shift0\nbrz R2, end1\naddi R5, R0, 0\n"
     "subr R5, R2\nandi R5, R5, 31\niloop2:\nssr R3, R0\naddi R5, R5, -1\nbrgz R5, iloop2\n"
     "jmp end1\nshift0:\nandi R5, R2, 31\nloop3:\nssl R3, R0\naddi R5, R5, -1\n"
     "brgz R5, loop3\nend1:\n"},
    {"x >> (y + 1);",
     "addi R3, R2, 1\naddi R4, R1, 0\nbrgz R3, shift0\nbrz R3, end1\naddi R5, R0, 0\n"
     "subr R5, R3\nandi R5, R5, 31\niloop2:\nssl R4, R4\naddi R5, R5, -1\nbrgz R5, iloop2\n"
     "brz R0, end1\nshift0:\nandi R5, R3, 31\nloop3:\nssr R4, R4\naddi R5, R5, -1\n"
     "brgz R5, loop3\nend1:\n",
     "addi R3, R2, 1\naddi R4, R1, 0\nbrgz R3, shift0\nbrz R3, end1\naddi R5, R0, 0\n"
     "subr R5, R3\nandi R5, R5, 31\niloop2:\nssl R4, R0\naddi R5, R5, -1\nbrgz R5, iloop2\n"
     "jmp end1\nshift0:\nandi R5, R3, 31\nloop3:\nssr R4, R0\naddi R5, R5, -1\n"
     "brgz R5, loop3\nend1:\n"},
    // Bitwise operators.
    {"x & 255;", "andi R3, R1, 255\n", nullptr},
    {"6 | x;", "ori R3, R1, 6\n", nullptr},
    {"x & y;", "addi R3, R1, 0\nandr R3, R2\n", nullptr},
    {"x | y;", "addi R3, R1, 0\norr R3, R2\n", nullptr},
    // A boolean constant decides alone (the register's code dropped) or leaves
    // the register's truth.
    {"x & (1 == 2);", "", nullptr},
    {"(1 == 1) | x;", "", nullptr},
    {"x & (1 == 1);", "addi R3, R0, 0\nbrz R1, bool0\naddi R3, R0, 1\nbool0:\n", nullptr},
    {"x | (1 == 2);", "addi R3, R0, 0\nbrz R1, bool0\naddi R3, R0, 1\nbool0:\n", nullptr},
    // Logical operators: the truth of each side, then and/or of the two.
    {"x && y;",
     "addi R3, R0, 0\nbrz R1, bool0\naddi R3, R0, 1\nbool0:\naddi R4, R0, 0\nbrz R2, bool1\n"
     "addi R4, R0, 1\nbool1:\naddi R5, R3, 0\nandr R5, R4\n",
     nullptr},
    {"x || y;",
     "addi R3, R0, 0\nbrz R1, bool0\naddi R3, R0, 1\nbool0:\naddi R4, R0, 0\nbrz R2, bool1\n"
     "addi R4, R0, 1\nbool1:\naddi R5, R3, 0\norr R5, R4\n",
     nullptr},
    // Comparisons: D, then X set, the branch on D, X set the other way, the label.
    {"x > 5;", "addi R3, R1, -5\naddi R4, R0, 1\nbrgz R3, true0\naddi R4, R0, 0\ntrue0:\n",
     nullptr},
    {"5 > x;", "addi R3, R1, -4\naddi R4, R0, 0\nbrgz R3, false0\naddi R4, R0, 1\nfalse0:\n",
     nullptr},
    {"x < 5;", "addi R3, R1, -4\naddi R4, R0, 0\nbrgz R3, false0\naddi R4, R0, 1\nfalse0:\n",
     nullptr},
    {"5 < x;", "addi R3, R1, -5\naddi R4, R0, 1\nbrgz R3, true0\naddi R4, R0, 0\ntrue0:\n",
     nullptr},
    {"x < y;",
     "addi R3, R2, 0\nsubr R3, R1\naddi R4, R0, 1\nbrgz R3, true0\naddi R4, R0, 0\ntrue0:\n",
     nullptr},
    {"x == y;",
     "addi R3, R1, 0\nsubr R3, R2\naddi R4, R0, 1\nbrz R3, true0\naddi R4, R0, 0\ntrue0:\n",
     nullptr},
    {"x == 3000000000;",
     "addi R3, R1, 0\naddi R4, R0, 3584\naddiu R4, R4, 732421\nsubr R3, R4\naddi R5, R0, 1\n"
     "brz R3, true0\naddi R5, R0, 0\ntrue0:\n",
     nullptr},
    {"3000000000 == x;",
     "addi R3, R1, 512\naddiu R3, R3, 316154\naddi R4, R0, 1\nbrz R3, true0\naddi R4, R0, 0\n"
     "true0:\n",
     nullptr},
    // The inverted comparisons: the comparison, then X XOR 1 into a new register.
    {"x <= y;",
     "addi R3, R1, 0\nsubr R3, R2\naddi R4, R0, 1\nbrgz R3, true0\naddi R4, R0, 0\ntrue0:\n"
     "xnori R5, R4, -2\n",
     nullptr},
    {"x != 5;",
     "addi R3, R1, -5\naddi R4, R0, 1\nbrz R3, true0\naddi R4, R0, 0\ntrue0:\nxnori R5, R4, -2\n",
     nullptr},
    // A register compared with a fractional constant: the integer bound that keeps
    // the comparison's meaning; an equality that cannot hold is 0.
    {"x < 2.5;", "addi R3, R1, -2\naddi R4, R0, 0\nbrgz R3, false0\naddi R4, R0, 1\nfalse0:\n",
     nullptr},
    {"x > -2.5;", "addi R3, R1, 3\naddi R4, R0, 1\nbrgz R3, true0\naddi R4, R0, 0\ntrue0:\n",
     nullptr},
    {"x == 2.5;", "addi R4, R0, 0\n", nullptr},
};

// Each case compiles twice through entriesAfter, so a failure shows the entries the expression
// added, or the marker and the whole listing.
TEST(OperatorSequences, EmitTheWorkedSequencesOnBothGenerations) {
  for (const AwgDeviceType target : kTargets) {
    for (const SequenceCase& c : kSequences) {
      SCOPED_TRACE(std::string(targetName(target)) + ": " + c.expression);
      const char* expected = target == AwgDeviceType::KELMDI && c.monder ? c.monder : c.tarvik;
      EXPECT_EQ(entriesAfter(target, kPrelude, c.expression), expected);
    }
  }
}

// Uses the fixture's default target. 5e9 does not fit 32 bits and is clamped to 2147483647, which
// is 4095 + 524287 * 4096, split into an addi and an addiu like any large constant.
TEST(OperatorSequences, AnImmediateBeyond32BitsIsClampedWithAWarning) {
  CompilerFixture fixture;
  const Compiler::ResultPtr result = fixture.evaluate("var x = 5; x + 5e9;");
  ASSERT_TRUE(result);
  // The whole entry list is compared here, so the declaration's own addi and its #setvar entry
  // come before the expression's code.
  EXPECT_EQ(withoutTabs(listing(result->asmEntries)),
            "addi R1, R0, 5\n#setvar\naddi R2, R1, 4095\naddiu R2, R2, 524287\n");
  EXPECT_EQ(fixture.messages(), "Warning (line: 1): value 5e+09 is out of range for 32 bits\n");
}

// ---- What the emitted code computes ----

TEST(OperatorSemantics, RegisterComparisonsAgreeWithExactComparisonOfNumbers) {
  // Each x from -4 to 4 meets each constant with each operator, in both operand orders, which
  // makes 648 runs per target; std::to_string writes the constants with six decimals, such as
  // -2.500000.
  const double constants[] = {2, 2.5, -2.5, 0.5, -0.5, -3};
  const char* operators[] = {"<", ">", "==", "!=", "<=", ">="};
  // The reference compares doubles; <= and >= are negated strict comparisons, which agree with the
  // direct forms for these values, none of them NaN.
  const auto exact = [](double a, const std::string& op, double b) {
    if (op == "<") return a < b;
    if (op == ">") return a > b;
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == "<=") return !(a > b);
    // Any operator not matched above is treated as >=.
    return !(a < b);
  };
  for (const AwgDeviceType target : kTargets) {
    for (int x = -4; x <= 4; ++x) {
      for (const double c : constants) {
        for (const std::string op : operators) {
          const std::string var = "var x = " + std::to_string(x) + "; ";
          const std::string number = std::to_string(c);
          SCOPED_TRACE(std::string(targetName(target)) + ", x = " + std::to_string(x) + ": " + op +
                       " " + number);
          EXPECT_EQ(runTimeValue(target, var + "x " + op + " " + number + ";"),
                    exact(x, op, c) ? 1 : 0);
          // The mirrored form checks the constant-on-the-left sequences, whose bound differs: 5 >
          // x becomes x - 4 > 0, with the results of the branch swapped.
          EXPECT_EQ(runTimeValue(target, var + number + " " + op + " x;"), exact(c, op, x) ? 1 : 0);
        }
      }
    }
  }
}

TEST(OperatorSemantics, MultiplicationByANaturalNumberComputesTheProduct) {
  // Each target runs the factor table, then one factor above 2^31: 3 * 3000000000 = 9000000000,
  // which wraps modulo 2^32 to 410065408.
  for (const AwgDeviceType target : kTargets) {
    // The factors cover zero, one, powers of two, values that need additions, and 255 with eight
    // set bits. Each factor is checked on both sides of the *.
    for (const int factor : {0, 1, 2, 3, 6, 7, 10, 255, 1024}) {
      // Negative x checks that shifts and additions wrap like signed multiplication, e.g. -5 * 255
      // = -1275; every reference product here fits in int, the largest being 1000 * 1024 =
      // 1024000.
      for (const int x : {0, 3, -5, 1000}) {
        SCOPED_TRACE(std::string(targetName(target)) + ": " + std::to_string(x) + " * " +
                     std::to_string(factor));
        const std::string var = "var x = " + std::to_string(x) + "; ";
        EXPECT_EQ(runTimeValue(target, var + "x * " + std::to_string(factor) + ";"), x * factor);
        EXPECT_EQ(runTimeValue(target, var + std::to_string(factor) + " * x;"), x * factor);
      }
    }
    // A factor from 2^31 up is its unsigned pattern: the product wraps on 32 bits.
    EXPECT_EQ(runTimeValue(target, "var x = 3; x * 3000000000;"),
              static_cast<std::int32_t>(3u * 3000000000u));
  }
}

// The register code of a shift computes what the fold of the same constants
// gives, except that a run-time count whose magnitude is a multiple of 32
// shifts by one bit.
TEST(OperatorSemantics, RunTimeShiftsAgreeWithTheFold) {
  for (const AwgDeviceType target : kTargets) {
    for (const std::string op : {"<<", ">>"}) {
      // Counts between -5 and 31 avoid the multiples of 32, where the run-time code and the fold
      // differ; negative counts turn the direction round.
      for (const int count : {-5, -1, 0, 1, 3, 31}) {
        const std::string value = "1000";
        SCOPED_TRACE(std::string(targetName(target)) + ": " + value + " " + op + " " +
                     std::to_string(count));
        // The expected value is the compiler's own fold of the same constants, so the test checks
        // that register code and fold agree, not a fixed table.
        CompilerFixture fold(target);
        const Compiler::ResultPtr folded =
            fold.evaluate(value + " " + op + " " + std::to_string(count) + ";");
        ASSERT_TRUE(folded);
        const std::int32_t expected = folded->values.back().value.toInt();
        // v and n are run-time variables. The three forms below put registers on both sides, then
        // a constant value with a register count, then a register value with a constant count.
        const std::string setup = "var v = " + value + "; var n = " + std::to_string(count) + "; ";
        EXPECT_EQ(runTimeValue(target, setup + "v " + op + " n;"), expected);
        EXPECT_EQ(runTimeValue(target, setup + value + " " + op + " n;"), expected);
        EXPECT_EQ(runTimeValue(target, setup + "v " + op + " " + std::to_string(count) + ";"),
                  expected);
      }
    }
    // A run-time count is masked with andi 31, and the loop body runs before its test, so a masked
    // count of 0 still shifts once: n = 32 gives 1 << 1 = 2, and n = -32 is negated to 32, masked
    // to 0 and gives 4 >> 1 = 2.
    EXPECT_EQ(runTimeValue(target, "var n = 32; 1 << n;"), 2);
    EXPECT_EQ(runTimeValue(target, "var n = -32; 4 << n;"), 2);
  }
}

// ---- Folded values ----

struct FoldCase {
  const char* source;
  // The kind varies by operator in the table: 3 > 2 folds to TYPE_CONST while 1 == 1 folds to
  // TYPE_CVAR.
  VarType type;
  // SUBTYPE_BOOL marks a comparison's truth; the inverted comparisons <=, >= and != fold without
  // it.
  VarSubType subType;
  // Both the number and its Value type are expected: arithmetic folds give doubles, while bitwise,
  // shift, comparison and logical folds give int32.
  Value value;
};

// Folded shift counts act modulo 32: 1 << 33 behaves as 1 << 1 = 2, and 1 << 32 as a shift by 0. A
// negative count turns the direction round, so 1 << -1 is 1 >> 1 = 0 and 4 >> -1 is 8. % keeps the
// dividend's sign: -7 % 2 is -1 and 7.5 % 2 is 1.5.
const FoldCase kFolds[] = {
    {"1 + 2;", TYPE_CONST, SUBTYPE_NONE, Value(3.0)},
    {"cvar c = 1; 1 + c;", TYPE_CVAR, SUBTYPE_NONE, Value(2.0)},
    {"7 - 10;", TYPE_CONST, SUBTYPE_NONE, Value(-3.0)},
    {"6 * 7;", TYPE_CONST, SUBTYPE_NONE, Value(42.0)},
    {"7 / 2;", TYPE_CONST, SUBTYPE_NONE, Value(3.5)},
    {"7 % 2;", TYPE_CONST, SUBTYPE_NONE, Value(1.0)},
    {"-7 % 2;", TYPE_CONST, SUBTYPE_NONE, Value(-1.0)},
    {"7.5 % 2;", TYPE_CONST, SUBTYPE_NONE, Value(1.5)},
    {"\"ab\" + \"cd\";", TYPE_STRING, SUBTYPE_NONE, Value("abcd")},
    {"1 << 33;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{2})},
    {"1 << 32;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{1})},
    {"-8 >> 1;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{-4})},
    {"1 << -1;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{0})},
    {"4 >> -1;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{8})},
    {"6 & 3;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{2})},
    {"6 | 3;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{7})},
    {"cvar c = 6; c & 3;", TYPE_CVAR, SUBTYPE_NONE, Value(std::int32_t{2})},
    {"3 > 2;", TYPE_CONST, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"2 > 3;", TYPE_CONST, SUBTYPE_BOOL, Value(std::int32_t{0})},
    {"1.5 > 1;", TYPE_CONST, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"1 < 1.5;", TYPE_CONST, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"cvar c = 1; 2 > c;", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"1 == 1;", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"1 == 2;", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{0})},
    {"2 <= 3;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{1})},
    {"2 >= 3;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{0})},
    {"1 != 1;", TYPE_CVAR, SUBTYPE_NONE, Value(std::int32_t{0})},
    // Folded equality between an int from a fold and a double literal compares
    // their numbers.
    {"(3 & 1) == 1;", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"(3 & 1) != 1;", TYPE_CVAR, SUBTYPE_NONE, Value(std::int32_t{0})},
    {"1 == (3 & 1);", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"(1 << 2) == 4.5;", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{0})},
    {"(2 > 1) == 1;", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1})},
    {"(2 > 1) == (5 > 4);", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1})},
    // Logical operators fold through the operands' truth.
    {"2 && 0;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{0})},
    {"2 || 0;", TYPE_CONST, SUBTYPE_NONE, Value(std::int32_t{1})},
    // A boolean constant decides `&` and `|` with a register alone.
    {"var x = 1; x & (1 == 2);", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{0})},
    {"var x = 1; (1 == 1) | x;", TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1})},
};

TEST(OperatorFolds, CompileTimeOperandsFoldWithTheirKindAndTag) {
  for (const AwgDeviceType target : kTargets) {
    for (const FoldCase& c : kFolds) {
      SCOPED_TRACE(std::string(targetName(target)) + ": " + c.source);
      CompilerFixture fixture(target);
      const Compiler::ResultPtr result = fixture.evaluate(c.source);
      // fixture.thrown is printed so that an exception raised while compiling shows in the
      // failure.
      ASSERT_TRUE(result) << fixture.thrown;
      ASSERT_FALSE(result->values.empty());
      const EvalResultValue& value = result->values.back();
      EXPECT_EQ(value.varType, c.type);
      EXPECT_EQ(value.subType, c.subType);
      // Checking the value type apart from == makes the table's choice between a double and an
      // int32 Value part of each expectation.
      EXPECT_EQ(value.value.valueType, c.value.valueType);
      EXPECT_TRUE(value.value == c.value) << value.value.toString();
      // A fold must not take a register, even when one operand was a register, as in x & (1 == 2).
      EXPECT_FALSE(value.reg.isValid());
      EXPECT_EQ(fixture.messages(), "");
    }
  }
}

// ---- Diagnostics ----

struct MessageCase {
  const char* expression;  // after kPrelude
  // Every expected message in order, each ending in a newline.
  const char* messages;
};

const MessageCase kMessages[] = {
    {"\"ab\" + 1;", "Compiler Error (line: 1): can't add variables of type string and const\n"},
    {"\"a\" - \"b\";",
     "Compiler Error (line: 1): can't subtract variables of type string and string\n"},
    {"x * 2.5;",
     "Compiler Error (line: 1): a var variable can just be multiplied with a natural number\n"},
    {"x * -3;",
     "Compiler Error (line: 1): a var variable can just be multiplied with a natural number\n"},
    {"x * y;", "Compiler Error (line: 1): can't multiply a var and a var variable\n"},
    {"x / 2;", "Compiler Error (line: 1): division is not supported for var, only for const\n"},
    {"2 / x;", "Compiler Error (line: 1): division is not supported for var, only for const\n"},
    {"\"a\" / 2;", "Compiler Error (line: 1): can't divide a string and a const variable\n"},
    {"7 / 0;", "Compiler Error (line: 1): division by zero\n"},
    // A remainder by a compile-time zero is a division by zero, not a silent NaN.
    {"7 % 0;", "Compiler Error (line: 1): division by zero\n"},
    {"x % 2;", "Compiler Error (line: 1): can't apply modulo on a var with a const variable\n"},
    {"\"s\" << 1;",
     "Compiler Error (line: 1): can't shift a string variable depending on a const\n"},
    {"-1 & 3;",
     "Compiler Error (line: 1): attempting to perform a bitwise operation on a negative operand. "
     "Operands supplied: -1 and 3.\n"},
    {"\"a\" & 1;",
     "Compiler Error (line: 1): can't apply bitwise AND on a string and a const "
     "variable\n"},
    {"\"a\" | x;",
     "Compiler Error (line: 1): can't apply bitwise OR on a string and a var variable\n"},
    {"x ^ y;", "Compiler Error (line: 1): XOR operations are not supported\n"},
    {"\"a\" < 1;", "Compiler Error (line: 1): can't compare data type string with const\n"},
    {"\"a\" <= 1;",
     "Compiler Error (line: 1): can't compare data type string with const\n"
     "Compiler Error (line: 1): can't interpret notype as boolean expression\n"
     "Compiler Error (line: 1): can't logically invert a variable of type notype\n"},
};

TEST(OperatorMessages, RefusedOperandsNameTheirKinds) {
  for (const AwgDeviceType target : kTargets) {
    for (const MessageCase& c : kMessages) {
      SCOPED_TRACE(std::string(targetName(target)) + ": " + c.expression);
      CompilerFixture fixture(target);
      fixture.evaluate(std::string(kPrelude) + c.expression);
      // messages() is compared whole, so no extra warning or second error may appear.
      EXPECT_EQ(fixture.messages(), c.messages);
      // errorFlag is read from the compiler itself, so the failure state is checked as well as the
      // text.
      EXPECT_TRUE(fixture.compiler().errorFlag);
    }
  }
}

TEST(OperatorMessages, AnErrorIsReportedAtTheOperatorsLineAndFailsTheCompilation) {
  CompilerFixture fixture;
  // Compiled in full, not just evaluated: the error must name the operator's line, 3, turn the
  // listing into the fixture's <failed> marker and leave the thrown text shown below.
  EXPECT_EQ(fixture.compiledListing("var x = 5;\nvar y = 2;\nx = x % y;\n"), "<failed>\n");
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 3): can't apply modulo on a var with a var variable\n");
  EXPECT_EQ(fixture.thrown, "Compiler error while evaluating sequence");
}

TEST(OperatorMessages, ComparisonKeepsTheOperandsCodeEvenWhenRefused) {
  CompilerFixture fixture;
  const Compiler::ResultPtr result = fixture.evaluate("var x = 5; (x + 1) < \"a\";");
  ASSERT_TRUE(result);
  // The refused comparison still leaves the left operand's addi R2, R1, 1 in the entries, so the
  // operand's code is emitted even when the pairing is refused.
  EXPECT_EQ(withoutTabs(listing(result->asmEntries)), "addi R1, R0, 5\n#setvar\naddi R2, R1, 1\n");
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 1): can't compare data type var with string\n");
}

// A const parameter reads as 0 while its function is checked at the
// definition; only a call with a zero divides by zero.
TEST(OperatorMessages, ADivisionByAConstParameterIsCheckedAtTheCall) {
  const std::pair<const char*, const char*> cases[] = {
      {"void f(const c) { const k = 6 / c; const r = 6 % c; }\nf(2);", ""},
      {"wave g = rect(8, 0.5);\nvoid f(const c) { wave v = g / c; }\nf(4);", ""},
      {"void f(const c) { const k = 6 / c; }\nf(0);",
       "Compiler Error (line: 1): division by zero\n"},
      {"void f(const c) { const r = 6 % c; }\nf(0);",
       "Compiler Error (line: 1): division by zero\n"},
  };
  for (const auto& [source, messages] : cases) {
    SCOPED_TRACE(source);
    CompilerFixture fixture;
    fixture.evaluate(source);
    EXPECT_EQ(fixture.messages(), messages);
  }
}

// ---- The dispatch and the evaluators called directly ----

class DirectOperators : public testing::Test {
 protected:
  // The ASSERT stops the test if the prelude fails. x takes register 1, as in the listings above,
  // and registerValue(1) then refers to it.
  void SetUp() override { ASSERT_TRUE(fixture.evaluate("var x = 1;")); }

  // A freshly made result given only a number.
  static Compiler::ResultPtr number(double value) {
    auto result = std::make_shared<EvalResults>();
    result->setValue(value);
    return result;
  }
  // A freshly made result typed TYPE_VAR that names register reg.
  static Compiler::ResultPtr registerValue(int reg) {
    auto result = std::make_shared<EvalResults>();
    result->setValue(TYPE_VAR, reg);
    return result;
  }
  static Expression::Ptr valueNode(double value) {
    auto node = makeExpression(eVALUE);
    node->value = value;
    node->line = 4;
    return node;
  }

  // gtest builds a new fixture object for each TEST_F, so every test starts from its own compiler.
  CompilerFixture fixture;
};

TEST_F(DirectOperators, NodesThatAreNoOperationAreRefused) {
  Compiler& compiler = fixture.compiler();
  EXPECT_TRUE(compiler.evalOperation(nullptr, fixture.global)->values.empty());
  EXPECT_TRUE(compiler.evalOperation(valueNode(1), fixture.global)->values.empty());

  auto noop = makeExpression(eOPERATOR);
  noop->op = eNOOP;
  noop->line = 6;
  noop->children = {valueNode(1), valueNode(2)};
  const Compiler::ResultPtr result = compiler.evalOperation(noop, fixture.global);
  ASSERT_EQ(result->values.size(), 1u);
  EXPECT_EQ(result->values[0].varType, TYPE_CONST);
  EXPECT_EQ(result->values[0].value.valueType, Value::None);
  EXPECT_EQ(result->name, "");
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 1): empty operation, something went wrong\n"
            "Compiler Error (line: 4): no valid operation type\n"
            "Compiler Error (line: 6): operation without operator, something went wrong\n");
}

// An operand without a result ends the operation without a value or name, but
// the right operand is still evaluated, with its diagnostics.
TEST_F(DirectOperators, AnOperandWithoutResultLeavesTheOperationEmpty) {
  auto refused = makeExpression(eOPERATOR);
  // 7 % 0 is the right operand; the left is an eVARIABLETYPE node, which gives no result.
  refused->op = eMOD;
  refused->line = 3;
  refused->children = {valueNode(7), valueNode(0)};
  auto node = makeExpression(eOPERATOR);
  node->op = ePLUS;
  node->line = 3;
  node->children = {makeExpression(eVARIABLETYPE), refused};
  const Compiler::ResultPtr result = fixture.compiler().evalOperation(node, fixture.global);
  EXPECT_TRUE(result->values.empty());
  EXPECT_EQ(result->name, "");
  EXPECT_EQ(fixture.messages(), "Compiler Error (line: 4): division by zero\n");
}

// No register holds a NaN: every ordering and equality with it is false.
TEST_F(DirectOperators, ARegisterComparedWithNaNIsFalse) {
  Compiler& compiler = fixture.compiler();
  const double nan = std::nan("");
  // NaN is on either side across the three cases. Each must give exactly one addi from R0 that
  // sets the result register to 0, with no comparison code.
  const Compiler::ResultPtr results[] = {
      compiler.evalLower(registerValue(1), number(nan), fixture.global),
      compiler.evalGreater(number(nan), registerValue(1), fixture.global),
      compiler.evalEqual(registerValue(1), number(nan), fixture.global),
  };
  for (const Compiler::ResultPtr& result : results) {
    ASSERT_EQ(result->values.size(), 1u);
    ASSERT_EQ(result->asmEntries.size(), 1u);
    const Assembler& zero = result->asmEntries[0].assembler;
    EXPECT_EQ(zero.command, Assembler::ADDI);
    // The addi must write the very register the result reports.
    EXPECT_EQ(zero.regB, result->values[0].reg);
    EXPECT_EQ(zero.regA, AsmRegister(0));
    EXPECT_EQ(static_cast<int>(zero.immediates.at(0)), 0);
  }
  EXPECT_EQ(fixture.messages(), "");
}

TEST_F(DirectOperators, InvertingAFoldedTruthKeepsItsKind) {
  Compiler& compiler = fixture.compiler();
  auto truth = std::make_shared<EvalResults>();
  // A folded truth of 1 inverts to 0 and keeps TYPE_CVAR, while the bool subtype is dropped, as in
  // the folded != and <= cases of kFolds.
  truth->setValue(TYPE_CVAR, SUBTYPE_BOOL, Value(std::int32_t{1}));
  const Compiler::ResultPtr inverted = compiler.invertBool(truth, fixture.global);
  ASSERT_EQ(inverted->values.size(), 1u);
  EXPECT_EQ(inverted->values[0].varType, TYPE_CVAR);
  EXPECT_EQ(inverted->values[0].subType, SUBTYPE_NONE);
  EXPECT_TRUE(inverted->values[0].value == Value(std::int32_t{0}));
  // A null input yields an empty result.
  EXPECT_TRUE(compiler.invertBool(nullptr, fixture.global)->values.empty());

  auto text = std::make_shared<EvalResults>();
  // A string tagged SUBTYPE_BOOL is still refused, and the message names the string type, so the
  // subtype alone does not make a value invertible.
  text->setValue(TYPE_STRING, SUBTYPE_BOOL, Value("a"));
  compiler.invertBool(text, fixture.global);
  EXPECT_EQ(fixture.messages(),
            "Compiler Error (line: 1): can't logically invert a variable of type string\n");
}

// ---- Names ----

TEST(OperatorNames, JoinTheOperandsNamesAroundTheOperator) {
  // XOR is refused, so its part of the name is empty, while the declarations' names, x = 5, y = 2,
  // still lead the result's name.
  const std::pair<const char*, const char*> cases[] = {
      {"x + 5;", "x + 5"},   {"x >> y;", "x >> y"}, {"x <= y;", "x <= y"},
      {"x != y;", "x != y"}, {"x && y;", "x && y"}, {"x || y;", "x || y"},
      {"x | y;", "x | y"},   {"x++;", "x++"},       {"x ^ y;", ""},
  };
  for (const auto& [expression, name] : cases) {
    SCOPED_TRACE(expression);
    CompilerFixture fixture;
    const Compiler::ResultPtr result =
        fixture.evaluate(std::string("var x = 5; var y = 2; ") + expression);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, std::string("x = 5, y = 2, ") + name);
  }
}

// ---- Wave arithmetic ----

// The generated waves of a compiled program, as "function(arguments)" in
// registration order.
std::vector<std::string> generatedWaves(const CompilerFixture& fixture) {
  std::vector<std::string> waves;
  for (const auto& wave : *fixture.wavetable) {
    // Entries with an empty genFunc are left out, so only generated waves are listed.
    if (wave->genFunc.empty()) continue;
    std::string text = wave->genFunc + "(";
    for (std::size_t i = 0; i < wave->args.size(); ++i) {
      // Arguments print through Value::toString, so doubles show six decimals and ints none: in
      // rect(8, -1.000000) the length 8 is an int.
      text += (i ? ", " : "") + wave->args[i].toString();
    }
    waves.push_back(text + ")");
  }
  return waves;
}

struct WaveCase {
  const char* expression;  // after `wave a = rect(8, 0.5); `
  // Expected waves in registration order, as generatedWaves lists them.
  std::vector<std::string> waves;
  double firstSample;  // of the last generated wave
};

TEST(WaveArithmetic, OperatorsCallTheWaveformFunctionsInOperandOrder) {
  // a is rect(8, 0.5), whose first sample is 0.5. Subtracting a constant adds a rect of the
  // negated constant (a - 1: 0.5 - 1 = -0.5). A constant minus a wave scales the wave by -1 first
  // (1 - a: 1 - 0.5 = 0.5). a - a also scales and adds, giving 0, and a constant product or a
  // division becomes a single scale wave.
  const WaveCase cases[] = {
      {"wave b = rect(8, 0.25); wave c = a + b;",
       {"rect(8.000000, 0.500000)", "rect(8.000000, 0.250000)", "add(__rect_1_1, __rect_1_3)"},
       0.75},
      {"wave c = a - 1;",
       {"rect(8.000000, 0.500000)", "rect(8, -1.000000)", "add(__rect_1_1, __rect_1_3)"},
       -0.5},
      {"wave c = 1 - a;",
       {"rect(8.000000, 0.500000)", "rect(8, 1.000000)", "scale(__rect_1_1, -1.000000)",
        "add(__rect_1_3, __scale_1_4)"},
       0.5},
      {"wave c = a - a;",
       {"rect(8.000000, 0.500000)", "scale(__rect_1_1, -1.000000)", "add(__rect_1_1, __scale_1_3)"},
       0.0},
      {"wave c = a * a;", {"rect(8.000000, 0.500000)", "multiply(__rect_1_1, __rect_1_1)"}, 0.25},
      {"wave c = 0.5 * a;", {"rect(8.000000, 0.500000)", "scale(__rect_1_1, 0.500000)"}, 0.25},
      {"wave c = a / 4;", {"rect(8.000000, 0.500000)", "scale(__rect_1_1, 0.250000)"}, 0.125},
      {"wave c = -a;", {"rect(8.000000, 0.500000)", "scale(__rect_1_1, -1.000000)"}, -0.5},
  };
  for (const AwgDeviceType target : kTargets) {
    for (const WaveCase& c : cases) {
      SCOPED_TRACE(std::string(targetName(target)) + ": " + c.expression);
      CompilerFixture fixture(target);
      fixture.compiledListing(std::string("wave a = rect(8, 0.5); ") + c.expression);
      EXPECT_EQ(fixture.messages(), "");
      EXPECT_EQ(generatedWaves(fixture), c.waves);
      // The wavetable holds at least a, so prev(end) is valid; its last entry is the wave the
      // expression produced last.
      const auto last = std::prev(fixture.wavetable->end());
      // Every case keeps a's length of 8 samples.
      ASSERT_EQ((*last)->signal.data.size(), 8u);
      EXPECT_DOUBLE_EQ((*last)->signal.data[0], c.firstSample);
    }
  }
}

TEST(WaveArithmetic, AConstantWaveBeyondFullScaleWarnsAndTheSumIsStillMade) {
  CompilerFixture fixture;
  fixture.compiledListing("wave a = rect(8, 0.5); wave c = a + 2;");
  EXPECT_EQ(generatedWaves(fixture),
            (std::vector<std::string>{"rect(8.000000, 0.500000)", "rect(8, 2.000000)",
                                      "add(__rect_1_1, __rect_1_3)"}));
  // Found with find because the messages may hold more than this warning; 2.0 is above full scale,
  // yet the add wave is still registered.
  EXPECT_NE(fixture.messages().find("Warning (line: 1): rect has a higher amplitude "
                                    "than 1.0, waveform amplitude will be limited to 1.0\n"),
            std::string::npos)
      << fixture.messages();
}

TEST(WaveArithmetic, DivisionRefusals) {
  const std::pair<const char*, const char*> cases[] = {
      {"wave c = a / 0;", "Compiler Error (line: 1): division by zero\n"},
      {"wave c = 2 / a;", "Compiler Error (line: 1): can't divide a const by a wave\n"},
      {"wave c = a % 2;",
       "Compiler Error (line: 1): can't apply modulo on a wave with a const "
       "variable\n"},
  };
  for (const auto& [expression, messages] : cases) {
    SCOPED_TRACE(expression);
    CompilerFixture fixture;
    EXPECT_EQ(fixture.compiledListing(std::string("wave a = rect(8, 0.5); ") + expression),
              "<failed>\n");
    // Only the leading part of the messages is compared, so errors that follow the first may vary.
    EXPECT_EQ(fixture.messages().substr(0, std::string(messages).size()), messages);
    // A refused operation generates no wave beyond a.
    EXPECT_EQ(generatedWaves(fixture), (std::vector<std::string>{"rect(8.000000, 0.500000)"}));
  }
}

// An identical wave expression hands out the earlier wave and counts the extra
// use, so that an element write to either copies it first; a wave changed in
// place is never the operand of a shared result.
TEST(WaveArithmetic, SharedResultsCountTheirUsesAndAChangedOperandMakesANewWave) {
  CompilerFixture fixture;
  fixture.compiledListing(
      "wave a = rect(8, 0.5); wave b = a * 0.5; wave c = a * 0.5;\n"
      "a[0] = 0; wave d = a * 0.5;\n");
  EXPECT_EQ(fixture.messages(), "");
  std::vector<std::shared_ptr<WaveformFront>> scaled;
  for (const auto& wave : *fixture.wavetable) {
    // Collects the scale waves: b and c share the first, and d gets the second.
    if (wave->genFunc == "scale") scaled.push_back(wave);
  }
  ASSERT_EQ(scaled.size(), 2u);
  // Two uses, b and c, of the one scale wave.
  EXPECT_EQ(scaled[0]->useCount, 2);
  EXPECT_DOUBLE_EQ(scaled[0]->signal.data[0], 0.25);
  // d was made after a[0] = 0, so its first sample is 0 * 0.5, not 0.25.
  EXPECT_DOUBLE_EQ(scaled[1]->signal.data[0], 0.0);
}

// Two names holding one shared sum: writing an element through one copies the
// wave first, so the other keeps its samples.
TEST(WaveArithmetic, AnElementWriteToASharedResultLeavesTheOtherNameAlone) {
  CompilerFixture fixture;
  ASSERT_TRUE(
      fixture.evaluate("wave a = rect(8, 0.5); wave b = a * 0.5; wave c = a * 0.5;\n"
                       "c[1] = 0; cvar fromB = b[1]; cvar fromC = c[1];\n"))
      << fixture.thrown;
  EXPECT_EQ(fixture.messages(), "");
  // Read from the global scope after the run: b keeps 0.5 * 0.5 = 0.25 at index 1, while the write
  // to c went to a copy of its own.
  EXPECT_DOUBLE_EQ(fixture.global->readCvar("fromB", eINOUT).value.toDouble(), 0.25);
  EXPECT_DOUBLE_EQ(fixture.global->readCvar("fromC", eINOUT).value.toDouble(), 0.0);
}

TEST(WaveArithmetic, AWaveParameterInTheDefinitionPassIsHandedBackWithoutGenerating) {
  CompilerFixture fixture;
  // Only the definition is evaluated, never a call, so every wave operation sees the unresolved
  // parameter and no wave may be registered.
  fixture.evaluate("void f(wave w) { w + 1; 1 + w; w - 1; 1 - w; w - w; w * 2; w * w; w / 2; }");
  EXPECT_EQ(fixture.messages(), "");
  EXPECT_TRUE(generatedWaves(fixture).empty());
}

// The waves one expression makes count against the compilation's wave memory
// one by one: `1 - a` stops at the negated wave, before it is made, and never
// makes the sum; the error counts the samples the negated wave would have added.
TEST(WaveArithmetic, RespectsTheCompilationsWaveMemoryWithinOneExpression) {
  CompilerFixture fixture;
  Compiler::Limits limits;
  // With 250 samples allowed, a takes 100 and the constant wave rect(100, 1) another 100; the
  // scaled copy of a would reach 300, so it is refused before it is registered.
  limits.waveSampleBudget = 250;
  fixture.compiler().setLimits(limits);
  EXPECT_EQ(fixture.compiledListing("wave a = rect(100, 0.5);\nwave b = 1 - a;\n"), "<failed>\n");
  EXPECT_EQ(generatedWaves(fixture),
            (std::vector<std::string>{"rect(100.000000, 0.500000)", "rect(100, 1.000000)"}));
  EXPECT_NE(fixture.messages().find("(line: 2): the waveforms of the program hold 300 samples"),
            std::string::npos)
      << fixture.messages();
}

// ---- Every pairing ----

// Each operator on each kind of operand either compiles without an error or
// fails with at least one error message: never a silent failure, never a
// success that reported an error, never an unexpected exception.
TEST(OperatorPairings, EveryPairingCompilesOrFailsWithAnError) {
  const std::string declarations =
      "var x = 3; const c = 2; cvar v = 7; string s = \"ab\"; wave w = rect(8, 0.5); wave e;\n";
  // Eleven operands: a register, a const, a cvar, a string, a wave, a wave declared without a
  // value, a run-time truth, a folded truth, a fraction, zero, and a constant above 2^31.
  const char* operands[] = {"x",        "c",        "v",   "s", "w",  "e",
                            "(x == 1)", "(1 == 1)", "1.5", "0", "3e9"};
  const char* operators[] = {"+",  "-",  "*",  "/",  "%", ">>", "<<", ">",  "<",
                             "<=", ">=", "==", "!=", "&", "|",  "^",  "&&", "||"};
  // 11 * 18 * 11 = 2178 compilations, each on its own fixture.
  for (const char* left : operands) {
    for (const char* op : operators) {
      for (const char* right : operands) {
        const std::string expression = std::string(left) + " " + op + " " + right;
        SCOPED_TRACE(expression);
        CompilerFixture fixture;
        const std::string listing =
            fixture.compiledListing(declarations + "var r = " + expression + ";\n");
        const std::string messages = fixture.messages();
        const bool failed = listing == "<failed>\n";
        // A failed compilation and an "Error" in the messages must go together: warnings alone may
        // not fail it, and an error may not come with a listing.
        EXPECT_EQ(failed, messages.find("Error") != std::string::npos) << messages;
        EXPECT_EQ(messages.find("unexpected error"), std::string::npos) << messages;
      }
    }
  }
}

// ---- Long expressions ----

std::string chain(const std::string& term, const std::string& op, int terms) {
  // Repeats term terms times, joined by op: chain("x", " + ", 3) is "x + x + x", and a count of 1
  // or less gives term alone.
  std::string text = term;
  for (int i = 1; i < terms; ++i) text += op + term;
  return text;
}

TEST(OperatorChains, ALongChainCompilesWithinTheDepthLimit) {
  CompilerFixture fixture;
  // 400 terms must stay within the depth limit, which the next test's message states as 500.
  const std::string listing =
      fixture.compiledListing("var x = 1; var y = " + chain("x", " + ", 400) + ";");
  EXPECT_NE(listing, "<failed>\n") << fixture.messages() << fixture.thrown;
  EXPECT_EQ(fixture.messages(), "");
}

TEST(OperatorChains, AVeryLongChainEndsWithAClearErrorNotACrash) {
  // Each operator builds its own 100000-term chain; the compilation must end in <failed> with the
  // depth message instead of crashing.
  for (const std::string op : {" + ", " * ", " == ", " & "}) {
    SCOPED_TRACE(op);
    CompilerFixture fixture;
    EXPECT_EQ(fixture.compiledListing("var x = 1; var y = " + chain("x", op, 100000) + ";"),
              "<failed>\n");
    EXPECT_NE(fixture.messages().find("Recursion depth limit (500) exceeded"), std::string::npos)
        << fixture.messages();
  }
}

}  // namespace
}  // namespace vexil::test
