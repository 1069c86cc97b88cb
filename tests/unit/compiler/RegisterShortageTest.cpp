// A program that needs more registers than the device has: the optimiser's
// failure becomes a compile error at the line of the first register left
// over, and the listing the error path prints still shows the whole program
// as planned, although the optimiser took the program over.

#include <gtest/gtest.h>

#include <string>

#include "CompilerFixture.hpp"

namespace vexil::test {
namespace {

// 40 values read at the start and all still needed at the end.
std::string manyLiveValues() {
  std::string program;
  for (int i = 0; i < 40; ++i) {
    program += "var a" + std::to_string(i) + " = getUserReg(" + std::to_string(i % 16) + ");\n";
  }
  program += "var s = 0;\n";
  for (int i = 0; i < 40; ++i) program += "s = s + a" + std::to_string(i) + ";\n";
  return program + "setUserReg(0, s);\n";
}

TEST(RegisterShortage, IsACompileErrorAtTheLineOfTheFirstRegisterLeft) {
  for (AwgDeviceType target : {AwgDeviceType::RASKKA, AwgDeviceType::KELMDI}) {
    CompilerFixture fixture(target);
    EXPECT_EQ(fixture.compiledListing(manyLiveValues()), "<failed>\n");
    EXPECT_EQ(fixture.thrown, "Compiler error while assembling output file");
    EXPECT_EQ(fixture.messages(),
              "Compiler Error (line: 16): run out of free registers, please reduce complexity\n");
  }
}

TEST(RegisterShortage, ListingOfTheErrorPathShowsTheProgramAsPlanned) {
  CompilerFixture fixture;
  fixture.config.debugPrint = AWGCompilerConfig::PrintOutputFile;
  ::testing::internal::CaptureStdout();
  fixture.compiledListing(manyLiveValues());
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::size_t listed = out.find("\nOutput file:\n");
  ASSERT_NE(listed, std::string::npos) << out;
  // Every read is still there, into its own virtual register.
  const std::string listing = out.substr(listed);
  std::size_t reads = 0;
  for (std::size_t at = listing.find("ld "); at != std::string::npos; at = listing.find("ld ", at + 1)) {
    ++reads;
  }
  EXPECT_GE(reads, 40u) << listing;
}

}  // namespace
}  // namespace vexil::test
