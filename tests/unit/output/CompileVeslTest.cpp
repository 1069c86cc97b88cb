// The compile entry hands the image out in a string of its own or writes it
// into a buffer of the caller's; both are the same bytes, padded to whole words.

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/CompilationMemory.hpp"
#include "foundation/Exception.hpp"
#include "output/CompileVesl.hpp"

namespace vexil {
namespace {

TEST(CompileVesl, TheImageInABufferOfTheCallersEqualsTheImageInAString) {
  // Waves long enough to be made in slices, and a file name that leaves the
  // image a few bytes short of a whole word.
  const std::string code =
      "wave p = gauss(140000, 70000, 9000) * sine(140000, 0.5, 0, 9);\nplayWave(1, p);\n";
  const std::string kwargs = R"({"filename": "odd.elf"})";
  const CompileVeslResult inString = compileVesl(code, "KELMDI8", "", 0, kwargs);
  ASSERT_EQ(inString.image.size() % 4, 0u);

  std::vector<std::uint8_t> buffer;
  int calls = 0;
  const CompileVeslResult inBuffer =
      compileVesl(code, "KELMDI8", "", 0, kwargs, [&](std::size_t bytes) {
        ++calls;
        buffer.assign(bytes, 0xAB);
        return buffer.data();
      });
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(inBuffer.image.empty());
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), inString.image);
  EXPECT_EQ(inBuffer.messages, inString.messages);

  // A program that does not compile asks for no buffer.
  calls = 0;
  EXPECT_THROW(compileVesl("playWave(1, nothing);\n", "KELMDI8", "", 0, "{}",
                           [&](std::size_t) {
                             ++calls;
                             return buffer.data();
                           }),
               Exception);
  EXPECT_EQ(calls, 0);
}

// A compilation's small blocks come from an arena that is reused only once
// every block is back: whatever the compilation left behind (in a cache, say)
// would keep its arena's memory for good. Each kind of program, failed ones
// and a first use of a target's tables among them, lets go of everything.
TEST(CompileVesl, ACompilationLetsGoOfEveryBlockOfItsArena) {
  struct Case {
    const char* devtype;
    const char* code;
    const char* kwargs;
  };
  const Case cases[] = {
      {"KELMDI8", "var f(var p) {\n  return p + 1;\n}\nvar v = 1;\nwhile (v < 9) { v = f(v); }\n", "{}"},
      {"KELMDI8", "wave w = gauss(4096, 2048, 500);\nrepeat (3) { playWave(1, w); }\n"
                  "switch (getUserReg(0)) { case 0: playWave(1, w); default: wait(10); }\n", "{}"},
      {"VANTOR8", "var i = 0;\ndo { i += 1; } while (i < 4);\nplayWave(1, ones(64));\n",
       R"({"samplerate": 1.8e9})"},
      {"KELMDI8", "playWave(1, nothing);\n", "{}"},
      {"KELMDI8", "var = ;\n", "{}"},
  };
  std::thread([&] {
    const std::size_t before = liveCompilationArenas();
    for (const Case& c : cases) {
      try {
        compileVesl(c.code, c.devtype, "", 0, c.kwargs);
      } catch (const Exception&) {
      }
      EXPECT_EQ(liveCompilationArenas(), before) << c.code;
    }
  }).join();
}

}  // namespace
}  // namespace vexil
