#pragma once
// The entries a built-in emitted, as assembler text that does not depend on
// how many registers and labels earlier code drew: the fresh registers of
// the call are named Ra, Rb, ... in the order they were drawn, registers
// handed in by a test (numbers from kArgumentRegister up) keep their
// numbers, and the "atzero" labels lose their counter.

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "LibraryTestSupport.hpp"
#include "codegen/Assembler.hpp"

namespace vexil::testing {

// Register numbers from here up belong to the arguments a test builds.
constexpr int kArgumentRegister = 1000;

inline std::string entryText(const AsmList::Asm& entry) {
  if (entry.isPlaceholder()) return "placeholder " + std::to_string(entry.node->type);
  std::string text = entry.assembler.str(false);
  if (!text.empty() && text.front() == '\t') text.erase(0, 1);
  return text;
}

// The entries joined by "; ".
inline std::string listing(const EvalResults& result) {
  std::string joined;
  for (const AsmList::Asm& entry : result.asmEntries) {
    if (!joined.empty()) joined += "; ";
    joined += entryText(entry);
  }
  const std::regex registerToken(R"(\bR(\d+)\b)");
  std::map<int, std::string> names;
  for (std::sregex_iterator it(joined.begin(), joined.end(), registerToken), end; it != end; ++it) {
    const int number = std::stoi((*it)[1]);
    if (number > 0 && number < kArgumentRegister) names[number];
  }
  char letter = 'a';
  for (auto& [number, name] : names) name = std::string("R") + letter++;

  std::string renamed;
  auto last = joined.cbegin();
  for (std::sregex_iterator it(joined.begin(), joined.end(), registerToken), end; it != end; ++it) {
    renamed.append(last, (*it)[0].first);
    const auto found = names.find(std::stoi((*it)[1]));
    renamed += found == names.end() ? it->str() : found->second;
    last = (*it)[0].second;
  }
  renamed.append(last, joined.cend());
  return std::regex_replace(renamed, std::regex(R"(atzero\d+)"), "atzero#");
}

inline std::string listing(const EvalResults::Ptr& result) { return listing(*result); }

inline EvalResultValue runtimeArgument(int offset = 0) {
  return runtime(kArgumentRegister + offset);
}

// One call of a built-in on a target and the code it emits.
struct EmitCase {
  AwgDeviceType target;
  const char* name;
  CustomFunctions::Arguments args;
  std::string code;
  // The number of grouped cores.
  int deviceCount = 1;
};

inline void expectCode(const std::vector<EmitCase>& cases) {
  for (const EmitCase& c : cases) {
    Library lib({.target = c.target});
    lib.config.deviceCount = c.deviceCount;
    EXPECT_EQ(listing(lib.call(c.name, c.args)), c.code)
        << c.name << " on " << lib.config.deviceType;
  }
}

// One call of a built-in on a target and the text of its refusal.
struct FailureCase {
  AwgDeviceType target;
  const char* name;
  CustomFunctions::Arguments args;
  std::string message;
};

inline void expectFailures(const std::vector<FailureCase>& cases) {
  for (const FailureCase& c : cases) {
    Library lib({.target = c.target});
    EXPECT_EQ(anyFailure([&] { lib.call(c.name, c.args); }), c.message)
        << c.name << " on " << lib.config.deviceType;
  }
}

}  // namespace vexil::testing
