/*
 * Tests for AsmOptimize. Each test parses a small assembler text with parseList, runs an optimiser
 * built with a chosen OptMode bit set, and compares listing() of the result with normalised()
 * expected text. Most table cases go through optimizePreWaveform or optimizePostWaveform. Other
 * tests fill workingList() by hand and run one step alone: registerAllocation, removeUnusedRegs or
 * splitConstRegisters. Messages records the error and info callbacks, so tests can check what was
 * reported and with which line. Tests that expect fresh register numbers set
 * detail::threadRegisterCounter() first, because those numbers are taken from that counter.
 */
#include "codegen/AsmOptimize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AsmText.hpp"
#include "codegen/OptimizeException.hpp"
#include "codegen/RegisterAllocator.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace vexil {
namespace {

using test::listing;
using test::normalised;
using test::parseList;

// Default hardware register count. With 16, fifteen live values fit and sixteen do not, because R0
// keeps its own number (see RegisterZeroKeepsItsNumber).
constexpr int kRegisterCount = 16;
// Sets all eight low mode bits. The tests use it as the mode with every step switched on.
constexpr OptMode kAll = 0xFF;

// Collects each callback call as a (text, line) pair, in the order the calls arrive.
struct Messages {
  std::vector<std::pair<std::string, int>> errors;
  std::vector<std::pair<std::string, int>> infos;
};

// The lambdas capture `messages` by reference, so the Messages object must outlive the returned
// optimiser and every call made on it.
AsmOptimize optimizer(OptMode mode, Messages& messages, int registerCount = kRegisterCount) {
  return AsmOptimize(
      registerCount, mode,
      [&messages](const std::string& text, int line) { messages.errors.emplace_back(text, line); },
      [&messages](const std::string& text, int line) { messages.infos.emplace_back(text, line); });
}

// Runs the post-waveform stage and returns only the listing. Messages are collected and then
// dropped.
std::string postWaveform(OptMode mode, const std::string& program) {
  Messages messages;
  return listing(optimizer(mode, messages).optimizePostWaveform(parseList(program)));
}

// Same as postWaveform, but runs optimizePreWaveform, the stage the DeadCode suite uses.
std::string preWaveform(OptMode mode, const std::string& program) {
  Messages messages;
  return listing(optimizer(mode, messages).optimizePreWaveform(parseList(program)));
}

// A program, the mode and the listing the optimiser makes of it.
struct PassCase {
  // Used as the gtest parameter name through caseName, so it must be a valid identifier and unique
  // within its suite.
  const char* name;
  OptMode mode;
  // Entries are separated by "\n" and labels end in ':'. A leading '~' marks an entry deleted and
  // a trailing '!' marks it protected, going by the cases that use them. Neither mark shows in the
  // expected listings.
  const char* program;
  // Passed through normalised() before the comparison, so spacing need not match the listing
  // exactly.
  const char* expected;
  bool beforePlanning = false;  // optimizePreWaveform instead of optimizePostWaveform
};

// Lets gtest print a failing parameter by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const PassCase& c) { return out << c.name; }

std::string caseName(const testing::TestParamInfo<PassCase>& info) { return info.param.name; }

class OptimizerPass : public testing::TestWithParam<PassCase> {};

TEST_P(OptimizerPass, GivesTheListing) {
  const PassCase& c = GetParam();
  // The listing is all that is checked. Reported messages are dropped in preWaveform and
  // postWaveform.
  const std::string result =
      c.beforePlanning ? preWaveform(c.mode, c.program) : postWaveform(c.mode, c.program);
  EXPECT_EQ(result, normalised(c.expected));
}

// Pre-waveform cases. After `jmp`, or after `brz R0`, which the cases treat as always taken,
// entries are dead until a label that a live branch names. Labels themselves stay in the listing.
// A branch inside dead code makes nothing live: in DeadBranchCallsNothing, `jmp L3` is dead, so
// the nop after L3 goes too. Branches on other registers (brnz R0, brgz R1) leave the code after
// them alone.
INSTANTIATE_TEST_SUITE_P(
    DeadCode, OptimizerPass,
    testing::Values(
        PassCase{"JumpOverCode", OPT_DEAD_CODE,
                 "jmp L1\n addi R1, R0, 5\n L1:\n nop",
                 "jmp L1\n L1:\n nop", true},
        // The loop is entered at L2 and goes round through L1, which only
        // the backward jump names: the code after L1 runs.
        PassCase{"LabelCalledOnlyFromBelowIsReached", OPT_DEAD_CODE,
                 "jmp L2\n L1:\n addi R1, R0, 5\n L2:\n jmp L1",
                 "jmp L2\n L1:\n addi R1, R0, 5\n L2:\n jmp L1", true},
        PassCase{"LabelCalledOnlyByDeadCodeBelowIsNot", OPT_DEAD_CODE,
                 "jmp L9\n L1:\n addi R1, R0, 5\n jmp L1\n L9:\n nop",
                 "jmp L9\n L1:\n L9:\n nop", true},
        PassCase{"BrzOfR0IsUnconditional", OPT_DEAD_CODE,
                 "brz R0, L1\n nop\n L1:\n brz R2, L2\n nop\n L2:",
                 "brz R0, L1\n L1:\n brz R2, L2\n nop\n L2:", true},
        PassCase{"ConditionalBranchesKeepTheRest", OPT_DEAD_CODE,
                 "brnz R0, L1\n nop\n brgz R1, L1\n nop\n L1:",
                 "brnz R0, L1\n nop\n brgz R1, L1\n nop\n L1:", true},
        PassCase{"DeadBranchCallsNothing", OPT_DEAD_CODE,
                 "jmp L9\n jmp L3\n L3:\n nop\n L9:\n nop",
                 "jmp L9\n L3:\n L9:\n nop", true},
        PassCase{"MessagesInDeadCodeGo", OPT_DEAD_CODE,
                 "jmp L1\n msg hidden\n L1:\n msg shown",
                 "jmp L1\n L1:\n msg shown", true},
        PassCase{"OtherBitsDoNothingBeforePlanning", kAll & ~OptMode{OPT_DEAD_CODE},
                 "jmp L1\n addi R1, R0, 5\n L1:",
                 "jmp L1\n addi R1, R0, 5\n L1:", true}),
    caseName);

// Post-waveform cases. A branch is removed when only labels, deleted entries or placeholders lie
// between it and its target, conditional or not. A nop in between keeps it, and a trailing '!'
// keeps it. In BranchBeforeTargetStopsTheLook only the second `jmp L1` is next to L1, so the first
// one stays.
INSTANTIATE_TEST_SUITE_P(
    OneStepJumps, OptimizerPass,
    testing::Values(
        PassCase{"JumpToNextLabel", OPT_ONE_STEP_JUMPS, "jmp L1\n L1:", "L1:"},
        PassCase{"OverDeletedEntriesAndLabels", OPT_ONE_STEP_JUMPS,
                 "brnz R2, L1\n ~addi R1, R0, 5\n L0:\n placeholder\n L1:\n nop",
                 "L0:\n L1:\n nop"},
        PassCase{"NopInBetweenKeepsIt", OPT_ONE_STEP_JUMPS, "jmp L1\n nop\n L1:",
                 "jmp L1\n nop\n L1:"},
        PassCase{"ProtectedBranchStays", OPT_ONE_STEP_JUMPS, "brz R0, L1 !\n L1:",
                 "brz R0, L1\n L1:"},
        PassCase{"BranchBeforeTargetStopsTheLook", OPT_ONE_STEP_JUMPS,
                 "jmp L1\n jmp L1\n L1:", "jmp L1\n L1:"},
        PassCase{"DeadCodeBitDoesNothingHere", OPT_DEAD_CODE, "jmp L1\n nop\n L1:",
                 "jmp L1\n nop\n L1:"}),
    caseName);

// Labels no branch names are dropped. A run of adjacent labels collapses into its first label and
// branches are renamed to it. A deleted entry between two labels keeps them apart. In
// RenamesCompose, the first A merges into X, so `jmp A` becomes `jmp X`. Y merges into the second
// A, so `jmp Y` becomes `jmp A` and is not carried on to X.
INSTANTIATE_TEST_SUITE_P(
    Labels, OptimizerPass,
    testing::Values(
        PassCase{"UnreferencedLabelsGo", OPT_LABELS, "L1:\n nop\n L2:\n jmp L2\n L3:",
                 "nop\n L2:\n jmp L2"},
        PassCase{"RunCollapsesIntoItsFirst", OPT_LABELS,
                 "L1:\n L2:\n L3:\n brz R1, L2\n jmp L3\n jmp L1",
                 "L1:\n brz R1, L1\n jmp L1\n jmp L1"},
        PassCase{"DeletedEntrySeparates", OPT_LABELS,
                 "L1:\n ~nop\n L2:\n brz R1, L1\n brz R1, L2",
                 "L1:\n L2:\n brz R1, L1\n brz R1, L2"},
        PassCase{"RenamesCompose", OPT_LABELS,
                 "X:\n A:\n nop\n A:\n Y:\n jmp A\n jmp Y\n jmp X",
                 "X:\n nop\n A:\n jmp X\n jmp A\n jmp X"},
        PassCase{"BothStepsTogether", OPT_LABELS | OPT_ONE_STEP_JUMPS,
                 "jmp L2\n L1:\n L2:\n nop",
                 "nop"}),
    caseName);

// `addi R, R0, 0` directly followed by `addiu R, R, k` becomes `addiu R, R0, k`. The zero must be
// signed and the register must match. A deleted entry between the two stops the fold, and so does
// '!' on the zeroing, but '!' on the add does not. The 'u' suffix does not show in the
// post-waveform listing.
INSTANTIATE_TEST_SUITE_P(
    RegisterZeroing, OptimizerPass,
    testing::Values(
        PassCase{"ZeroThenAddBecomesOneAdd", OPT_REGISTER_ZEROING,
                 "addi R3, R0, 0\n addiu R3, R3, 4u", "addiu R3, R0, 4"},
        PassCase{"ProtectedZeroingStays", OPT_REGISTER_ZEROING,
                 "addi R3, R0, 0 !\n addiu R3, R3, 4u", "addi R3, R0, 0\n addiu R3, R3, 4"},
        PassCase{"ProtectedAddDoesNotMatter", OPT_REGISTER_ZEROING,
                 "addi R3, R0, 0\n addiu R3, R3, 4u !", "addiu R3, R0, 4"},
        PassCase{"UnsignedZeroIsNotZeroing", OPT_REGISTER_ZEROING,
                 "addi R3, R0, 0u\n addiu R3, R3, 4u", "addi R3, R0, 0\n addiu R3, R3, 4"},
        PassCase{"OtherRegister", OPT_REGISTER_ZEROING,
                 "addi R3, R0, 0\n addiu R4, R3, 4u", "addi R3, R0, 0\n addiu R4, R3, 4"},
        PassCase{"NotNeighbours", OPT_REGISTER_ZEROING,
                 "addi R3, R0, 0\n ~nop\n addiu R3, R3, 4u", "addi R3, R0, 0\n addiu R3, R3, 4"},
        PassCase{"OnlyWithItsBit", OPT_LABELS, "addi R3, R0, 0\n addiu R3, R3, 4u",
                 "addi R3, R0, 0\n addiu R3, R3, 4"}),
    caseName);

// Removing unread writes needs the zeroing bit as well. With only the allocation bit the write
// stays (StaysWithoutZeroingBit).
constexpr OptMode kRegisters = OPT_REGISTER_ZEROING | OPT_REGISTER_ALLOCATION;

// Writes that are not read are dropped, and a copy `addi Rd, Rs, 0` folds into Rs's writer. In
// CopyFolds, `addi R2, R0, 7; addi R3, R2, 0; st R3` becomes `addi R1, R0, 7; st R1`. A later read
// of the source keeps the copy. Only a register's first writer is examined. In loops, a write read
// at the top of the next pass, even across an inner loop's end, keeps its write. A write that only
// its own update reads goes.
INSTANTIATE_TEST_SUITE_P(
    UnreadWrites, OptimizerPass,
    testing::Values(
        PassCase{"UnreadWriteGoes", kRegisters, "addi R5, R0, 1\n nop", "nop"},
        PassCase{"StaysWithoutZeroingBit", OPT_REGISTER_ALLOCATION, "addi R5, R0, 1\n nop",
                 "addi R1, R0, 1\n nop"},
        PassCase{"OnlyRewrittenGoes", kRegisters, "addi R5, R0, 1\n addi R5, R0, 2",
                 "addi R1, R0, 2"},
        PassCase{"RewriteThenReadKeepsBoth", kRegisters,
                 "addi R5, R0, 1\n addi R5, R0, 2\n st R5, 0u",
                 "addi R1, R0, 1\n addi R1, R0, 2\n st R1, 0"},
        PassCase{"ReadAndRewriteBlockTheCopyFold", kRegisters,
                 "addi R2, R0, 7\n addi R3, R2, 0\n addi R2, R0, 1\n st R3, 0u",
                 "addi R1, R0, 7\n addi R2, R1, 0\n addi R1, R0, 1\n st R2, 0"},
        PassCase{"OnlyTheFirstWriterIsExamined", kRegisters,
                 "addi R5, R0, 1\n brz R5, L\n addi R5, R0, 2\n L:",
                 "addi R1, R0, 1\n brz R1, L\n addi R1, R0, 2\n L:"},
        PassCase{"BranchReadKeeps", kRegisters, "addi R4, R0, 1\n brz R4, L\n L:",
                 "addi R1, R0, 1\n brz R1, L\n L:"},
        PassCase{"ReadAndRewriteKeeps", kRegisters,
                 "addi R4, R0, 1\n st R4, 0u\n addi R4, R0, 2\n st R4, 1u",
                 "addi R1, R0, 1\n st R1, 0\n addi R1, R0, 2\n st R1, 1"},
        PassCase{"CopyFolds", kRegisters, "addi R2, R0, 7\n addi R3, R2, 0\n st R3, 5u",
                 "addi R1, R0, 7\n st R1, 5"},
        PassCase{"CopyKeptWhenSourceReadLater", kRegisters,
                 "addi R2, R0, 7\n addi R3, R2, 0\n st R3, 5u\n st R2, 6u",
                 "addi R1, R0, 7\n addi R2, R1, 0\n st R2, 5\n st R1, 6"},
        // The copy's register is written by the folded load: the write in
        // the loop is not its first, and the next pass reads it.
        PassCase{"WriteReadInTheNextPassStays", kRegisters,
                 "ld R2, 0u\n addi R5, R2, 0\n addi R3, R0, 2\n L1:\n st R5, 8u\n addi R5, R0, 7\n"
                 " addi R3, R3, -1\n brgz R3, L1",
                 "ld R2, 0\n addi R1, R0, 2\n L1:\n st R2, 8\n addi R2, R0, 7\n addi R1, R1, -1\n"
                 " brgz R1, L1"},
        PassCase{"FirstWriteReadInTheNextPassStays", kRegisters,
                 "addi R3, R0, 2\n L1:\n brz R3, L2\n st R5, 8u\n L2:\n addi R5, R0, 7\n"
                 " addi R3, R3, -1\n brgz R3, L1",
                 "addi R1, R0, 2\n L1:\n brz R1, L2\n st R2, 8\n L2:\n addi R2, R0, 7\n"
                 " addi R1, R1, -1\n brgz R1, L1"},
        // The next pass writes R5 before it reads it: the write at the end
        // of the pass is unread.
        PassCase{"WriteRewrittenBeforeTheNextPassReadsItGoes", kRegisters,
                 "addi R3, R0, 2\n L1:\n ld R2, 0u\n addi R5, R2, 0\n st R5, 8u\n addi R5, R0, 7\n"
                 " addi R3, R3, -1\n brgz R3, L1",
                 "addi R1, R0, 2\n L1:\n ld R2, 0\n st R2, 8\n addi R1, R1, -1\n brgz R1, L1"},
        // Only the update itself reads the value in the next pass: the
        // value is never used, and the write goes as before.
        PassCase{"WriteOnlyItsOwnUpdateReadsGoes", kRegisters,
                 "ld R2, 0u\n addi R5, R2, 0\n addi R3, R0, 2\n L1:\n addi R5, R5, 1\n"
                 " addi R3, R3, -1\n brgz R3, L1",
                 "ld R1, 0\n addi R1, R0, 2\n L1:\n addi R1, R1, -1\n brgz R1, L1"},
        // Folding "y = x" into x's load would leave x unwritten for the read
        // at the top of the next pass.
        PassCase{"CopyOfAValueReadInTheNextPassStays", kRegisters,
                 "ld R6, 0u\n addi R4, R6, 0\n addi R3, R0, 2\n L1:\n st R4, 1u\n ld R4, 0u\n"
                 " addi R5, R4, 0\n st R5, 2u\n addi R3, R3, -1\n brgz R3, L1",
                 "ld R2, 0\n addi R1, R0, 2\n L1:\n st R2, 1\n ld R2, 0\n addi R3, R2, 0\n"
                 " st R3, 2\n addi R1, R1, -1\n brgz R1, L1"},
        // The value leaves the inner loop and reaches the read at the top of
        // the outer loop's next pass: the search for it must not stop at the
        // inner loop's end.
        PassCase{"OuterLoopReadsWhatTheInnerLoopWrote", kRegisters,
                 "addi R3, R0, 2\n L0:\n st R5, 8u\n addi R4, R0, 2\n L1:\n addi R5, R0, 7\n"
                 " addi R4, R4, -1\n brgz R4, L1\n addi R3, R3, -1\n brgz R3, L0",
                 "addi R1, R0, 2\n L0:\n st R3, 8\n addi R2, R0, 2\n L1:\n addi R3, R0, 7\n"
                 " addi R2, R2, -1\n brgz R2, L1\n addi R1, R1, -1\n brgz R1, L0"},
        // The only read lies above the loop: no pass of the loop goes back
        // to it, and the write in the loop goes.
        PassCase{"ReadAboveTheLoopOnlyLetsTheWriteGo", kRegisters,
                 "st R5, 8u\n addi R3, R0, 2\n L1:\n addi R5, R0, 7\n addi R3, R3, -1\n"
                 " brgz R3, L1",
                 "st R1, 8\n addi R1, R0, 2\n L1:\n addi R1, R1, -1\n brgz R1, L1"},
        PassCase{"RegisterRegisterWriterFolds", kRegisters,
                 "addi R2, R0, 1\n addi R3, R0, 2\n addr R3, R2\n st R3, 0u",
                 "addi R1, R0, 1\n addi R2, R0, 2\n addr R2, R1\n st R2, 0"}),
    caseName);

// Registers are renumbered from R1 up, and a number is reused once the earlier value's range has
// ended. In DisjointRangesShareRegisterOne, R3 and R7 never overlap, so both become R1. A read in
// the same instruction as a new write makes the ranges touch, so they get different numbers. A
// value used in a loop stays live up to the backward branch. A jump forward keeps values live from
// the jump to its label.
INSTANTIATE_TEST_SUITE_P(
    Allocation, OptimizerPass,
    testing::Values(
        PassCase{"DisjointRangesShareRegisterOne", OPT_REGISTER_ALLOCATION,
                 "addi R3, R0, 1\n st R3, 1u\n addi R7, R0, 2\n st R7, 2u",
                 "addi R1, R0, 1\n st R1, 1\n addi R1, R0, 2\n st R1, 2"},
        PassCase{"TouchingRangesDiffer", OPT_REGISTER_ALLOCATION,
                 "addi R2, R0, 1\n addi R4, R2, 1\n st R4, 0u",
                 "addi R1, R0, 1\n addi R2, R1, 1\n st R2, 0"},
        PassCase{"UnnamedNumberLeavesNoGap", OPT_REGISTER_ALLOCATION,
                 "addi R1, R0, 1\n addi R3, R0, 2\n st R3, 1u\n st R1, 2u",
                 "addi R1, R0, 1\n addi R2, R0, 2\n st R2, 1\n st R1, 2"},
        PassCase{"LiveUpToTheBackwardBranch", OPT_REGISTER_ALLOCATION,
                 "addi R5, R0, 3\n L1:\n st R5, 0u\n addi R6, R0, 1\n st R6, 1u\n jmp L1",
                 "addi R1, R0, 3\n L1:\n st R1, 0\n addi R2, R0, 1\n st R2, 1\n jmp L1"},
        PassCase{"BranchInsideTheRangeAddsNothing", OPT_REGISTER_ALLOCATION,
                 "L1:\n addi R5, R0, 3\n st R5, 0u\n brnz R5, L1\n addi R6, R0, 1\n st R6, 1u",
                 "L1:\n addi R1, R0, 3\n st R1, 0\n brnz R1, L1\n addi R1, R0, 1\n st R1, 1"},
        PassCase{"LiveFromTheJumpIntoTheLoop", OPT_REGISTER_ALLOCATION,
                 "addi R3, R0, 9\n jmp L2\n st R3, 0u\n addi R5, R0, 1\n L2:\n st R5, 1u",
                 "addi R1, R0, 9\n jmp L2\n st R1, 0\n addi R2, R0, 1\n L2:\n st R2, 1"},
        PassCase{"EveryUseOfALabelCounts", OPT_REGISTER_ALLOCATION,
                 "addi R3, R0, 9\n brz R3, L2\n st R3, 0u\n addi R5, R0, 1\n L2:\n st R5, 1u\n"
                 " jmp L2\n addi R6, R0, 2\n st R6, 2u",
                 "addi R1, R0, 9\n brz R1, L2\n st R1, 0\n addi R2, R0, 1\n L2:\n st R2, 1\n"
                 " jmp L2\n addi R1, R0, 2\n st R1, 2"},
        // The loop head merges into the end label of the if before it, which a
        // branch inside the range also names: x must stay live up to the
        // loop's backward jump, or t would take its register.
        PassCase{"LoopHeadMergedIntoAnEndLabel", kAll,
                 "addi R1, R0, 5\n ld R2, 4u\n brz R2, E\n I:\n addi R3, R0, 2\n st R3, 0u\n E:\n W:\n"
                 " ld R4, 4u\n brz R4, X\n st R1, 1u\n ld R5, 4u\n st R5, 2u\n jmp W\n X:",
                 "addi R1, R0, 5\n ld R2, 4\n brz R2, E\n addi R2, R0, 2\n st R2, 0\n E:\n"
                 " ld R2, 4\n brz R2, X\n st R1, 1\n ld R2, 4\n st R2, 2\n jmp E\n X:"},
        // v is first written inside the loop and read after it: it leaves
        // through the loop's head, where the condition's temporary t must
        // not take its register.
        PassCase{"ValueLeavingThroughTheLoopHeadKeepsItsRegister", OPT_REGISTER_ALLOCATION,
                 "addi R2, R0, 3\n L1:\n addi R7, R2, 0\n addi R8, R7, 0\n brz R8, L2\n ld R5, 0u\n"
                 " addi R2, R2, -1\n jmp L1\n L2:\n st R5, 8u",
                 "addi R1, R0, 3\n L1:\n addi R3, R1, 0\n addi R4, R3, 0\n brz R4, L2\n ld R2, 0\n"
                 " addi R1, R1, -1\n jmp L1\n L2:\n st R2, 8"},
        // y is written on one path and read on the other in the next pass.
        PassCase{"ValueReadOnAnotherPathInTheNextPass", OPT_REGISTER_ALLOCATION,
                 "addi R2, R0, 2\n L1:\n brz R2, L3\n ld R5, 0u\n jmp L4\n L3:\n st R5, 8u\n L4:\n"
                 " addi R6, R0, 11\n st R6, 16u\n addi R2, R2, -1\n brgz R2, L1",
                 "addi R1, R0, 2\n L1:\n brz R1, L3\n ld R2, 0\n jmp L4\n L3:\n st R2, 8\n L4:\n"
                 " addi R3, R0, 11\n st R3, 16\n addi R1, R1, -1\n brgz R1, L1"},
        PassCase{"GapBetweenSegmentsIsUsed", OPT_REGISTER_ALLOCATION,
                 "addi R2, R0, 1\n st R2, 0u\n addi R4, R0, 1\n addi R3, R0, 2\n st R3, 1u\n"
                 " st R4, 2u\n addi R5, R0, 3\n st R5, 3u",
                 "addi R1, R0, 1\n st R1, 0\n addi R2, R0, 1\n addi R1, R0, 2\n st R1, 1\n"
                 " st R2, 2\n addi R1, R0, 3\n st R1, 3"},
        PassCase{"RegisterZeroKeepsItsNumber", OPT_REGISTER_ALLOCATION,
                 "addi R9, R0, 1\n st R9, 0u\n st R0, 1u", "addi R1, R0, 1\n st R1, 0\n st R0, 1"}),
    caseName);

// Checks that dead-code removal also unlinks a placeholder's node from the chain of nodes around
// it.
TEST(DeadCodeElimination, UnlinksTheNodeOfARemovedPlaceholder) {
  AsmList list = parseList("jmp L1\n placeholder\n L1:\n placeholder");
  const std::shared_ptr<Node> dead = list.entries[1].node;
  const std::shared_ptr<Node> live = list.entries[3].node;
  // `root` stands for the node above the placeholders. The links are set by hand in both
  // directions so the test can see removal relink them.
  auto root = std::make_shared<Node>(Node::LOAD, 0, 1);
  Node::updateParent(root, nullptr, dead);
  root->next = dead;
  dead->parent = root;
  dead->next = live;
  live->parent = dead;

  Messages messages;
  // `jmp L1` makes entry 1 dead. The asserts then expect it emptied, `root` linked straight to
  // `live`, and the dead node's `next` cleared.
  const AsmList result = optimizer(OPT_DEAD_CODE, messages).optimizePreWaveform(list);
  EXPECT_EQ(result.entries[1].assembler.command, Assembler::EMPTY);
  EXPECT_EQ(root->next, live);
  EXPECT_EQ(live->parent.lock(), root);
  EXPECT_FALSE(dead->next);
}

TEST(UserMessages, ReportedWithTheirLinesAndRemovedUnlessModeIsZero) {
  // `msg` goes to the info callback and `err` to the error callback. The number after '@' is the
  // line reported with it.
  const char* program = "msg hello @3\n nop\n err broken @7";
  // Reporting happens in every mode, mode 0 included. With any non-zero mode the message entries
  // are also removed from the listing, leaving only the nop.
  for (OptMode mode : {OptMode{0}, OptMode{OPT_ONE_STEP_JUMPS}, kAll}) {
    Messages messages;
    const AsmList result = optimizer(mode, messages).optimizePostWaveform(parseList(program));
    using Reported = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(messages.infos, (Reported{{"hello", 3}})) << mode;
    EXPECT_EQ(messages.errors, (Reported{{"broken", 7}})) << mode;
    EXPECT_EQ(listing(result), mode == 0 ? normalised(program) : "nop\n") << mode;
  }
}

// `count` registers live at once: loaded by `load` at lines 101.., then all
// stored after `gap` nops, with a message at the end.
std::string manyLiveRegisters(int count, const std::string& load, int gap) {
  std::string text;
  for (int r = 1; r <= count; ++r) {
    text += load + " R" + std::to_string(r) + (load == "ld" ? ", " : ", R0, ") + std::to_string(r) +
            " @" + std::to_string(100 + r) + "\n";
  }
  for (int i = 0; i < gap; ++i) text += "nop\n";
  for (int r = 1; r <= count; ++r) text += "st R" + std::to_string(r) + ", 0u\n";
  // The trailing "msg done\n" is 9 characters, which FifteenLiveRegistersFit cuts off the expected
  // text.
  return text + "msg done\n";
}

TEST(RegisterAllocation, FifteenLiveRegistersFit) {
  const std::string program = manyLiveRegisters(15, "ld", 0);
  // R1..R15 already fit in 16 registers, so the listing is the input without its final message,
  // which the post-waveform stage removes.
  EXPECT_EQ(postWaveform(kAll, program), normalised(program).substr(0, normalised(program).size() - 9));
}

TEST(RegisterAllocation, ShortageAfterTheRetryNamesTheLineOfTheFirstRegisterLeft) {
  Messages messages;
  AsmOptimize optimize = optimizer(kAll, messages);
  try {
    optimize.optimizePostWaveform(parseList(manyLiveRegisters(16, "ld", 0)));
    FAIL() << "expected a register shortage";
  } catch (const OptimizeException& e) {
    EXPECT_STREQ(e.what(), "run out of free registers, please reduce complexity");
    EXPECT_EQ(e.line(), 116);
  }
  // The final `msg done` is never reported, because the throw comes before the step that reports
  // messages.
  EXPECT_TRUE(messages.infos.empty()) << "messages are reported only after the register step";
}

TEST(RegisterAllocation, FewerHardwareRegistersFailSooner) {
  Messages messages;
  // With 4 registers only 3 values can be live, as R0 keeps one. The same optimiser is used again
  // after the throw.
  AsmOptimize optimize = optimizer(kAll, messages, 4);
  EXPECT_THROW(optimize.optimizePostWaveform(parseList(manyLiveRegisters(4, "ld", 0))),
               OptimizeException);
  EXPECT_NO_THROW(optimize.optimizePostWaveform(parseList(manyLiveRegisters(3, "ld", 0))));
}

// The retry after a shortage starts from the list the allocation was given,
// so a failed allocation must not leave the registers it had placed renamed.
TEST(RegisterAllocation, ShortageLeavesTheListUnchanged) {
  const std::string program =
      "ld R5, 1\n ld R6, 2\n ld R7, 3\n ld R8, 4\n st R5, 0u\n st R6, 0u\n st R7, 0u\n st R8, 0u";
  AsmList::Entries entries = parseList(program).entries;
  // Four values live together with R0 need five registers. The failed call must leave the entries
  // as parsed, because a retry starts from them.
  EXPECT_THROW(optimize::allocateRegisters(entries, 4, nullptr), OptimizeException);
  EXPECT_EQ(listing(entries), normalised(program));
  entries = parseList(program).entries;
  // With five registers, R5..R8 become R1..R4. Called directly, the allocator keeps the 'u'
  // suffixes.
  optimize::allocateRegisters(entries, 5, nullptr);
  EXPECT_EQ(listing(entries), normalised("ld R1, 1\n ld R2, 2\n ld R3, 3\n ld R4, 4\n"
                                         "st R1, 0u\n st R2, 0u\n st R3, 0u\n st R4, 0u"));
}

TEST(RegisterAllocation, RetrySplitsConstantsAndSucceeds) {
  // Fresh registers made by the retry are numbered from this value, and the counter is left raised
  // afterwards.
  detail::threadRegisterCounter() = 100;
  Messages messages;
  const AsmList result =
      optimizer(kAll, messages).optimizePostWaveform(parseList(manyLiveRegisters(16, "addi", 0)));
  std::string expected;
  // Each constant is reloaded just before its store and the first loads are dropped, so only one
  // value is live at a time and every one gets R1.
  for (int r = 1; r <= 16; ++r) expected += "addi R1, R0, " + std::to_string(r) + "\nst R1, 0\n";
  EXPECT_EQ(listing(result), expected);
  // 116 = 100 + 16: one fresh register was taken for each of the sixteen reloads.
  EXPECT_EQ(detail::threadRegisterCounter(), 116);
  // The one info is `msg done`, reported once the retry succeeds.
  EXPECT_EQ(messages.infos.size(), 1u);
}

// registerAllocation is given a count that limits nothing: a count of 0 on a list with no
// registers changes nothing, and R40 still becomes R1 with a count of 3.
TEST(RegisterAllocation, CountGivenOnlyBoundsNothing) {
  struct {
    const char* program;
    std::uint64_t count;
    const char* expected;
  } const cases[] = {
      {"nop\n jmp L\n L:", 0, "nop\n jmp L\n L:"},
      // The count can fall short of the list (after a retry or a cancel).
      {"addi R40, R0, 1\n st R40, 0u", 3, "addi R1, R0, 1\n st R1, 0"},
  };
  for (const auto& c : cases) {
    Messages messages;
    AsmOptimize optimize = optimizer(kAll, messages);
    // workingList() is written directly, so registerAllocation runs without the stages before it.
    optimize.workingList() = parseList(c.program).entries;
    optimize.registerAllocation(c.count);
    EXPECT_EQ(listing(optimize.workingList()), normalised(c.expected)) << c.program;
  }
}

// Answers "cancelled" from its `after`-th question on.
class CancelAfter : public CancelCallback {
 public:
  explicit CancelAfter(int after) : left_(after) {}
  // Post-decrement: with `after` = 2 the answers are false, false, then true from the third
  // question on. With 0 the first answer is already true.
  bool isCancelled() override { return left_-- <= 0; }

