// The compile entry hands the image out in a string of its own or writes it
// into a buffer of the caller's; both are the same bytes, padded to whole words.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vexil
