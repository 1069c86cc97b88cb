/*
 * Runs one assembly on an AWGAssembler made fresh for each call, with standard output captured
 * while it runs, and gathers the machine words, the report and the captured text into an Assembly.
 * A syntax failure is caught, its message checked, and recorded in failed, so tests can inspect
 * the partial words and report of a failed run as well as of a good one.
 */
#pragma once
// Runs one assembly on a fresh assembler and keeps what it produced.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codegen/Assembler.hpp"
#include "device/DeviceConstants.hpp"
#include "foundation/Exception.hpp"
#include "output/AWGAssembler.hpp"

namespace vexil::testing {

inline DeviceConstants assemblerConstants() {
  DeviceConstants constants;
  constants.registerCount = 16;
  constants.userRegisterCount = 1024;
  return constants;
}

struct Assembly {
  std::vector<std::uint32_t> words;
  std::string report;
  std::string output;  // what the assembler wrote to standard output
  bool failed = false;
};

template <typename Run>
Assembly runAssembly(Run run) {
  // Built on the first call and reused by every later run.
  static const DeviceConstants constants = assemblerConstants();
  AWGAssembler assembler(constants);
  Assembly result;
  ::testing::internal::CaptureStdout();
  try {
    run(assembler);
  } catch (const QXAWGCompilerException& e) {
    EXPECT_STREQ(e.what(), "Syntax error while assembling machine code");
    result.failed = true;
  }
  result.output = ::testing::internal::GetCapturedStdout();
  result.words.assign(assembler.getOpcode().begin(), assembler.getOpcode().end());
  result.report = assembler.getReport();
  return result;
}

inline Assembly assembleText(const std::string& text) {
  return runAssembly([&](AWGAssembler& assembler) { assembler.assembleString(text); });
}

inline Assembly assembleList(const std::vector<Assembler>& list) {
  return runAssembly([&](AWGAssembler& assembler) { assembler.assembleAsmList(list); });
}

}  // namespace vexil::testing
