/*
 * Checks how QxFolder builds application folder paths from a base folder and resolves base folders
 * from HOME, the user database or the executable's location. It also checks session folder names
 * and how makeDirectories and isDirectoryWriteable create and check folders. ScopedHome changes
 * the process environment for one scope and puts it back in its destructor, so a check that
 * depends on HOME must stay inside that scope. The makeDirectories tests each work in a fresh
 * TempFolder from the fixture, so they never see each other's folders.
 */
#include "foundation/QxFolder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "TempFolder.hpp"
#include "foundation/Exception.hpp"

namespace vexil {
namespace {

namespace fs = boost::filesystem;

// Sets HOME for one test and restores it afterwards.
class ScopedHome {
 public:
  // saved_ stays empty only when HOME was unset, so the destructor unsets it again rather than
  // setting it to an empty string; an empty HOME is saved and restored as empty.
  explicit ScopedHome(const char* value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    // A null value unsets HOME, which BaseFolders uses to reach the user-database fallback; an
    // empty string keeps HOME set but empty.
    if (value != nullptr) {
      setenv("HOME", value, 1);
    } else {
      unsetenv("HOME");
    }
  }
  ~ScopedHome() {
    if (saved_) {
      setenv("HOME", saved_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

struct FolderCase {
  std::string base;
  std::string subFolder;
  std::string expected;
};

TEST(QxFolderTest, FolderPath) {
  const QxFolder app("app");
  // The table expects two fixed segments between the base and the application name. The bases
  // "/settings" and "/data", matched exactly, drop the first of the two, while "/data/" with a
  // trailing slash keeps both. An empty base yields a relative path, and a non-empty subfolder is
  // appended last.
  const FolderCase cases[] = {
      {"/home/u", "", "/home/u/Korvane/Tessel/app"},
      {"/settings", "x", "/settings/Tessel/app/x"},
      {"/data", "", "/data/Tessel/app"},
      {"/data/", "", "/data/Korvane/Tessel/app"},
      {"", "", "Korvane/Tessel/app"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app.folderPath(c.base, c.subFolder).string(), c.expected) << c.base;
  // An empty application name puts the subfolder directly after the fixed segments.
  EXPECT_EQ(QxFolder("").folderPath("/h", "s").string(), "/h/Korvane/Tessel/s");
}

TEST(QxFolderTest, DefaultWaveFolder) {
  ScopedHome home("/home/user");
  QxFolder folder("RuzOduved");
  // The wave folder is the UserData base, here taken from HOME, run through folderPath with no
  // subfolder, with "awg/waves" appended.
  const auto waves = folder.folderPath(folder.qxFolder(QxFolder::UserData), "") / "awg" / "waves";
  EXPECT_EQ(waves.string(), "/home/user/Korvane/Tessel/RuzOduved/awg/waves");
}

TEST(QxFolderTest, BaseFolders) {
  QxFolder folder("app");
  {
    ScopedHome home("/somewhere/home");
    EXPECT_EQ(folder.qxFolder(QxFolder::UserData), "/somewhere/home");
    EXPECT_EQ(folder.qxFolder(QxFolder::UserSettings), "/somewhere/home");
  }
  {
    // An empty HOME is returned as it is and is not replaced by the user-database entry; only an
    // unset HOME falls back to it.
    ScopedHome home("");
    EXPECT_EQ(folder.qxFolder(QxFolder::UserData), "");
  }
  {
    // Without HOME the user database gives the folder.
    ScopedHome home(nullptr);
    const passwd* user = getpwuid(getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(folder.qxFolder(QxFolder::UserData), user->pw_dir);
  }
  // The test executable lives at <build>/tests/unit_foundation.
  const auto executable = fs::canonical("/proc/self/exe");
  // canonical resolves /proc/self/exe to the real file even when the test is started through a
  // symlink, and Installation is expected two levels above it.
  EXPECT_EQ(folder.qxFolder(QxFolder::Installation),
            executable.parent_path().parent_path().string());
}

TEST(QxFolderTest, UnknownDirectoryTypeIsRefused) {
  ScopedHome home("/home/u");
  try {
    // The cast produces a value that qxFolder does not recognise, so it must throw a vexil
    // Exception; ADD_FAILURE runs only if the call returns.
    QxFolder("app").qxFolder(static_cast<QxFolder::DirectoryType>(3));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown directory type.");
    // Thrown with its location, shown relative to the repository.
    EXPECT_NE(e.info().find("\nSource: src/foundation/QxFolder.cpp:"), std::string::npos)
        << e.info();
  }
}

TEST(QxFolderTest, SessionFolderNames) {
  // The pattern expects eight digits, an underscore, six digits, then the index after a final
  // underscore. The cases show a one-digit index padded with a zero, longer indices kept as they
  // are, and an empty index giving an empty suffix.
  const std::regex stamp("session_\\d{8}_\\d{6}_(.*)");
  const std::pair<std::string, std::string> cases[] = {
      {"7", "07"}, {"10", "10"}, {"100", "100"}, {"", ""}};
  for (const auto& [index, suffix] : cases) {
    std::smatch match;
    const auto name = QxFolder::sessionSaveDirectoryName(index);
    ASSERT_TRUE(std::regex_match(name, match, stamp)) << name;
    EXPECT_EQ(match[1].str(), suffix) << name;
  }
}

class MakeDirectoriesTest : public testing::Test {
 protected:
  testing_support::TempFolder folder_;
};

// The second call checks that a folder which already exists is accepted. The Info.txt check shows
// that no file of that name is left behind in the new tree.
TEST_F(MakeDirectoriesTest, CreatesTheWholeTreeAndLeavesNoProbe) {
  const auto tree = folder_.path() / "a" / "b" / "c";
  makeDirectories(tree);
  EXPECT_TRUE(fs::is_directory(tree));
  EXPECT_FALSE(fs::exists(tree / "Info.txt"));
  makeDirectories(tree);  // an existing folder is fine
  EXPECT_TRUE(isDirectoryWriteable(tree));
}

// An Info.txt written beforehand must survive makeDirectories on its folder with its first line
// unchanged.
TEST_F(MakeDirectoriesTest, ExistingInfoFileIsKept) {
  const auto info = folder_.path() / "Info.txt";
  { std::ofstream(info.string()) << "user notes"; }
  makeDirectories(folder_.path());
  std::ifstream in(info.string());
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "user notes");
}

// A regular file where a parent folder should be makes creation fail. The test expects code 0x8011
// and a message that begins with the path, quoted in single and then double quotes, followed by
// further text that the test does not pin down.
TEST_F(MakeDirectoriesTest, FileInTheWayIsAFileError) {
  const auto blocker = folder_.path() / "file";
  std::ofstream(blocker.string()) << "x";
  try {
    makeDirectories(blocker / "sub");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.code().value(), 0x8011);
    const std::string prefix =
        "Could not create directory '\"" + (blocker / "sub").string() + "\"'. ";
    EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
  }
}

TEST_F(MakeDirectoriesTest, UnwritableFolderIsAnAccessError) {
  // The test is skipped for root, because a superuser can write to a read-only folder and no
  // exception would come.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // Read and execute without write lets the folder be entered but not written to. The test expects
  // this to be reported as an access error with the same code as a creation failure.
  fs::permissions(folder_.path(), fs::owner_read | fs::owner_exe);
  try {
    makeDirectories(folder_.path());
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.code().value(), 0x8011);
    EXPECT_EQ(std::string(e.what()),
              "Could not access directory '\"" + folder_.path().string() + "\"'.");
  }
  // Write permission is given back so that TempFolder's destructor, which ignores errors, can
  // remove the folder.
  fs::permissions(folder_.path(), fs::owner_all);
}

}  // namespace
}  // namespace vexil