 private:
  int left_;
};

// The test expects removeUnusedRegs to return 3, the highest register among entries read before
// the cancel. R9's unread write stays because the cancel came first.
TEST(UnreadWriteRemoval, CancelKeepsTheMaximumFoundSoFar) {
  Messages messages;
  AsmOptimize optimize = optimizer(kRegisters, messages);
  const auto cancel = std::make_shared<CancelAfter>(2);
  optimize.cancelCallback = cancel;
  optimize.workingList() = parseList("addi R3, R0, 1\n st R3, 0u\n addi R9, R0, 2").entries;
  EXPECT_EQ(optimize.removeUnusedRegs(), 3);
  EXPECT_EQ(listing(optimize.workingList()),
            normalised("addi R3, R0, 1\n st R3, 0u\n addi R9, R0, 2"));
}

// The same optimiser runs both stages.
TEST(BothStages, JumpOverDeadCodeVanishes) {
  Messages messages;
  AsmOptimize optimize = optimizer(kAll, messages);
  // Pre-waveform only empties the dead addi and keeps the jump and its label.
  const AsmList planned = optimize.optimizePreWaveform(parseList("jmp L1\n addi R1, R0, 5\n L1:\n nop"));
  EXPECT_EQ(listing(planned), normalised("jmp L1\n L1:\n nop"));
  // Post-waveform then drops the jump to the next label and the label nothing names any more,
  // leaving the nop.
  EXPECT_EQ(listing(optimize.optimizePostWaveform(planned)), "nop\n");
}

TEST(RegisterAllocation, CancelLeavesTheRegistersAlone) {
  Messages messages;
  AsmOptimize optimize = optimizer(kAll, messages);
  // Cancelled from the first question, the post-waveform stage leaves the listing as given. There
  // is no renumbering, and the unread write to R7 stays.
  const auto cancel = std::make_shared<CancelAfter>(0);
  optimize.cancelCallback = cancel;
  const char* program = "addi R7, R0, 1\n addi R9, R0, 2\n st R9, 0u";
  EXPECT_EQ(listing(optimize.optimizePostWaveform(parseList(program))), normalised(program));
}

// A constant loaded at the top, read `near` and `far` instructions later.
struct SplitCase {
  std::string name;
  std::string program;
  // Fresh registers appear as R100 upward because the test sets the counter to 100 before
  // splitting.
  std::string expected;  // with fresh registers numbered from 100
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

// Each nop ends in "\n" so the text can be spliced between entries. A count of 0 gives an empty
// string.
std::string nops(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "nop\n";
  return text;
}

class ConstantSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(ConstantSplitting, ReloadsFarReads) {
  // Sets the start of the fresh numbers so the expected R100, R101 match.
  detail::threadRegisterCounter() = 100;
  Messages messages;
  AsmOptimize optimize = optimizer(kAll, messages);
  optimize.workingList() = parseList(GetParam().program).entries;
  // With a reach of 9, a read up to nine instructions after the load uses the original register.
  // In TenthInstructionAfterTheLoadGetsAReload, the store after eight nops keeps R9, and the next
  // store, the tenth entry after the load, gets a reload into R100.
  const std::uint64_t count = optimize.splitConstRegisters(9);
  EXPECT_EQ(listing(optimize.workingList()), normalised(GetParam().expected));
  EXPECT_GE(count, static_cast<std::uint64_t>(AsmList{}.maxRegister()));
  // No entry may keep the skip register in regA after splitting.
  for (const AsmList::Asm& entry : optimize.workingList()) {
    EXPECT_NE(entry.assembler.regA, AsmRegister::magicSkipRegister()) << "spare entry left";
  }
}

// Twenty-one nops put any later read well past the reach of 9.
const std::string kFar = nops(21);

// A constant with a far read gets a fresh register reloaded just before that read. The whole
// definition is repeated, addiu step included. The original definition is dropped when every read
// is far. A register written on one path or written again later is not a constant. A read at a
// loop's head keeps the load, and R0 is never split. In TwoConstantsAtOneInstruction, R2 takes
// R100 and R3 takes R101, but R101's reload is listed first.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstantSplitting,
    testing::Values(
        SplitCase{"NearReadKeepsTheDefinition",
                  "addi R9, R0, 7\n nop\n nop\n st R9, 1u\n" + kFar + "st R9, 2u",
                  "addi R9, R0, 7\n nop\n nop\n st R9, 1u\n" + kFar +
                          "addi R100, R0, 7\n st R100, 2u"},
        SplitCase{"AllReadsFarDropTheDefinition",
                  "addi R4, R0, 1\n addiu R4, R4, 5u\n" + kFar + "st R4, 1u\n st R4, 2u",
                  kFar + "addi R100, R0, 1\n addiu R100, R100, 5u\n st R100, 1u\n"
                                 "addi R101, R0, 1\n addiu R101, R101, 5u\n st R101, 2u"},
        SplitCase{"FoldedZeroingForm",
                  "~addi R4, R0, 0\n addiu R4, R0, 70000u\n" + kFar + "st R4, 1u",
                  kFar + "addiu R100, R0, 70000u\n st R100, 1u"},
        SplitCase{"TenthInstructionAfterTheLoadGetsAReload",
                  "addi R9, R0, 7\n" + nops(8) + "st R9, 1u\n st R9, 2u",
                  "addi R9, R0, 7\n" + nops(8) + "st R9, 1u\n addi R100, R0, 7\n st R100, 2u"},
        SplitCase{"WrittenEarlierIsNoConstant",
                  "addi R4, R0, 1\n ld R2, 4u\n brz R2, L\n addi R4, R0, 2\n L:\n" + kFar +
                      "st R4, 1u",
                  "addi R4, R0, 1\n ld R2, 4u\n brz R2, L\n addi R4, R0, 2\n L:\n" + kFar +
                      "st R4, 1u"},
        SplitCase{"WrittenLaterIsNoConstant",
                  "addi R4, R0, 1\n" + kFar + "st R4, 1u\n addi R4, R0, 2",
                  "addi R4, R0, 1\n" + kFar + "st R4, 1u\n addi R4, R0, 2"},
        // The read at the loop's head sees the load of the pass before.
        SplitCase{"ReadAboveTheLoadInALoopKeepsTheLoad",
                  "L:\n st R9, 1u\n addi R9, R0, 7\n" + kFar + "st R9, 2u\n jmp L",
                  "L:\n st R9, 1u\n addi R9, R0, 7\n" + kFar +
                      "addi R100, R0, 7\n st R100, 2u\n jmp L"},
        SplitCase{"TwoConstantsAtOneInstruction",
                  "addi R2, R0, 1\n addi R3, R0, 2\n" + kFar + "wtrig R2, R3",
                  kFar + "addi R101, R0, 2\n addi R100, R0, 1\n wtrig R100, R101"},
        SplitCase{"ZeroRegisterIsNeverSplit",
                  "addi R0, R0, 5\n" + kFar + "st R0, 1u",
                  "addi R0, R0, 5\n" + kFar + "st R0, 1u"}),
    [](const auto& info) { return info.param.name; });

TEST(OptimizeExceptionText, DefaultsAndLine) {
  // The default exception has the text "Optimize Exception" and line -1. The explicit constructor
  // keeps the text and line it is given.
  EXPECT_STREQ(OptimizeException().what(), "Optimize Exception");
  EXPECT_EQ(OptimizeException().line(), -1);
  EXPECT_STREQ(OptimizeException("bad", 4).what(), "bad");
  EXPECT_EQ(OptimizeException("bad", 4).line(), 4);
}

TEST(PrepareResources, RaisesTheCounterAboveTheHighestRegister) {
  // Starts the counter below the register used in the first call.
  detail::threadRegisterCounter() = 3;
  // R12 raises the counter to 13, one above the highest register in the list.
  AsmOptimize::prepareResources(parseList("addi R12, R0, 1"));
  EXPECT_EQ(detail::threadRegisterCounter(), 13);
  // A lower highest register (R2) leaves the counter at 13: it is only raised, never lowered.
  AsmOptimize::prepareResources(parseList("addi R2, R0, 1"));
  EXPECT_EQ(detail::threadRegisterCounter(), 13);
}

}  // namespace
}  // namespace vexil
