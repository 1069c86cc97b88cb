#pragma once
// Compiles one program twice, with the optimiser switched off and with the
// passes of a mode, runs both instruction lists in the simulator and
// compares what they do. The programs come from a generator of run-time
// `var` computations with branches, loops and switches, one per seed, so a
// failing seed can be compiled again by hand.

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "InstructionSimulator.hpp"
#include "codegen/InstructionRefs.hpp"
#include "codegen/OptMode.hpp"
#include "compiler/Compiler.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::test {

// Writes a random program of run-time variables. Every variable is read only
// after the text assigns it, as the compiler demands, but not necessarily
// after every path did, so loops also carry values into their next pass.
class RandomVeslProgram {
 public:
  explicit RandomVeslProgram(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}

  std::string text() {
    // A fifth of the programs hold more values than the registers, most of
    // them constants, so that the allocation fails once and splits them.
    const bool wide = chance(20);
    const int variables = wide ? 14 + pick(6) : 3 + pick(4);
    assignable_ = wide ? 4 : variables;
    for (int v = 0; v < variables; ++v) {
      const std::string name = "v" + std::to_string(v);
      names_.push_back(name);
      if (v >= assignable_) {
        line("var " + name + " = " + (chance(70) ? literal() : runTimeLeaf()) + ";");
        readable_.push_back(name);
        continue;
      }
      if (chance(25)) {
        line("var " + name + ";");
        continue;
      }
      line("var " + name + " = " + expression(1) + ";");
      readable_.push_back(name);
    }
    for (int d = 0; d < kMaxLoops; ++d) line("var i" + std::to_string(d) + ";");
    budget_ = 6 + pick(20);
    while (budget_ > 0) statement();
    for (const std::string& name : readable_)
      line("setUserReg(" + std::to_string(kOutput) + ", " + name + ");");
    return out_;
  }

 private:
  static constexpr int kMaxLoops = 3;
  static constexpr int kOutput = 12;

