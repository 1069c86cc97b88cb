/*
 * Tests Severity: its names in scale order, reading and writing it on streams, and values off the
 * scale. Also covers the global log level, its separate console and file thresholds and
 * `ScopedLogLevelChange`. LogRecord formats nothing while the Boost.Log core is switched off. With
 * a sink attached and the switch on, it emits one line at the end of the full expression.
 * `getLogger` hands out Boost's global core, whose switch `isEnabled` reports.
 */
#include "foundation/Logging.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/core/null_deleter.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/expressions.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>

namespace vexil::logging {
namespace {

TEST(SeverityTest, NamesFollowTheScale) {
  std::vector<std::string> visited;
  // Severities are visited in order, and each value equals its position, from trace = 0 to fatal =
  // 6.
  forEachSeverity([&](Severity severity, std::string_view name) {
    EXPECT_EQ(static_cast<int>(severity), static_cast<int>(visited.size()));
    EXPECT_EQ(toString(severity), name);
    visited.emplace_back(name);
  });
  EXPECT_EQ(visited, (std::vector<std::string>{"trace", "debug", "info", "status", "warning",
                                               "error", "fatal"}));
  // An empty callback throws `bad_function_call`, which shows it is called without a check.
  EXPECT_THROW(forEachSeverity({}), std::bad_function_call);
}

TEST(SeverityTest, ValuesOffTheScaleHaveNoName) {
  // 7 lies just past fatal; a negative and a large value are off the scale too.
  for (int raw : {7, -1, 1000}) {
    const auto severity = static_cast<Severity>(raw);
    EXPECT_EQ(toString(severity), "") << raw;
    std::ostringstream out;
    out << severity;
    EXPECT_EQ(out.str(), "") << raw;
  }
  std::ostringstream out;
  out << Severity::warning;
  EXPECT_EQ(out.str(), "warning");
}

struct ReadCase {
  std::string text;
  bool accepted;
  Severity expected;
};

class SeverityReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(SeverityReadTest, ReadsOneWord) {
  const auto& c = GetParam();
  std::istringstream in(c.text);
  // Starting at debug shows that a failed read leaves the value untouched.
  Severity read = Severity::debug;
  in >> read;
  EXPECT_EQ(!in.fail(), c.accepted) << '"' << c.text << '"';
  EXPECT_EQ(read, c.accepted ? c.expected : Severity::debug) << '"' << c.text << '"';
}

// Lower-case names and the single digits 0 to 6 are accepted, and leading blanks are skipped with
// the rest left unread. "03", "10", "7", capitalised names and empty input fail.
INSTANTIATE_TEST_SUITE_P(
    Words, SeverityReadTest,
    testing::Values(
        ReadCase{"fatal", true, Severity::fatal}, ReadCase{"6", true, Severity::fatal},
        ReadCase{"3", true, Severity::status}, ReadCase{"status", true, Severity::status},
        ReadCase{"  0 rest", true, Severity::trace}, ReadCase{"7", false, Severity::debug},
        ReadCase{"x", false, Severity::debug}, ReadCase{"10", false, Severity::debug},
        ReadCase{"03", false, Severity::debug}, ReadCase{"Fatal", false, Severity::debug},
        ReadCase{"Status", false, Severity::debug}, ReadCase{"", false, Severity::debug}));

TEST(LogLevelTest, DefaultsAndScopedChange) {
  // All three levels start at status.
  EXPECT_EQ(getLogLevel(), Severity::status);
  EXPECT_EQ(getLogLevelConsole(), Severity::status);
  EXPECT_EQ(getLogLevelFile(), Severity::status);
  {
    // The scoped change moves only `getLogLevel`, not the console threshold, and it is undone at
    // the end of the block.
    ScopedLogLevelChange change(Severity::error);
    EXPECT_EQ(getLogLevel(), Severity::error);
    EXPECT_EQ(getLogLevelConsole(), Severity::status);
  }
  EXPECT_EQ(getLogLevel(), Severity::status);
}

TEST(LogLevelTest, SettersChangeTheirThresholds) {
  // Console and file thresholds move independently and leave `getLogLevel` alone.
  setLogLevelConsole(Severity::debug);
  setLogLevelFile(Severity::fatal);
  EXPECT_EQ(getLogLevel(), Severity::status);
  EXPECT_EQ(getLogLevelConsole(), Severity::debug);
  EXPECT_EQ(getLogLevelFile(), Severity::fatal);
  // `setLogLevel` also resets both thresholds, which brings the process-wide levels back to their
  // defaults for later tests.
  setLogLevel(Severity::status);
  EXPECT_EQ(getLogLevelConsole(), Severity::status);
  EXPECT_EQ(getLogLevelFile(), Severity::status);
}

// Counts how often it is printed, to see whether a record formats its arguments.
struct CountingArgument {
  mutable int* printed;
};
std::ostream& operator<<(std::ostream& out, const CountingArgument& argument) {
  ++*argument.printed;
  return out << "counted";
}

TEST(LogRecordTest, NothingIsFormattedWhileLoggingIsOff) {
  ASSERT_FALSE(isEnabled());
  int printed = 0;
  // Even fatal formats nothing: what decides is the core's switch, not the severity.
  detail::LogRecord(Severity::fatal) << "text " << CountingArgument{&printed} << 42;
  EXPECT_EQ(printed, 0);
}

TEST(GetLoggerTest, HandsOutTheOneCoreWhoseSwitchRecordsObey) {
  // The core is the process-wide Boost.Log core, and every call returns the same one.
  const boost::shared_ptr<boost::log::core> core = getLogger();
  ASSERT_TRUE(core);
  EXPECT_EQ(core, boost::log::core::get());
  EXPECT_EQ(core, getLogger());
  // Off unless a host switches it on; then the records see it.
  ASSERT_FALSE(isEnabled());
  core->set_logging_enabled(true);
  EXPECT_TRUE(isEnabled());
  core->set_logging_enabled(false);
  EXPECT_FALSE(isEnabled());
}

// A host that switched logging on and attached a sink.
class EnabledLogging : public testing::Test {
 protected:
  void SetUp() override {
    auto backend = boost::make_shared<boost::log::sinks::text_ostream_backend>();
    // `null_deleter` keeps the sink from deleting `lines_`. TearDown removes the sink before the
    // fixture and its stream are destroyed.
    backend->add_stream(boost::shared_ptr<std::ostream>(&lines_, boost::null_deleter()));
    sink_ = boost::make_shared<Sink>(backend);
    // The formatter writes lines as "<severity>: <message>".
    sink_->set_formatter(boost::log::expressions::stream
                         << boost::log::expressions::attr<Severity>("Severity") << ": "
                         << boost::log::expressions::smessage);
    boost::log::core::get()->add_sink(sink_);
    boost::log::core::get()->set_logging_enabled(true);
  }
  void TearDown() override {
    // The switch goes off again, because other tests assert that logging is off.
    boost::log::core::get()->set_logging_enabled(false);
    boost::log::core::get()->remove_sink(sink_);
  }

  using Sink = boost::log::sinks::synchronous_sink<boost::log::sinks::text_ostream_backend>;
  std::ostringstream lines_;
  boost::shared_ptr<Sink> sink_;
};

TEST_F(EnabledLogging, RecordIsEmittedAtTheEndOfTheStatement) {
  int printed = 0;
  detail::LogRecord(Severity::warning) << "value " << 42 << ' ' << CountingArgument{&printed};
  // The argument is formatted exactly once, and the line appears by the time the statement ends.
  EXPECT_EQ(printed, 1);
  EXPECT_EQ(lines_.str(), "warning: value 42 counted\n");
}

}  // namespace
}  // namespace vexil::logging
