#pragma once
// The logging core: severities and their names, the three log thresholds, and
// the record that collects text and hands it to the log core when it goes out
// of scope. Nothing in the compiler switches logging on, so inside the module a
// record costs one test of the core's enabled flag and formats nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/log/detail/config.hpp>
#include <boost/smart_ptr/shared_ptr.hpp>

namespace boost {
BOOST_LOG_OPEN_NAMESPACE
class core;
BOOST_LOG_CLOSE_NAMESPACE
}  // namespace boost

namespace vexil::logging {

enum class Severity : std::int32_t {
  trace = 0,
  debug = 1,
  info = 2,
  status = 3,  // the default threshold
  warning = 4,
  error = 5,
  fatal = 6,
};

// The name of a severity; empty for a value outside the scale.
std::string toString(Severity severity);
// Writes the name (nothing for a value outside the scale).
std::ostream& operator<<(std::ostream& out, Severity severity);
// Reads one word: a single digit 0-6 or an exact name. On failure sets failbit
// and leaves `severity` as it was; never throws.
std::istream& operator>>(std::istream& in, Severity& severity);
// Calls `visit` for every severity in ascending order with its name.
void forEachSeverity(const std::function<void(Severity, std::string_view)>& visit);

// The process's one log core, for a host that sets logging up: its sinks,
// attributes and enabled flag are what every record goes through.
boost::shared_ptr<boost::log::core> getLogger();
// Whether the log core accepts records at all.
bool isEnabled();

void setLogLevel(Severity severity);  // sets the overall, console and file levels
void setLogLevelConsole(Severity severity);
void setLogLevelFile(Severity severity);
Severity getLogLevel();
Severity getLogLevelConsole();
Severity getLogLevelFile();

// Changes the overall level for its lifetime. Meanwhile other threads may read
// the levels, but setters and further changes wait; the owning thread must not
// set a level or create a second change while this one lives.
class ScopedLogLevelChange {
 public:
  explicit ScopedLogLevelChange(Severity severity);
  ~ScopedLogLevelChange();
  ScopedLogLevelChange(const ScopedLogLevelChange&) = delete;
  ScopedLogLevelChange& operator=(const ScopedLogLevelChange&) = delete;

 private:
  Severity saved_;
};

namespace detail {

// One log record, written as one statement: `LogRecord(Severity::warning) << "text" << n;`
// The record is opened only while logging is on and is emitted at the end of
// the statement.
class LogRecord {
 public:
  explicit LogRecord(Severity severity);
  ~LogRecord();
  LogRecord(const LogRecord&) = delete;
  LogRecord& operator=(const LogRecord&) = delete;

  template <typename T>
  LogRecord& operator<<(const T& value) {
    if (stream_ != nullptr) *stream_ << value;
    return *this;
  }

 private:
  struct OpenRecord;
  std::unique_ptr<OpenRecord> open_;
  std::ostream* stream_ = nullptr;
};

}  // namespace detail
}  // namespace vexil::logging
