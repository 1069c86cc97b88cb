#pragma once
// Drives a Compiler from source text: the evaluated program body (before the
// frame and the optimiser) or a whole compilation, with its messages, for a
// Tarvik (RASKKA) or a Monder (KELMDI) target.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/AsmList.hpp"
#include "codegen/Node.hpp"
#include "compiler/Compiler.hpp"
#include "builtins/CustomFunctions.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "device/DeviceConstants.hpp"
#include "frontend/GlobalResources.hpp"
#include "frontend/StaticResources.hpp"
#include "waves/WavetableFront.hpp"

namespace vexil::test {

// One line per entry: the assembler text, or "#<node kind>" for a placeholder.
inline std::string entryText(const AsmList::Asm& entry) {
  if (entry.assembler.command == Assembler::EMPTY) {
    return entry.node ? "#" + Node::typeName(entry.node->type) : "#deleted";
  }
  std::string text = entry.assembler.str(false);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

inline std::string listing(const AsmList::Entries& entries) {
  std::string text;
  for (const AsmList::Asm& entry : entries) text += entryText(entry) + "\n";
  return text;
}

// Whether `part` occurs in `text`.
inline bool mentions(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::string messageText(const std::vector<CompilerMessage>& messages) {
  std::string text;
  for (const CompilerMessage& message : messages) text += message.str() + "\n";
  return text;
}

class CompilerFixture {
 public:
  explicit CompilerFixture(AwgDeviceType target = AwgDeviceType::RASKKA) : target_(target) {
    config.deviceType = static_cast<std::int32_t>(target);
    constants = getDeviceConstants(target);
  }

  Compiler& compiler() {
    if (!compiler_) {
      wavetable = std::make_shared<WavetableFront>(constants, 0, 0, "");
      compiler_ = std::make_unique<Compiler>(config, constants, wavetable);
    }
    return *compiler_;
  }

  // Evaluates `source` as `compile` does, without the frame around it; the
  // program's own entries, or an empty result after an exception (its text
  // goes to `thrown`).
  Compiler::ResultPtr evaluate(const std::string& source) {
    Compiler& c = compiler();
    try {
      root_ = c.parse(source);
      staticScope = std::make_shared<StaticResources>(
          [&c](const std::string& text) { c.warningMessage(text); });
      staticScope->init(config, constants);
      global = std::make_shared<GlobalResources>(staticScope);
      c.customFunctions->globalScope = global;
      AsmList::Asm::resetUniqueID();
      return c.evaluate(root_, global);
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    return nullptr;
  }

  // The evaluated entries of `source` as listing text.
  std::string evaluatedListing(const std::string& source) {
    const Compiler::ResultPtr result = evaluate(source);
    return result ? listing(result->asmEntries) : "<no result>\n";
  }

  // A whole compilation; the final instructions as listing text, or the
  // exception's text after a failure.
  std::string compiledListing(const std::string& source) {
    try {
      auto [instructions, ir] = compiler().compile(source);
      (void)ir;
      std::string text;
      for (const Assembler& instruction : instructions) {
        std::string line = instruction.str(false);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line + "\n";
      }
      return text;
    } catch (const std::exception& e) {
      thrown = e.what();
      return "<failed>\n";
    }
  }

  std::string messages() { return messageText(compiler().messages); }

  AWGCompilerConfig config;
  DeviceConstants constants;
  std::shared_ptr<WavetableFront> wavetable;
  std::shared_ptr<StaticResources> staticScope;
  std::shared_ptr<GlobalResources> global;
  std::string thrown;

 private:
  AwgDeviceType target_;
  std::unique_ptr<Compiler> compiler_;
  Expression::Ptr root_;
};

}  // namespace vexil::test
