/*
 * Exercises file logging from `initLogs` to `closeLogs`: the file name and line format, the
 * severity threshold, a statistics sink that counts even filtered records, start-up cleanup that
 * keeps the newest 512 files named "<app>_…", and `identifyLogDirectory`, which picks a private
 * folder under /tmp and refuses a symlink or a folder owned by another user. TearDown closes
 * logging so later tests in the process see it off.
 */
#include "foundation/LogSinks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "foundation/LogReports.hpp"
#include "foundation/LogStatisticsBackend.hpp"
#include "foundation/Logging.hpp"

namespace vexil::logging {
namespace {

namespace fs = boost::filesystem;
using testing_support::TempFolder;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is kept so the destructor can restore it; if there was none, the destructor
  // unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  return files;
}

// Starts logging into a temporary folder and always switches it off again, so
// the other tests of the process see logging off.
class LogSinksTest : public testing::Test {
 protected:
  void TearDown() override { closeLogs(); }

  // Standard output is captured during `initLogs` so its announcement can be checked.
  bool start(const std::string& app) {
    testing::internal::CaptureStdout();
    const bool started = initLogs(app, folder_.path().string(), true, false);
    announcement_ = testing::internal::GetCapturedStdout();
    return started;
  }

  TempFolder folder_;
  std::string announcement_;
};

TEST_F(LogSinksTest, FileLinesHaveTheFormatAndFollowTheThresholds) {
  ASSERT_TRUE(start("sinkapp"));
  EXPECT_EQ(announcement_, "Will log to directory '" + folder_.path().string() + "'\n");
  // Trace and info records are filtered out; the status record reaches the file.
  detail::LogRecord(Severity::trace) << "hidden";
  detail::LogRecord(Severity::info) << "hidden";
  detail::LogRecord(Severity::status) << "shown " << 7;
  // Logging is closed before the folder is listed and the file is read.
  closeLogs();

  const auto files = filesIn(folder_.path());
  ASSERT_EQ(files.size(), 1u);
  // Expected name: the app name, then 8 digits, 5 digits and ".log".
  EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                               std::regex("sinkapp_[0-9]{8}_[0-9]{5}\\.log")));
  const std::string text = readFile(files[0]);
  // Expected line: the date, a time with '.' between minutes, seconds and microseconds, a hex
  // thread id with the padded name "main", a bracketed number, the severity and the message.
  const std::regex line(
      "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\\.[0-9]{2}\\.[0-9]{6} "
      "\\[0x[0-9a-f]+/main           \\] \\[[0-9]+\\] \\[status\\] shown 7\n");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LogSinksTest, RejectedRecordsAreStillCounted) {
  // Before any `initLogs` there are no statistics, so the JSON is empty.
  EXPECT_EQ(getLogStatisticsJson(), "");
  ASSERT_TRUE(initLogs("countapp", folder_.path().string(), false, false));
  // The expected counters below are trace 1, status 1, warning 2, error 1, including the trace
  // record that no sink writes.
  for (Severity severity : {Severity::status, Severity::warning, Severity::warning,
                            Severity::error, Severity::trace}) {
    detail::LogRecord(severity) << "counted";
  }
  {
    // The block ends the locked backend pointer and the sink handle before `getLogStatisticsJson`
    // reads the counters.
    const auto sink = detail::statisticsSink();
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->locked_backend()->counter(Severity::trace), 1u);
  }
  const std::string json = getLogStatisticsJson();
  EXPECT_TRUE(std::regex_match(
      json, std::regex("\\{\"timestamp\":\"[0-9-]+ [0-9:.]+\",\"counters\":\\{\"trace\":1,"
                       "\"debug\":0,\"info\":0,\"status\":1,\"warning\":2,\"error\":1,"
                       "\"fatal\":0\\}\\}")))
      << json;
  closeLogs();
  // Closing logging removes the statistics again.
  EXPECT_EQ(getLogStatisticsJson(), "");
}

TEST_F(LogSinksTest, StartUpKeepsTheNewestFiveHundredTwelveFiles) {
  // 515 matching files with rising write times. Keeping 512 means files 0 to 2, the oldest, are
  // deleted.
  for (int i = 0; i < 515; ++i) {
    const fs::path file = folder_.path() / ("keepapp_" + std::to_string(i));
    std::ofstream(file.string()) << i;
    fs::last_write_time(file, 1000000 + i);
  }
  // Cleanup matches the name with exact case and a trailing underscore, so these two files must
  // survive.
  std::ofstream((folder_.path() / "Keepapp_x").string()) << "other case";
  std::ofstream((folder_.path() / "keepappx").string()) << "no underscore";
  ASSERT_TRUE(start("keepapp"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(folder_.path() / ("keepapp_" + std::to_string(i))));
  EXPECT_TRUE(fs::exists(folder_.path() / "keepapp_3"));
  EXPECT_TRUE(fs::exists(folder_.path() / "Keepapp_x"));
  EXPECT_TRUE(fs::exists(folder_.path() / "keepappx"));
}

TEST(LogFolderTest, DefaultFolderIsPrivateAndNamedAfterTheSanitisedUser) {
  // A unique app name gives a folder that no earlier run left behind.
  const std::string app = fs::unique_path("vesllog%%%%%%%%").string();
  const ScopedEnv user("USER", "../bob");
  // An empty folder argument picks "/tmp/<app>Log_<user>", and any '/' in USER becomes '_', so
  // "../bob" turns into ".._bob". The folder is created with mode 0700.
  const std::string folder = detail::identifyLogDirectory(app, "");
  ASSERT_EQ(folder, "/tmp/" + app + "Log_.._bob");
  EXPECT_EQ(getLogPathApplication(), folder);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The default folder lies outside any TempFolder, so it has to be removed here.
  fs::remove_all(folder);
}

TEST(LogFolderTest, ALinkInPlaceOfTheFolderIsRefused) {
  TempFolder target;
  const std::string app = fs::unique_path("vesllog%%%%%%%%").string();
  const ScopedEnv user("USER", "carol");
  const fs::path planted = "/tmp/" + app + "Log_carol";
  // A symlink is planted where the default folder would be. The call must refuse it and return an
  // empty string, and the warning quotes the path.
  fs::create_directory_symlink(target.path(), planted);
  testing::internal::CaptureStderr();
  EXPECT_EQ(detail::identifyLogDirectory(app, ""), "");
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("Warning: Could not access directory '\"" + planted.string() + "\"'"),
            std::string::npos)
      << warning;
  fs::remove(planted);
}

TEST(LogFolderTest, AFolderOfAnotherUserIsRefused) {
  // Only the superuser can give a folder to a different owner.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs the superuser";
  TempFolder parent;
  const fs::path foreign = parent.path() / "foreign";
  fs::create_directory(foreign);
  // Hands the folder to another user's ids, so it no longer belongs to the one running the test.
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(detail::identifyLogDirectory("app", foreign.string()), "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not access directory"),
            std::string::npos);
}

}  // namespace
}  // namespace vexil::logging
