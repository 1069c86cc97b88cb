/*
 * Covers the log reports. The message throttle lets a text through at most once per window,
 * counted from the last time it was let through. The throttle state is shared, so a throttled
 * record and a separate throttle object see the same texts, even while logging is off. Debug-log
 * JSON must carry an integral severity and a text message; the try variant swallows errors.
 * `getLogHistory` joins the newest five log files of the app oldest first, converts line ends to
 * CRLF, puts a header in front and cuts at whole lines to fit the byte limit.
 */
#include "foundation/LogReports.hpp"

#include <chrono>
#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "TempFolder.hpp"
#include "foundation/LogSinks.hpp"
#include "foundation/LogThrottle.hpp"
#include "foundation/Logging.hpp"

namespace vexil::logging {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using testing_support::TempFolder;

TEST(LogThrottleTest, ATextPassesOncePerWindow) {
  detail::MessageTracker tracker;
  const auto start = std::chrono::steady_clock::now();
  // Times are built from `start` plus a given number of seconds, so the window is tested without
  // waiting.
  const auto at = [&](const char* text, int seconds) {
    return tracker.isFresh(detail::TrackedMessage(text, 10s, start + std::chrono::seconds(seconds)));
  };
  EXPECT_TRUE(at("same", 0));
  EXPECT_FALSE(at("same", 5));
  EXPECT_TRUE(at("other", 6));
  // 11 s after the pass at 0 the text passes again; the rejected try at 5 did not restart the
  // window.
  EXPECT_TRUE(at("same", 11));
  EXPECT_FALSE(at("same", 15));  // the window moved to 11
  tracker.clear();
  EXPECT_TRUE(at("same", 16));
}

TEST(LogThrottleTest, TextsAreRememberedWhileLoggingIsOff) {
  ASSERT_FALSE(isEnabled());
  // Tracked texts are shared across the process. Clearing before and after keeps this test and the
  // others from seeing each other's texts.
  const detail::LoggerThrottle throttle(3600s);
  throttle.clear();
  { detail::ThrottledLogRecord(Severity::warning, 3600s) << "repeated " << 1; }
  EXPECT_FALSE(throttle.let("repeated 1"));
  throttle.clear();
  EXPECT_TRUE(throttle.let("repeated 1"));
  throttle.clear();
}

TEST(DebugLogJsonTest, AcceptsOnlyAnIntegralSeverityAndATextMessage) {
  for (const char* good : {R"({"severity": 4, "message": "m"})",
                           R"({"severity": 4.0, "message": "m", "extra": 1})"}) {
    EXPECT_NO_THROW(writeDebugLogJson(good)) << good;
  }
  for (const char* bad :
       {R"({"severity": 4.5, "message": "m"})", R"({"severity": "4", "message": "m"})",
        R"({"severity": 4, "message": 5})", R"({"message": "m"})", "[1]", "not json",
        R"({"severity": 3000000000, "message": "m"})"}) {
    EXPECT_ANY_THROW(writeDebugLogJson(bad)) << bad;
    EXPECT_NO_THROW(tryWriteDebugLogJson(bad)) << bad;
  }
}

TEST(DebugLogJsonTest, ErrorTextReachesStandardErrorWithLoggingOff) {
  testing::internal::CaptureStderr();
  // With logging off, the error text goes to standard error with a newline added.
  tryToLogErrorMessage("disk full");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "disk full\n");
}

class LogHistoryTest : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    // `initLogs` prints an announcement to standard output; it is captured here only to be
    // discarded.
    ASSERT_TRUE(initLogs("histapp", folder_.path().string(), true, false));
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override { closeLogs(); }

  void writeLog(const std::string& name, const std::string& text, std::time_t lastWrite) {
    const fs::path path = folder_.path() / name;
    std::ofstream(path.string(), std::ios::binary) << text;
    // The write time sets the order of the files, which `getLogHistory` uses to pick the newest
    // and to join them oldest first.
    fs::last_write_time(path, lastWrite);
  }

  std::string header() const {
    // Every history starts with this header, which names the folder and ends in two CRLFs.
    return "(All log files for histapp can be found here: " + folder_.path().string() +
           ")\r\n\r\n";
  }

  TempFolder folder_;
};

TEST_F(LogHistoryTest, NewestFiveFilesOldestFirstWithCrLf) {
  for (int i = 0; i < 6; ++i) {
    // Six files of 100 bytes each with rising write times. The limit of 1000000 is large enough
    // that only the five-file rule drops file 0.
    writeLog("histapp_" + std::to_string(i) + ".log", std::string(99, char('a' + i)) + "\n",
             1000000 + i);
  }
  std::string expected = header();
  // Each LF comes out as CRLF, so each line grows by one byte.
  for (int i = 1; i < 6; ++i) expected += std::string(99, char('a' + i)) + "\r\n";
  EXPECT_EQ(getLogHistory(1000000), expected);
}

TEST_F(LogHistoryTest, CutsTheOldestTextAtALineStart) {
  // Three files of 400 bytes: 40 lines of 10 bytes each.
  for (int i = 0; i < 3; ++i) {
    std::string text;
    // Each line is a letter, eight digits and LF: 10 bytes, or 11 after CRLF. The uppercase file
    // prefix is still picked up, since the newest line checked below comes from "HISTAPP_2".
    for (int line = 0; line < 40; ++line) text += char('a' + i) + std::string(8, '0' + line % 10) + "\n";
    writeLog("HISTAPP_" + std::to_string(i) + ".log", text, 1000000 + i);
  }
  // 3 × 40 × 11 = 1320 bytes of lines plus the header exceed 1000, so the oldest text has to be
  // cut.
  const std::string history = getLogHistory(1000);
  EXPECT_LE(history.size(), 1000u);
  ASSERT_EQ(history.compare(0, header().size(), header()), 0);
  const std::string body = history.substr(header().size());
  // Whole lines only, ending with the newest file's last line.
  ASSERT_FALSE(body.empty());
  // A length that is a multiple of 11 means only whole converted lines remain.
  EXPECT_EQ(body.size() % 11, 0u);
  EXPECT_EQ(body.substr(body.size() - 11), "c99999999\r\n");
  EXPECT_TRUE(body[0] == 'a' || body[0] == 'b') << body.substr(0, 11);
  EXPECT_EQ(body.find("\r\n"), 9u);  // the body starts with a whole line
}

}  // namespace
}  // namespace vexil::logging
