// With the serialisation check on, the compiler writes its instruction list as
// text and carries on with what it reads back: the program image must be the
// same but for the line map, whose lines then count text positions.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../foundation/TempFolder.hpp"
#include "device/AWGCompilerConfig.hpp"
#include "output/AWGCompiler.hpp"
#include "waves/ElfReader.hpp"

namespace vexil {
namespace {

struct Target {
  AwgDeviceType type;
  SampleFormat format;
  std::uint32_t memoryOffset;
};

const Target kTargets[] = {
    {AwgDeviceType::RASKKA, SampleFormat::Tarvik, 0xD0000000},
    {AwgDeviceType::KELMDI, SampleFormat::Monder16, 0},
};

const char* const kPrograms[] = {
    // Branches, a run-time loop and a call.
    "var n = 0;\nvar x = 3;\nwhile (n < 5) {\n  if (x > 2) { n = n + 1; } else { n = n + 2; }\n}\n",
    // Plays of generated waves, shared and merged, inside a loop.
    "wave w = gauss(256, 128, 32);\nrepeat (3) {\n  playWave(w);\n  playWave(w, ramp(256, 0, 1));\n}\n",
    // A user function with a switch and an indexed play.
    "var k = 1;\nvoid f(var a) {\n  switch (a) {\n    case 0: playWave(ones(64));\n    "
    "case 1: playWave(zeros(64));\n    default: wait(10);\n  }\n}\nf(k);\n",
};

void compileToFile(const Target& target, const std::string& code, bool serializationCheck,
                   const std::string& path) {
  AWGCompilerConfig config;
  config.deviceType = static_cast<std::int32_t>(target.type);
  config.sampleFormat = target.format;
  config.memoryOffset = target.memoryOffset;
  config.serializationCheck = serializationCheck;
  AWGCompiler compiler(config);
  compiler.compileString(code);
  // The image names the file it is written for: one name for both images.
  std::ofstream out(path, std::ios::binary);
  compiler.writeToStream(out, "program");
}

TEST(SerializationCheck, OnlyTheLineMapMayDiffer) {
  testing_support::TempFolder folder;
  for (const Target& target : kTargets) {
    for (const char* program : kPrograms) {
      const std::string plainPath = (folder.path() / "plain.elf").string();
      const std::string checkedPath = (folder.path() / "checked.elf").string();
      compileToFile(target, program, false, plainPath);
      compileToFile(target, program, true, checkedPath);
      const ElfReader plain(plainPath);
      const ElfReader checked(checkedPath);
      ASSERT_EQ(plain.sections().size(), checked.sections().size()) << program;
      for (std::size_t i = 0; i < plain.sections().size(); ++i) {
        const auto& a = plain.sections()[i];
        const auto& b = checked.sections()[i];
        ASSERT_EQ(a.name, b.name);
        if (a.name == ".linenr") continue;
        EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin(), b.bytes.end()))
            << a.name << " differs on target " << static_cast<int>(target.type) << " for\n"
            << program;
      }
    }
  }
}

}  // namespace
}  // namespace vexil
