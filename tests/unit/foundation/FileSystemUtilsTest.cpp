/*
 * Tests the file-system helpers inside a fresh temporary folder for each test.
 * `canCreateFileForWriting` must answer without creating, truncating or following anything it
 * touches. JSON and XML property trees round-trip, and open failures come back as `Exception`
 * messages that name the path. `readWholeFile` returns exact bytes. `browseTo` is checked by
 * leaving only a folder holding a shell-script opener on PATH and reading back what that script
 * recorded. The last test pins the helpers that do nothing on this platform.
 */
#include "foundation/FileSystemUtils.hpp"

#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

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

// Binary mode passes every byte unchanged, including the NUL and 0xff used in ReadWholeFile. The
// unnamed stream flushes and closes at the end of the statement.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path.string(), std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  // If the file is missing, the failed stream yields no characters and the result is an empty
  // string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the `what()` of a thrown `Exception`, or "no exception" if nothing was thrown. Any other
// exception type propagates, which is why tests use EXPECT_THROW for those.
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
  // A new folder for every test, so no test sees files left by another.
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
  // The write time is taken before the probe; any truncation or touch of the file would change it.
  const auto written = fs::last_write_time(file);
  EXPECT_TRUE(canCreateFileForWriting(file));
  EXPECT_EQ(readFile(file), "precious content");
  EXPECT_EQ(fs::last_write_time(file), written);
}

TEST_F(FileSystemUtilsTest, ProbeRefusesPlacesThatCannotHoldAFile) {
  // A folder is not a file, and a file under a missing parent cannot be created. Both probes
  // answer false.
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
  // The superuser bypasses mode bits, so the refusals below could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const auto file = folder_.path() / "readonly.txt";
  writeFile(file, "x");
  fs::permissions(file, fs::owner_read);
  EXPECT_FALSE(canCreateFileForWriting(file));
  EXPECT_EQ(readFile(file), "x");
  // Read and search only: existing entries stay reachable, but no new one can be created. The last
  // line gives write access back so the temporary folder can be removed.
  fs::permissions(folder_.path(), fs::owner_read | fs::owner_exe);
  EXPECT_FALSE(canCreateFileForWriting(folder_.path() / "new.txt"));
  fs::permissions(folder_.path(), fs::owner_all);
}

TEST_F(FileSystemUtilsTest, JsonRoundTrip) {
  boost::property_tree::ptree tree;
  tree.put("a.b", 3);
  tree.put("name", "wave");
  const auto file = folder_.path() / "tree.json";
  // The old content must be replaced, not appended to, or the round trip would not compare equal.
  writeFile(file, "old content that must go");
  writeJson(file, tree);
  EXPECT_EQ(readJson(file), tree);
  // A newline followed by four spaces only appears if the tree was written indented.
  EXPECT_NE(readFile(file).find("\n    "), std::string::npos) << "written indented";
}

TEST_F(FileSystemUtilsTest, XmlWithFlags) {
  const auto file = folder_.path() / "tree.xml";
  writeFile(file, "<root>  <item> text </item></root>");
  // The flag is passed on to the parser, which turns " text " into "text".
  const auto tree = readXml(file, boost::property_tree::xml_parser::trim_whitespace);
  EXPECT_EQ(tree.get<std::string>("root.item"), "text");
}

TEST_F(FileSystemUtilsTest, UnreadableAndMalformedFiles) {
  const auto missing = folder_.path() / "missing.json";
  EXPECT_EQ(messageOf([&] { readJson(missing); }),
            "Failed to open file '" + missing.string() + "' for reading.");
  EXPECT_EQ(messageOf([&] { readXml(missing, 0); }),
            "Failed to open file '" + missing.string() + "' for reading.");
  // The parent folder "no" does not exist, so opening for writing fails.
  const auto unwritable = folder_.path() / "no" / "such.json";
  EXPECT_EQ(messageOf([&] { writeJson(unwritable, {}); }),
            "Failed to open file '" + unwritable.string() + "' for writing.");
  const auto broken = folder_.path() / "broken.json";
  writeFile(broken, "{ \"a\": ");
  // A parse error is not wrapped in `Exception`; the parser's own exception type comes through.
  EXPECT_THROW(readJson(broken), boost::property_tree::json_parser_error);
}

