#include "foundation/FileSystemUtils.hpp"

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "TempFolder.hpp"
#include "foundation/Exception.hpp"

namespace vexil::utils::filesystem {
namespace {

namespace fs = boost::filesystem;

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path.string(), std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "no exception";
}

class FileSystemUtilsTest : public testing::Test {
 protected:
  testing_support::TempFolder folder_;
};

TEST_F(FileSystemUtilsTest, ProbeOfAMissingFileLeavesNothingBehind) {
  const auto file = folder_.path() / "probe.txt";
  EXPECT_TRUE(canCreateFileForWriting(file));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(FileSystemUtilsTest, ProbeLeavesAnExistingFileUntouched) {
  const auto file = folder_.path() / "keep.txt";
  writeFile(file, "precious content");
  const auto written = fs::last_write_time(file);
  EXPECT_TRUE(canCreateFileForWriting(file));
  EXPECT_EQ(readFile(file), "precious content");
  EXPECT_EQ(fs::last_write_time(file), written);
}

TEST_F(FileSystemUtilsTest, ProbeRefusesPlacesThatCannotHoldAFile) {
  EXPECT_FALSE(canCreateFileForWriting(folder_.path()));
  EXPECT_FALSE(canCreateFileForWriting(folder_.path() / "missing" / "file.txt"));
  // A dangling link is neither followed nor removed.
  const auto link = folder_.path() / "dangling";
  fs::create_symlink(folder_.path() / "nowhere", link);
  EXPECT_FALSE(canCreateFileForWriting(link));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_FALSE(fs::exists(folder_.path() / "nowhere"));
}

TEST_F(FileSystemUtilsTest, ProbeHonoursPermissions) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const auto file = folder_.path() / "readonly.txt";
  writeFile(file, "x");
  fs::permissions(file, fs::owner_read);
  EXPECT_FALSE(canCreateFileForWriting(file));
  EXPECT_EQ(readFile(file), "x");
  fs::permissions(folder_.path(), fs::owner_read | fs::owner_exe);
  EXPECT_FALSE(canCreateFileForWriting(folder_.path() / "new.txt"));
  fs::permissions(folder_.path(), fs::owner_all);
}

TEST_F(FileSystemUtilsTest, JsonRoundTrip) {
  boost::property_tree::ptree tree;
  tree.put("a.b", 3);
  tree.put("name", "wave");
  const auto file = folder_.path() / "tree.json";
  writeFile(file, "old content that must go");
  writeJson(file, tree);
  EXPECT_EQ(readJson(file), tree);
  EXPECT_NE(readFile(file).find("\n    "), std::string::npos) << "written indented";
}

TEST_F(FileSystemUtilsTest, XmlWithFlags) {
  const auto file = folder_.path() / "tree.xml";
  writeFile(file, "<root>  <item> text </item></root>");
  const auto tree = readXml(file, boost::property_tree::xml_parser::trim_whitespace);
  EXPECT_EQ(tree.get<std::string>("root.item"), "text");
}

TEST_F(FileSystemUtilsTest, UnreadableAndMalformedFiles) {
  const auto missing = folder_.path() / "missing.json";
  EXPECT_EQ(messageOf([&] { readJson(missing); }),
            "Failed to open file '" + missing.string() + "' for reading.");
  EXPECT_EQ(messageOf([&] { readXml(missing, 0); }),
            "Failed to open file '" + missing.string() + "' for reading.");
  const auto unwritable = folder_.path() / "no" / "such.json";
  EXPECT_EQ(messageOf([&] { writeJson(unwritable, {}); }),
            "Failed to open file '" + unwritable.string() + "' for writing.");
  const auto broken = folder_.path() / "broken.json";
  writeFile(broken, "{ \"a\": ");
  EXPECT_THROW(readJson(broken), boost::property_tree::json_parser_error);
}

TEST_F(FileSystemUtilsTest, ReadWholeFile) {
  const auto file = folder_.path() / "bytes.bin";
  writeFile(file, std::string("a\0b\xff", 4));
  EXPECT_EQ(readWholeFile(file.string()), (std::vector<unsigned char>{'a', 0, 'b', 0xff}));

  const auto empty = folder_.path() / "empty.bin";
  writeFile(empty, "");
  for (const auto& name :
       {empty.string(), (folder_.path() / "missing").string(), folder_.path().string()}) {
    EXPECT_EQ(messageOf([&] { readWholeFile(name); }),
              "Error loading file '" + name + "' or the file is empty.");
  }
}

TEST(FileSystemUtilsPlatformTest, NoOpsOfThisPlatform) {
  EXPECT_FALSE(isMountPoint("/"));
  EXPECT_FALSE(hasMediaDevNode("/dev"));
  EXPECT_NO_THROW(markFileHidden("/nonexistent"));
  EXPECT_NO_THROW(initBoostFilesystemForUnicode());
}

}  // namespace
}  // namespace vexil::utils::filesystem
