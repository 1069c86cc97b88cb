// Cost of the optimiser passes and the register allocation on generated
// instruction lists of 1,000 to 100,000 entries: blocks with a loop, a
// constant, temporaries, a skipped stretch of dead code and a message, plus
// long-lived registers across the whole list. The "retry" list holds more
// long-lived constants than registers, so the allocation fails once and
// runs again after constant splitting; the "wide" list holds 300 loaded
// values live across every loop, so the allocation fails twice. Prints the best of three per pass and
// the ratio to the next smaller size (10 and 2 mean linear).

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codegen/AsmOptimize.hpp"
#include "codegen/InstructionBuilder.hpp"
#include "frontend/ResourcesCounters.hpp"

namespace {

using namespace vexil;
using Clock = std::chrono::steady_clock;

class ListBuilder {
 public:
  void add(const InstructionBuilder& builder) { list.append(builder.at(line_++)); }
  void label(const std::string& name) {
    Assembler label(Assembler::LABEL);
    label.label = name;
    list.append(AsmList::Asm(label, 0));
  }
  AsmRegister fresh() { return AsmRegister(next_++); }

  AsmList list;

 private:
  int line_ = 1;
  int next_ = 1;
};

// `longLived` registers are loaded first (constants, or values read from
// memory, which no splitting helps) and read at the very end.
AsmList generate(int entries, int longLived, bool constants) {
  ListBuilder b;
  const AsmRegister zero(0);
  std::vector<AsmRegister> globals;
  for (int g = 0; g < longLived; ++g) {
    globals.push_back(b.fresh());
    if (constants) {
      b.add(InstructionBuilder(Assembler::ADDI).B(globals.back()).A(zero).imm(Immediate(g)));
    } else {
      b.add(InstructionBuilder(Assembler::LD).B(globals.back()).imm(Immediate(4u)));
    }
  }
  for (int block = 0; static_cast<int>(b.list.entries.size()) < entries; ++block) {
    const std::string loop = "loop" + std::to_string(block);
    const std::string skip = "skip" + std::to_string(block);
    const AsmRegister constant = b.fresh();
    const AsmRegister value = b.fresh();
    const AsmRegister unused = b.fresh();
    b.add(InstructionBuilder(Assembler::ADDI).B(constant).A(zero).imm(Immediate(0)));
    b.add(InstructionBuilder(Assembler::ADDIU).B(constant).A(constant).imm(Immediate(70000u)));
    b.label(loop);
    b.add(InstructionBuilder(Assembler::LD).B(value).imm(Immediate(4u)));
    b.add(InstructionBuilder(Assembler::ADDR).C(value).A(constant));
    b.add(InstructionBuilder(Assembler::ADDI).B(unused).A(value).imm(Immediate(1)));
    b.add(InstructionBuilder(Assembler::ST).A(value).imm(Immediate(1u)));
    b.add(InstructionBuilder(Assembler::BRNZ).A(value).target(loop));
    b.add(InstructionBuilder(Assembler::JMP).target(skip));
    b.add(InstructionBuilder(Assembler::NOP));
    b.label(skip);
    b.label(skip + "b");
    b.add(InstructionBuilder(Assembler::MSG).imm(Immediate("block")));
  }
  for (const AsmRegister& g : globals) b.add(InstructionBuilder(Assembler::ST).A(g).imm(Immediate(2u)));
  detail::threadRegisterCounter() = static_cast<int>(b.list.maxRegister()) + 1;
  return b.list;
}

double bestOf3(const std::function<void()>& prepare, const std::function<void()>& run) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    prepare();
    const auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

struct Pass {
  const char* name;
  std::function<void(AsmOptimize&)> run;
};

}  // namespace

int main() {
  const std::vector<Pass> passes = {
      {"dead code", [](AsmOptimize& o) { o.deadCodeElimination(); }},
      {"one-step jumps", [](AsmOptimize& o) { o.oneStepJumpElimination(); }},
      {"labels", [](AsmOptimize& o) { o.removeUnusedLabels(); o.mergeLabels(); }},
      {"zeroing", [](AsmOptimize& o) { o.mergeRegisterZeroing(); }},
      {"unread writes", [](AsmOptimize& o) { o.removeUnusedRegs(); }},
      {"allocation", [](AsmOptimize& o) { o.registerAllocation(0); }},
      {"split+allocate", [](AsmOptimize& o) { o.registerAllocation(o.splitConstRegisters(0)); }},
  };
  struct Shape {
    const char* name;
    int longLived;
    bool constants;
  };
  const Shape shapes[] = {{"fits", 4, true}, {"retry", 20, true}, {"wide", 300, false}};
  for (const auto& [shape, longLived, constants] : shapes) {
    std::printf("%s list (%d long-lived %s)\n%-16s", shape, longLived,
                constants ? "constants" : "loaded values", "entries");
    const std::vector<int> sizes = {1000, 10000, 100000, 200000};
    for (int size : sizes) std::printf("%13d", size);
    std::printf("   ratio 10k/1k 100k/10k 200k/100k\n");
    std::vector<AsmList> lists;
    for (int size : sizes) lists.push_back(generate(size, longLived, constants));
    std::vector<Pass> rows = passes;
    rows.push_back({"whole post", nullptr});
    for (const Pass& pass : rows) {
      std::printf("%-16s", pass.name);
      std::vector<double> times;
      for (const AsmList& list : lists) {
        AsmOptimize optimize(16, 0xFF, [](const std::string&, int) {},
                             [](const std::string&, int) {});
        const int counter = detail::threadRegisterCounter();
        bool failed = false;
        AsmList input;  // the whole stage takes its list over
        const double ms = bestOf3(
            [&] {
              optimize.workingList() = list.entries;
              input = list;
              detail::threadRegisterCounter() = counter;
            },
            [&] {
              try {
                if (pass.run) {
                  pass.run(optimize);
                } else {
                  optimize.optimizePostWaveform(std::move(input));
                }
              } catch (const OptimizeException&) {
                failed = true;
              }
            });
        times.push_back(ms);
        std::printf("%9.2f ms%s", ms, failed ? "*" : " ");
      }
      std::printf("   %6.1f %8.1f %9.1f\n", times[1] / times[0], times[2] / times[1], times[3] / times[2]);
    }
    std::printf("\n");
  }
  std::printf("* the allocation ran out of registers (as the retry and wide lists intend)\n");
  return 0;
}
