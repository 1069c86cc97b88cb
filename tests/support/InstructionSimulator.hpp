#pragma once
// Runs a final instruction list the way the sequencer would, far enough to
// compare two compilations of one program: registers (virtual or hardware
// numbers alike), the load/store memory and the branches. Every instruction
// with an effect outside the registers (stores, plays, triggers, ...) is an
// event with the values of the registers it reads; two lists that do the
// same thing give the same events.
//
// A register that was never written holds no defined value: reading it
// gives an undefined value, which stays undefined through arithmetic and
// matches anything when events are compared. A branch on an undefined value
// ends the run, as nothing can be said about the rest.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "codegen/Assembler.hpp"

namespace vexil::test {

struct SimValue {
  std::uint32_t bits = 0;
  bool defined = false;

  static SimValue of(std::uint32_t bits) { return {bits, true}; }
  friend bool operator==(const SimValue&, const SimValue&) = default;
};

// An instruction with an effect outside the registers, as it ran.
struct SimEvent {
  Assembler::Command command;
  int immediate;                // the first immediate as an int, 0 without one
  std::vector<SimValue> reads;  // the registers it read, A then C

  // Equal when `expected`'s defined values are matched; its undefined ones
  // match anything.
  bool matches(const SimEvent& actual) const {
    if (command != actual.command || immediate != actual.immediate) return false;
    if (reads.size() != actual.reads.size()) return false;
    for (std::size_t r = 0; r < reads.size(); ++r) {
      if (reads[r].defined && reads[r] != actual.reads[r]) return false;
    }
    return true;
  }

  std::string str() const {
    std::string text = Assembler::commandToString(command) + " " + std::to_string(immediate);
    for (const SimValue& value : reads) {
      text += value.defined ? " " + std::to_string(static_cast<std::int32_t>(value.bits)) : " ?";
    }
    return text;
  }
};

struct SimRun {
  enum class End { FINISHED, STEP_LIMIT, UNDEFINED_BRANCH };
  End end = End::FINISHED;
  std::vector<SimEvent> events;
};

class InstructionSimulator {
 public:
  // `input` gives the value of a memory address that nothing has stored to.
  InstructionSimulator(const std::vector<Assembler>& program,
                       std::function<std::uint32_t(std::uint32_t address)> input)
      : program_(program), input_(std::move(input)) {
    for (std::size_t p = 0; p < program_.size(); ++p) {
      if (program_[p].command == Assembler::LABEL) labels_.try_emplace(program_[p].label.str(), p);
    }
  }

  SimRun run(std::size_t stepLimit) {
    SimRun result;
    std::size_t steps = 0;
    for (std::size_t pc = 0; pc < program_.size();) {
      if (++steps > stepLimit) {
        result.end = SimRun::End::STEP_LIMIT;
        return result;
      }
      const Assembler& instruction = program_[pc];
      if (instruction.command == Assembler::END) return result;
      if (isBranch(instruction.command)) {
        const SimValue condition = read(instruction.regA);
        if (instruction.command != Assembler::JMP && !condition.defined) {
          result.end = SimRun::End::UNDEFINED_BRANCH;
          return result;
        }
        pc = taken(instruction.command, condition.bits) ? target(instruction.label) : pc + 1;
        continue;
      }
      execute(instruction, result.events);
      ++pc;
    }
    return result;
  }

 private:
  static bool isBranch(Assembler::Command command) {
    return command == Assembler::BRZ || command == Assembler::BRNZ || command == Assembler::BRGZ ||
           command == Assembler::JMP;
  }

  static bool taken(Assembler::Command command, std::uint32_t value) {
    switch (command) {
      case Assembler::BRZ: return value == 0;
      case Assembler::BRNZ: return value != 0;
      case Assembler::BRGZ: return static_cast<std::int32_t>(value) > 0;
      default: return true;
    }
  }

  std::size_t target(std::string_view label) const {
    const auto found = labels_.find(std::string(label));
    return found == labels_.end() ? program_.size() : found->second;
  }