  std::uint64_t next() {
    // splitmix64: the same programs on every platform.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int pick(int count) { return static_cast<int>(next() % static_cast<std::uint64_t>(count)); }
  bool chance(int percent) { return pick(100) < percent; }

  void line(const std::string& text) {
    out_ += std::string(2 * static_cast<std::size_t>(indent_), ' ') + text + "\n";
  }

  std::string literal() {
    // No negative literals: the compiler refuses bitwise operations on
    // negative constants, and negative values come from run-time "-".
    static const char* const kLiterals[] = {"0", "1",   "2",      "3",     "5",
                                            "7", "100", "600000", "524288"};
    return kLiterals[pick(static_cast<int>(std::size(kLiterals)))];
  }

  std::string leaf() {
    const int choice = pick(10);
    if (choice < 6 && !readable_.empty())
      return readable_[static_cast<std::size_t>(pick(static_cast<int>(readable_.size())))];
    if (choice < 7 && loops_ > 0 && counted_[static_cast<std::size_t>(loops_ - 1)]) {
      return "i" + std::to_string(loops_ - 1);
    }
    if (choice < 8) return "getUserReg(" + std::to_string(pick(4)) + ")";
    return literal();
  }

  // A variable or an input, never a constant.
  std::string runTimeLeaf() {
    if (!readable_.empty() && chance(70))
      return readable_[static_cast<std::size_t>(pick(static_cast<int>(readable_.size())))];
    return "getUserReg(" + std::to_string(pick(4)) + ")";
  }

  // The bitwise operations take a run-time left operand, so that no
  // constant subexpression is bitwise (the compiler refuses negative ones).
  std::string expression(int depth) {
    if (depth <= 0 || chance(30)) return leaf();
    const std::string a = expression(depth - 1);
    switch (pick(14)) {
      case 0: return "(" + a + " + " + expression(depth - 1) + ")";
      case 1: return "(" + a + " - " + expression(depth - 1) + ")";
      case 2: return "(" + runTimeLeaf() + " & " + expression(depth - 1) + ")";
      case 3: return "(" + runTimeLeaf() + " | " + expression(depth - 1) + ")";
      case 4: return "(" + a + " * " + std::to_string(2 + pick(4)) + ")";
      case 5: return "(" + runTimeLeaf() + " << " + std::to_string(1 + pick(3)) + ")";
      case 6: return "(" + runTimeLeaf() + " >> " + std::to_string(1 + pick(2)) + ")";
      case 7:
        // A shift by a run-time amount is a loop of its own.
        return "(" + runTimeLeaf() + " << (" + runTimeLeaf() + " & 3))";
      case 8: return "(-(" + a + "))";
      case 9: return "(~" + runTimeLeaf() + ")";
      case 10: return "(" + condition(depth - 1) + " ? " + a + " : " + expression(depth - 1) + ")";
      default: return "(" + condition(depth - 1) + ")";
    }
  }

  // Always decided at run time: a condition the compiler can decide drops
  // the branch not taken, and the variables it would have assigned.
  std::string condition(int depth) {
    static const char* const kComparisons[] = {" < ", " > ", " == ", " != ", " <= ", " >= "};
    const std::string a = runTimeLeaf();
    switch (pick(5)) {
      case 0: return a;
      case 1: return "!" + a;
      case 2: return "(" + a + " && " + runTimeLeaf() + ")";
      case 3: return "(" + a + " || " + runTimeLeaf() + ")";
      default: return "(" + a + kComparisons[pick(6)] + expression(depth) + ")";
    }
  }

  std::string variable() { return names_[static_cast<std::size_t>(pick(assignable_))]; }

  bool isReadable(const std::string& name) const {
    return std::find(readable_.begin(), readable_.end(), name) != readable_.end();
  }

  void assigned(const std::string& name) {
    if (!isReadable(name)) readable_.push_back(name);
  }

  void block() {
    ++indent_;
    const int statements = 1 + pick(3);
    for (int s = 0; s < statements && budget_ > 0; ++s) statement();
    --indent_;
  }

  void statement() {
    --budget_;
    const bool canLoop = loops_ < kMaxLoops && indent_ < 4;
    switch (pick(canLoop ? 13 : 7)) {
      case 0:
      case 1: {
        const std::string name = variable();
        line(name + " = " + expression(2) + ";");
        return assigned(name);
      }
      case 2: {
        const std::string name = variable();
        if (!isReadable(name)) return;
        static const char* const kUpdates[] = {"++;",    "--;",         " += 3;",
                                               " -= 1;", " = {} << 1;", " = {} >> 1;"};
        std::string update = kUpdates[pick(6)];
        if (const auto at = update.find("{}"); at != std::string::npos) update.replace(at, 2, name);
        return line(name + update);
      }
      case 3:
        return line("setUserReg(" + std::to_string(8 + pick(4)) + ", " + expression(2) + ");");
      case 4:
      case 5:
        line("if (" + condition(1) + ") {");
        block();
        if (chance(50)) {
          line("} else {");
          block();
        }
        return line("}");
      case 6: {
        const std::string name = variable();
        line(name + " = " + condition(1) + " ? " + expression(1) + " : " + expression(1) + ";");
        return assigned(name);
      }
      case 7:
      case 8: return loop();
      case 9:
        line("switch (" + runTimeLeaf() + " & 3) {");
        for (int c = 0; c < 3; ++c) {
          line(c < 2 ? "case " + std::to_string(c) + ":" : "default:");
          block();
        }
        return line("}");
      default: return loop();
    }
  }

  void loop() {
    const std::string counter = "i" + std::to_string(loops_);
    const std::string passes = std::to_string(1 + pick(3));
    const int form = pick(4);
    switch (form) {
      case 0: line("repeat (" + passes + ") {"); break;
      case 1:
        line(counter + " = " + passes + ";");
        line("while (" + counter + " > 0) {");
        break;
      case 2:
        line(counter + " = " + passes + ";");
        line("do {");
        break;
      default:
        line("for (" + counter + " = 0; " + counter + " < " + passes + "; " + counter + "++) {");
        break;
    }
    // A repeat leaves its counter as it was: readable only when assigned before.
    if (form != 0) counted_[static_cast<std::size_t>(loops_)] = true;
    ++loops_;
    block();
    --loops_;
    if (form == 1 || form == 2) {
      ++indent_;
      line(counter + " = " + counter + " - 1;");
      --indent_;
    }
    line(form == 2 ? "} while (" + counter + " > 0);" : "}");
  }

  std::uint64_t state_;
  std::string out_;
  std::vector<std::string> names_;
  int assignable_ = 0;  // the first ones of names_ are assigned; the others keep their first value
  std::vector<std::string> readable_;
  std::array<bool, kMaxLoops> counted_{};  // by loop depth: the text has assigned its counter
  int indent_ = 0;
  int loops_ = 0;
  int budget_ = 0;
};

// The values a program starts from: user registers 0 to 3 hold a few edge
// values, chosen by the seed; every other address reads a fixed pattern.
inline std::uint32_t differentialInput(std::uint64_t seed, std::uint32_t address) {
  static const std::uint32_t kValues[] = {0, 1, 2, 3, 5, 7, 100, 0xFFFFFFFFu, 0x7FFFFFFFu};
  if (address < 4) return kValues[(seed / 7 + address * 5 + seed * address) % std::size(kValues)];
  return address * 2654435761u;
}

struct Compiled {
  std::vector<Assembler> instructions;
  std::string error;  // empty after success
};

inline Compiled compileWithMode(const std::string& program, AwgDeviceType target, OptMode mode) {
  AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(target);
  config.optMode = mode;
  const DeviceConstants constants = getDeviceConstants(target);
  Compiler compiler(config, constants, std::make_shared<WavetableFront>(constants, 0, 0, ""));
  // These programs nest a few levels: a small stack starts faster.
  Compiler::Limits limits = compiler.limits();
  limits.stackSize = std::size_t{8} << 20;
  compiler.setLimits(limits);
  Compiled compiled;
  try {
    const InstructionRefs instructions = compiler.compile(program).first;
    compiled.instructions.assign(instructions.begin(), instructions.end());
  } catch (const std::exception& e) {
    compiled.error = e.what();
    for (const CompilerMessage& message : compiler.getCompileMessages())
      compiled.error += "\n" + message.str();
  }
  return compiled;
}

struct Differential {
  enum class Outcome {
    SAME,
    DIFFERENT,
    NOT_COMPILED,   // the unoptimised compilation failed: the generator's fault
    NOT_OPTIMISED,  // only the optimised one failed (for example out of registers)
    UNDECIDED,      // the unoptimised run branched on an undefined value or ran too long
  };
  Outcome outcome = Outcome::SAME;
  std::string detail;
};

inline std::string eventsText(const std::vector<SimEvent>& events) {
  std::string text;
  for (const SimEvent& event : events) text += "  " + event.str() + "\n";
  return text;
}

inline std::string listingText(const std::vector<Assembler>& instructions) {
  std::string text;
  for (const Assembler& instruction : instructions) text += instruction.str(false) + "\n";
  return text;
}

// Runs `program` unoptimised and with `mode` on `target`, starting from the
// values `seed` chooses.
inline Differential runDifferential(const std::string& program, std::uint64_t seed,
                                    AwgDeviceType target, OptMode mode) {
  constexpr std::size_t kStepLimit = 1'000'000;
  const auto input = [seed](std::uint32_t address) { return differentialInput(seed, address); };
  const Compiled plain = compileWithMode(program, target, 0);
  if (!plain.error.empty()) return {Differential::Outcome::NOT_COMPILED, plain.error};
  const Compiled optimised = compileWithMode(program, target, mode);
  if (!optimised.error.empty()) return {Differential::Outcome::NOT_OPTIMISED, optimised.error};

  const SimRun expected = InstructionSimulator(plain.instructions, input).run(kStepLimit);
  if (expected.end != SimRun::End::FINISHED) return {Differential::Outcome::UNDECIDED, ""};
  const SimRun actual = InstructionSimulator(optimised.instructions, input).run(kStepLimit);
  std::size_t agree = 0;
  while (agree < expected.events.size() && agree < actual.events.size() &&
         expected.events[agree].matches(actual.events[agree])) {
    ++agree;
  }
  if (actual.end == SimRun::End::FINISHED && agree == expected.events.size() &&
      agree == actual.events.size()) {
    return {};
  }
  const auto from = [agree](const std::vector<SimEvent>& events) {
    return eventsText(std::vector<SimEvent>(
        events.begin() + static_cast<std::ptrdiff_t>(std::min(agree, events.size())),
        events.end()));
  };
  return {Differential::Outcome::DIFFERENT,
          std::to_string(agree) + " events agree, then unoptimised:\n" + from(expected.events) +
              "optimised:\n" + from(actual.events) + "unoptimised code:\n" +
              listingText(plain.instructions) + "optimised code:\n" +
              listingText(optimised.instructions)};
}

}  // namespace vexil::test