TEST_F(FileSystemUtilsTest, ReadWholeFile) {
  const auto file = folder_.path() / "bytes.bin";
  // The explicit length 4 keeps the embedded NUL; without it the string would end after 'a'.
  writeFile(file, std::string("a\0b\xff", 4));
  EXPECT_EQ(readWholeFile(file.string()), (std::vector<unsigned char>{'a', 0, 'b', 0xff}));

  const auto empty = folder_.path() / "empty.bin";
  writeFile(empty, "");
  // An empty file, a missing path and a folder all produce the same message.
  for (const auto& name :
       {empty.string(), (folder_.path() / "missing").string(), folder_.path().string()}) {
    EXPECT_EQ(messageOf([&] { readWholeFile(name); }),
              "Error loading file '" + name + "' or the file is empty.");
  }
}

// PATH holding only a folder with a stand-in for the desktop's opener, which
// writes its argument count and first argument next to itself.
class BrowseToTest : public FileSystemUtilsTest {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) savedPath_ = path;
    fs::create_directories(bin());
    struct statvfs volume {};
    if (statvfs(bin().c_str(), &volume) == 0 && (volume.f_flag & ST_NOEXEC) != 0)
      GTEST_SKIP() << "the temporary folder does not allow running programs";
    setenv("PATH", bin().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

  fs::path bin() const { return folder_.path() / "bin"; }
  fs::path record() const { return bin() / "xdg-open.out"; }

  void installOpener() const {
    // `$0` is the script's own path, so the record lands at `record()`. Writing a temporary file
    // and then moving it means `openedWith` never reads a half-written record.
    writeFile(bin() / "xdg-open", "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$0.out.tmp\"\n"
                                  "/bin/mv \"$0.out.tmp\" \"$0.out\"\n");
    // The execute bit is what lets the opener be started from PATH.
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
  }

  // What the opener was started with: "<count>\n<first argument>".
  std::string openedWith() const {
    // `browseTo` can return before the opener has finished, so this polls for up to 500 × 10 ms =
    // 5 s. Removing the record afterwards makes the next call wait for a fresh one.
    for (int i = 0; i < 500 && !fs::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = readFile(record());
    fs::remove(record());
    return text;
  }

  std::string savedPath_;
};

TEST_F(BrowseToTest, OpensTheFolderOfAPathAsTheOpenersOneArgument) {
  installOpener();
  // A name a shell would act on: it must reach the opener as it is.
  const fs::path folder = folder_.path() / "a b;$(touch pwned)'\"";
  fs::create_directories(folder / "sub");
  writeFile(folder / "file.txt", "x");
  // "1\n" means exactly one argument: the containing folder, even when a file inside it is given.
  const std::string expected = "1\n" + folder.string();
  EXPECT_TRUE(browseTo((folder / "file.txt").string()));
  EXPECT_EQ(openedWith(), expected);
  EXPECT_TRUE(browseTo(folder.string()));
  EXPECT_EQ(openedWith(), expected);
  // Missing levels below the folder lead to the nearest one that exists.
  EXPECT_TRUE(browseTo((folder / "not" / "there" / "either").string()));
  EXPECT_EQ(openedWith(), expected);
  EXPECT_TRUE(browseTo((folder / "sub").string()));
  EXPECT_EQ(openedWith(), "1\n" + (folder / "sub").string());
  // A shell would have run the command in the name, in the current folder.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(BrowseToTest, NothingToOpenOrNoOpenerIsFalse) {
  // No opener is installed yet, so there is nothing to start.
  EXPECT_FALSE(browseTo(folder_.path().string()));  // no opener on PATH
  installOpener();
  EXPECT_FALSE(browseTo(""));
  EXPECT_FALSE(browseTo("no/such/relative/path"));
  // No record shows that the opener was never started for the empty or the relative path.
  EXPECT_FALSE(fs::exists(record()));
}

TEST(FileSystemUtilsPlatformTest, NoOpsOfThisPlatform) {
  // On this platform these report false or do nothing, even for the root folder and a missing
  // path.
  EXPECT_FALSE(isMountPoint("/"));
  EXPECT_FALSE(hasMediaDevNode("/dev"));
  EXPECT_NO_THROW(markFileHidden("/nonexistent"));
  EXPECT_NO_THROW(initBoostFilesystemForUnicode());
}

}  // namespace
}  // namespace vexil::utils::filesystem