  static std::uint32_t immediateOf(const Assembler& instruction) {
    if (instruction.immediates.empty()) return 0;
    return static_cast<std::uint32_t>(static_cast<int>(*instruction.immediates.begin()));
  }

  SimValue read(const AsmRegister& reg) const {
    if (!reg.isValid() || static_cast<int>(reg) == 0) return SimValue::of(0);
    const auto found = registers_.find(static_cast<int>(reg));
    return found == registers_.end() ? SimValue{} : found->second;
  }

  void write(const AsmRegister& reg, SimValue value) {
    if (!reg.isValid() || static_cast<int>(reg) == 0) return;
    registers_[static_cast<int>(reg)] = value;
  }

  // Both defined, or the result is undefined.
  template <typename Operation>
  static SimValue combine(SimValue a, SimValue b, Operation operation) {
    if (!a.defined || !b.defined) return {};
    return SimValue::of(operation(a.bits, b.bits));
  }

  void execute(const Assembler& instruction, std::vector<SimEvent>& events) {
    const std::uint32_t imm = immediateOf(instruction);
    const SimValue a = read(instruction.regA);
    const SimValue c = read(instruction.regC);
    using Bits = std::uint32_t;
    switch (instruction.command) {
      case Assembler::ADDI:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm), [](Bits x, Bits y) { return x + y; }));
      case Assembler::ADDIU:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm << 12), [](Bits x, Bits y) { return x + y; }));
      case Assembler::ANDI:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm), [](Bits x, Bits y) { return x & y; }));
      case Assembler::ANDIU:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm << 12), [](Bits x, Bits y) { return x & y; }));
      case Assembler::ORI:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm), [](Bits x, Bits y) { return x | y; }));
      case Assembler::ORIU:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm << 12), [](Bits x, Bits y) { return x | y; }));
      case Assembler::XNORI:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm), [](Bits x, Bits y) { return ~(x ^ y); }));
      case Assembler::XNORIU:
        return write(instruction.regB,
                     combine(a, SimValue::of(imm << 12), [](Bits x, Bits y) { return ~(x ^ y); }));
      case Assembler::LD: return write(instruction.regB, load(imm));
      case Assembler::ADDR:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits y) { return x + y; }));
      case Assembler::SUBR:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits y) { return x - y; }));
      case Assembler::ANDR:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits y) { return x & y; }));
      case Assembler::ORR:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits y) { return x | y; }));
      case Assembler::XNORR:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits y) { return ~(x ^ y); }));
      case Assembler::XORR:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits y) { return x ^ y; }));
      // One bit per instruction; slot A holds the register again or R0.
      case Assembler::SSL:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits) { return x << 1; }));
      case Assembler::SSR:
        return write(instruction.regC, combine(c, a, [](Bits x, Bits) { return x >> 1; }));
      case Assembler::EMPTY:
      case Assembler::NOP:
      case Assembler::LABEL:
      case Assembler::MSG:
      case Assembler::COMMENT:
      case Assembler::ERR: return;
      default: break;
    }
    if (instruction.command == Assembler::ST) memory_[imm] = a;
    events.push_back({instruction.command, static_cast<int>(imm), readsOf(instruction, a, c)});
  }

  // What the instruction reads, by the command's register use.
  static std::vector<SimValue> readsOf(const Assembler& instruction, SimValue a, SimValue c) {
    std::vector<SimValue> reads;
    if ((Assembler::getCmdType(instruction.command) & Assembler::READS_A_C) == 0) return reads;
    if (instruction.regA.isValid()) reads.push_back(a);
    if (instruction.regC.isValid()) reads.push_back(c);
    return reads;
  }

  SimValue load(std::uint32_t address) {
    const auto found = memory_.find(address);
    return found == memory_.end() ? SimValue::of(input_(address)) : found->second;
  }

  const std::vector<Assembler>& program_;
  std::function<std::uint32_t(std::uint32_t)> input_;
  std::unordered_map<std::string, std::size_t> labels_;
  std::unordered_map<int, SimValue> registers_;
  std::unordered_map<std::uint32_t, SimValue> memory_;
};

}  // namespace vexil::test
