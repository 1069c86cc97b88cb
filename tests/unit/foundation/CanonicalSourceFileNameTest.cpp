#include "foundation/CanonicalSourceFileName.hpp"

#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

namespace vexil::logging {
namespace {

namespace fs = boost::filesystem;

TEST(CanonicalSourceFileNameTest, NamesThatStayAsTheyAre) {
  for (const std::string name : {"/abs/x", "C:x", "src/foundation/Value.cpp",
                                 "tests/unit/foundation/ValueTest.cpp", "x", ""}) {
    EXPECT_EQ(makeCanonicalSourceFileName(name), name);
  }
}

// The test executable sits in <build>/tests, so its grandparent is the build
// folder that relative names climb out of.
TEST(CanonicalSourceFileNameTest, StepsResolveAgainstTheBuildFolder) {
  const auto buildFolder = fs::canonical("/proc/self/exe").parent_path().parent_path();
  const auto source = makeCanonicalSourceFileName("../src");
  ASSERT_EQ(source.front(), '/') << source;
  EXPECT_EQ(source, (buildFolder.parent_path() / "src").string());

  const auto oneUp = makeCanonicalSourceFileName("../x");
  const auto twoUp = makeCanonicalSourceFileName("../../lib/x");
  const auto oneUpFolder = oneUp.substr(0, oneUp.size() - 2);
  EXPECT_EQ(oneUp.substr(oneUp.size() - 2), "/x");
  EXPECT_EQ(twoUp, oneUpFolder.substr(0, oneUpFolder.rfind('/')) + "/lib/x");
}

TEST(CanonicalSourceFileNameTest, TooManyStepsDoNotThrow) {
  std::string name;
  for (int i = 0; i < 64; ++i) name += "../";
  // The function cannot throw; a failure inside it would show as an empty name.
  EXPECT_EQ(makeCanonicalSourceFileName(name + "x"), "/x");  // the climb stops at the root
  const auto oneUp = makeCanonicalSourceFileName("../x");
  EXPECT_EQ(makeCanonicalSourceFileName(".."), oneUp.substr(0, oneUp.size() - 2));
  EXPECT_FALSE(makeCanonicalSourceFileName("..x..y").empty());
}

}  // namespace
}  // namespace vexil::logging
