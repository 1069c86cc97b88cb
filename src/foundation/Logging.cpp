/*
 * Maps severities to their names and back, keeps the overall, console and file thresholds behind
 * one shared mutex, and turns a LogRecord statement into a Boost.Log record. The name table is the
 * one scale: its index is the enum value, so the name functions, the stream operators and the
 * reverse map agree. At static initialisation the core is switched off unless a host gave it
 * global attributes. LogRecord tests that flag before opening anything.
 */
#include "foundation/Logging.hpp"

#include <array>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include <boost/log/core/core.hpp>
#include <boost/log/core/record.hpp>
#include <boost/log/keywords/severity.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <boost/log/sources/severity_logger.hpp>
#include <boost/thread/shared_mutex.hpp>

namespace vexil::logging {
namespace {

// Index i names Severity(i). The size bounds every range check below, so a new severity needs its
// name inserted here in enum order.
constexpr std::array<std::string_view, 7> kSeverityNames = {"trace",   "debug", "info", "status",
                                                            "warning", "error", "fatal"};

const std::unordered_map<std::string_view, Severity>& severityByName() {
  // Built once, on the first call. The keys view the constexpr names, which outlive the map.
  static const auto byName = [] {
    std::unordered_map<std::string_view, Severity> map;
    for (std::size_t i = 0; i < kSeverityNames.size(); ++i)
      map.emplace(kSeverityNames[i], static_cast<Severity>(i));
    return map;
  }();
  return byName;
}

bool isOnScale(Severity severity) {
  // The unsigned cast puts negative values far above the scale: Severity(-1) becomes 4294967295,
  // which is not below 7.
  return static_cast<std::uint32_t>(severity) < kSeverityNames.size();
}

// The three thresholds and their lock.
struct LogLevels {
  Severity overall = Severity::status;
  Severity console = Severity::status;
  Severity file = Severity::status;
  boost::shared_mutex mutex;
};

LogLevels& levels() {
  static LogLevels state;
  return state;
}

// The core is one object for the life of the process; holding it spares every
// record the reference counting of boost::log::core::get().
boost::log::core& logCore() {
  static const boost::log::core_ptr core = boost::log::core::get();
  return *core;
}

using SeverityLogger = boost::log::sources::severity_logger_mt<Severity>;

SeverityLogger& qxLogger() {
  static SeverityLogger logger;
  return logger;
}

// A host that set the log core up has given it global attributes; without a
// host the core is switched off so that records cost nothing.
const bool kLoggingInitialised = [] {
  // Touching the map and the levels here constructs them during static initialisation rather than
  // inside a first record.
  try {
    (void)severityByName();
    (void)levels();
    auto& core = logCore();
    // No global attributes means no host configured the core, so it is disabled; it stays off
    // until something enables it again.
    if (core.get_global_attributes().empty()) core.set_logging_enabled(false);
  } catch (...) {
    std::cerr << "Error: Caught exception during logging initialization." << std::endl;
  }
  // The value only forces this initialiser to run; an exception is reported and swallowed so that
  // static initialisation does not throw.
  return true;
}();

}  // namespace

std::string toString(Severity severity) {
  if (!isOnScale(severity)) return {};
  return std::string(kSeverityNames[static_cast<std::size_t>(severity)]);
}

std::ostream& operator<<(std::ostream& out, Severity severity) {
  if (isOnScale(severity)) out << kSeverityNames[static_cast<std::size_t>(severity)];
  return out;
}

std::istream& operator>>(std::istream& in, Severity& severity) {
  std::string word;
  if (!(in >> word)) return in;
  if (word.size() == 1) {
    const char digit = word[0];
    // Accepts '0' through '6', since '0' + 7 is '7', the first one excluded: "4" reads as warning,
    // while "7" or "-" sets failbit.
    if (digit >= '0' && digit < static_cast<char>('0' + kSeverityNames.size())) {
      severity = static_cast<Severity>(digit - '0');
    } else {
      in.setstate(std::ios::failbit);
    }
    return in;
  }
  // Longer words must match a name exactly, case included: "warning" reads, while "Warning" or
  // "07" fails and leaves severity unchanged.
  const auto& byName = severityByName();
  const auto found = byName.find(word);
  if (found == byName.end()) {
    in.setstate(std::ios::failbit);
  } else {
    severity = found->second;
  }
  return in;
}

void forEachSeverity(const std::function<void(Severity, std::string_view)>& visit) {
  // An empty function throws before any severity is visited.
  if (!visit) throw std::bad_function_call();
  for (std::size_t i = 0; i < kSeverityNames.size(); ++i)
    visit(static_cast<Severity>(i), kSeverityNames[i]);
}

boost::log::core_ptr getLogger() { return boost::log::core::get(); }

bool isEnabled() { return logCore().get_logging_enabled(); }

void setLogLevel(Severity severity) {
  auto& state = levels();
  boost::unique_lock<boost::shared_mutex> lock(state.mutex);
  // All three change under one exclusive lock, so a reader never sees them half set.
  state.overall = state.console = state.file = severity;
}

void setLogLevelConsole(Severity severity) {
  auto& state = levels();
  boost::unique_lock<boost::shared_mutex> lock(state.mutex);
  state.console = severity;
}

void setLogLevelFile(Severity severity) {
  auto& state = levels();
  boost::unique_lock<boost::shared_mutex> lock(state.mutex);
  state.file = severity;
}

Severity getLogLevel() {
  auto& state = levels();
  boost::shared_lock<boost::shared_mutex> lock(state.mutex);
  return state.overall;
}

Severity getLogLevelConsole() {
  auto& state = levels();
  boost::shared_lock<boost::shared_mutex> lock(state.mutex);
  return state.console;
}

Severity getLogLevelFile() {
  auto& state = levels();
  boost::shared_lock<boost::shared_mutex> lock(state.mutex);
  return state.file;
}

// Upgradable ownership is held for the whole life of the change: readers go
// on, writers wait. Exclusive ownership is taken only to write the level.
ScopedLogLevelChange::ScopedLogLevelChange(Severity severity) {
  auto& state = levels();
  // Upgradable ownership admits shared readers but no other upgrader or writer, so saved_ cannot
  // go stale before the write.
  state.mutex.lock_upgrade();
  saved_ = state.overall;
  state.mutex.unlock_upgrade_and_lock();
  state.overall = severity;
  // Back to upgradable, which is held until the destructor; a setter on this thread would now wait
  // on itself.
  state.mutex.unlock_and_lock_upgrade();
}

ScopedLogLevelChange::~ScopedLogLevelChange() {
  auto& state = levels();
  // Upgrading waits for current readers to leave; then the saved level is restored and all
  // ownership released.
  state.mutex.unlock_upgrade_and_lock();
  state.overall = saved_;
  state.mutex.unlock();
}

namespace detail {

struct LogRecord::OpenRecord {
  boost::log::record record;
  std::ostringstream text;
};

LogRecord::LogRecord(Severity severity) {
  // With the core off no record is opened and stream_ stays null, so every << is only a pointer
  // test.
  if (!logCore().get_logging_enabled()) return;
  auto record = qxLogger().open_record(boost::log::keywords::severity = severity);
  // An empty record means the core's filters rejected this severity.
  if (!record) return;
  open_ = std::make_unique<OpenRecord>();
  open_->record = std::move(record);
  stream_ = &open_->text;
}

LogRecord::~LogRecord() {
  if (!open_) return;
  try {
    {
      // Scoped so that the stream is flushed and detached from the record before push_record takes
      // it.
      boost::log::record_ostream message(open_->record);
      message << open_->text.str();
      message.flush();
    }
    qxLogger().push_record(std::move(open_->record));
  } catch (...) {
    // A failing sink must not end the program from a destructor.
  }
}

}  // namespace detail
}  // namespace vexil::logging
