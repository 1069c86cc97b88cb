#pragma once
// The optimiser of one compilation. The compiler calls it twice: before the
// waveform-load planner (dead code only) and after the placeholders are
// filled (jumps, labels, register zeroing, unread writes, register
// allocation and the program's own messages). Every pass rewrites the
// working list in place and deletes an entry by setting its command to
// Assembler::EMPTY, so positions stay stable while a pass runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/OptMode.hpp"
#include "codegen/OptimizeException.hpp"
#include "foundation/CancelCallback.hpp"

namespace vexil {

class AsmOptimize {
 public:
  // Receives a diagnostic text and its source line.
  using MessageCallback = std::function<void(const std::string& text, int line)>;

  // `registerCount` counts register 0, which always reads zero and is never
  // allocated: the allocation uses registers 1 to registerCount - 1.
  AsmOptimize(int registerCount, OptMode mode, MessageCallback errorCallback,
              MessageCallback infoCallback);

  // Dead code elimination (OPT_DEAD_CODE) on `list`, which it takes over.
  AsmList optimizePreWaveform(AsmList list);
  // The post-planning passes the mode selects, then the program's messages,
  // on `list`, which it takes over (move the program in: a copy of a whole
  // program costs more than the passes). Throws OptimizeException when the
  // registers do not suffice even after constant splitting.
  AsmList optimizePostWaveform(AsmList list);

  // The passes, each on the working list.
  void deadCodeElimination();
  void oneStepJumpElimination();
  void removeUnusedLabels();
  void mergeLabels();
  void mergeRegisterZeroing();
  // Removes writes nobody reads (with OPT_REGISTER_ZEROING) and returns the
  // highest register number seen, 0 when below 1.
  int removeUnusedRegs();
  // Maps the virtual registers onto the hardware registers; throws
  // OptimizeException when they do not fit. `count` is the caller's highest
  // register number; registers above it in the list are mapped as well.
  void registerAllocation(std::uint64_t count);
  // Gives long-lived constants reloads near their reads; returns the count
  // for the second allocation attempt.
  std::uint64_t splitConstRegisters(std::uint64_t count);
  // Hands `err` and `msg` entries to the callbacks; removes them unless the
  // mode is 0.
  void reportUserMessages();

  // Raises the thread's register counter above the list's highest register.
  static void prepareResources(const AsmList& list);

  AsmList::Entries& workingList() { return entries_; }

  // Polled by the unread-write removal and the register allocation.
  std::weak_ptr<CancelCallback> cancelCallback;

 private:
  bool selected(OptModeBit bit) const { return (mode_ & bit) != 0; }
  void runRegisterStep();

  int registerCount_;
  OptMode mode_;
  AsmList::Entries entries_;
  MessageCallback errorCallback_;
  MessageCallback infoCallback_;
};

}  // namespace vexil
