/*
 * Starts, stops and restarts the Boost.Log sinks, keeping under one mutex what later calls need:
 * the stored log path, the application name and path of the last successful file start, and a weak
 * reference to the counting sink. initLogs adds the global attributes once, then a counting sink
 * and a console sink on std::clog, enables the core and, with file logging, resolves the folder
 * through identifyLogDirectory before adding a rotating file sink. Every sink formats lines
 * through writeLine and filters by asking a level getter on each record. closeLogs removes all
 * sinks; setLogPathApplication stores a path and, while the core is enabled, closes and starts
 * again with the last application name.
 */
#include "foundation/LogSinks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include <boost/core/null_deleter.hpp>
#include <boost/smart_ptr/make_shared_object.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/log/attributes/clock.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/attributes/counter.hpp>
#include <boost/log/attributes/current_thread_id.hpp>
#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core/core.hpp>
#include <boost/log/keywords/auto_flush.hpp>
#include <boost/log/keywords/file_name.hpp>
#include <boost/log/keywords/max_files.hpp>
#include <boost/log/keywords/max_size.hpp>
#include <boost/log/keywords/min_free_space.hpp>
#include <boost/log/keywords/open_mode.hpp>
#include <boost/log/keywords/rotation_size.hpp>
#include <boost/log/keywords/target.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sinks/text_ostream_backend.hpp>
#include <boost/log/utility/formatting_ostream.hpp>

#include "foundation/FileSystemUtils.hpp"
#include "foundation/LogStatisticsBackend.hpp"
#include "foundation/Logging.hpp"
#include "foundation/TimeFormat.hpp"

namespace vexil::logging {
namespace {

namespace fs = boost::filesystem;
namespace blog = boost::log;
namespace sinks = boost::log::sinks;
namespace keywords = boost::log::keywords;

// Thread names are cut to this many bytes when stored and padded to it in each line, so the
// columns after the name line up.
constexpr std::size_t kThreadNameWidth = 15;
constexpr const char* kUnnamedThread = "unnamed_thread";

// Files rotate at 1 MiB; the collector keeps at most 16 MiB and at most 512 files, and removes old
// files to leave 100 MiB free on the disk.
constexpr std::int32_t kRotationSizeBytes = 1048576;
constexpr std::int32_t kMaxTotalStoredFileSizeBytes = 16777216;
constexpr std::int32_t kMinFreeSpaceBytes = 104857600;
constexpr std::uint64_t kMaxNumLogFiles = 512;

using ThreadId = blog::attributes::current_thread_id::value_type;
using LevelGetter = std::function<Severity()>;

// What the sinks remember between starts.
struct SinkState {
  // Guards every field; each accessor copies its field out while holding it.
  std::mutex mutex;
  std::string logPathApplication;
  std::string lastAppName;
  std::string lastLogPath;
  // Weak, so the core alone decides how long the counting sink lives.
  boost::weak_ptr<detail::StatisticsSink> statistics;
};

// A function-local static, built on first use, so no start-up order of statics across files
// matters.
SinkState& state() {
  static SinkState instance;
  return instance;
}

void setLogPathState(const std::string& path) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().logPathApplication = path;
}

// Uses the path's own stream inserter rather than its plain string, so warnings show the path in
// that inserter's form.
std::string pathNotation(const fs::path& path) {
  std::ostringstream out;
  out << path;
  return out.str();
}

// A user name becomes part of a folder name: keep only characters that cannot
// lead out of that folder or confuse a shell.
std::string sanitizedUserName(const char* user) {
  // Every character that isalnum rejects, other than a point, an underscore or a dash, becomes an
  // underscore: "a/b c" gives "a_b_c".
  std::string name(user);
  for (char& c : name) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ||
                       c == '-';
    if (!plain) c = '_';
  }
  return name;
}

// With USER unset the folder is /tmp/<app>Log, otherwise /tmp/<app>Log_<user>, so each user gets a
// folder of their own.
fs::path defaultLogFolder(const std::string& appName) {
  const char* user = std::getenv("USER");
  if (user == nullptr) return fs::path("/tmp") / (appName + "Log");
  return fs::path("/tmp") / (appName + "Log_" + sanitizedUserName(user));
}

// Creates the folder's parents as needed and the folder itself readable by its
// owner only. Whatever already stands at the path is left for the ownership
// check to judge.
bool createPrivateFolder(const fs::path& folder, bool withParents) {
  boost::system::error_code error;
  // symlink_status does not follow a link, so a link, even a dangling one, counts as existing and
  // is handed on to isOwnRealFolder.
  if (fs::exists(fs::symlink_status(folder, error))) return true;
  // An error while creating the parents is ignored; mkdir below then fails if they are still
  // missing.
  if (withParents && folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  // The umask can narrow mode 0700 but not widen it; EEXIST covers a folder made between the check
  // above and this call.
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// A shared folder such as /tmp lets others plant a link or a folder of their
// own under the expected name: only a real folder of this user is used.
bool isOwnRealFolder(const fs::path& folder) {
  struct stat info {};
  // lstat describes a link itself, so a link to a folder fails S_ISDIR; the folder must also
  // belong to the effective user id.
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

void warnFolder(const char* lead, const fs::path& folder, const char* tail) {
  std::cerr << lead << pathNotation(folder) << tail << std::endl;
}

void writeLine(const blog::record_view& record, blog::formatting_ostream& out,
               const std::string& timeFormat, bool coloured) {
  // Line form: time, then [thread id/name padded to 15] [line number] [severity] message; a
  // missing attribute leaves its place empty, and a thread without a name shows the fixed
  // placeholder.
  const auto severity = blog::extract<Severity>("Severity", record);
  // Yellow for warning, red for error and fatal; the reset code ends every coloured line, with or
  // without a severity.
  if (coloured && severity) {
    if (*severity == Severity::warning) out << "\033[33m";
    if (*severity == Severity::error || *severity == Severity::fatal) out << "\033[31m";
  }
  if (const auto time = blog::extract<boost::posix_time::ptime>("TimeStamp", record)) {
    out << formatTime(*time, timeFormat);
  }
  out << " [";
  if (const auto thread = blog::extract<ThreadId>("ThreadID", record)) out << *thread;
  const auto name = blog::extract<std::string>("ThreadName", record);
  // std::left with setw pads the name on the right; setw(0) keeps the width from applying to what
  // follows.
  out << '/' << std::left << std::setw(kThreadNameWidth) << (name ? *name : kUnnamedThread)
      << std::setw(0) << "] [";
  if (const auto line = blog::extract<std::uint32_t>("LineID", record)) out << *line;
  out << "] [";
  if (severity) out << toString(*severity);
  out << "] ";
  if (const auto text = blog::extract<std::string>("Message", record)) {
    out << *text;
  } else if (const auto wide = blog::extract<std::wstring>("Message", record)) {
    out << *wide;
  }
  if (coloured) out << "\033[0m";
}

template <typename Sink>
void configureSink(Sink& sink, LevelGetter levelGetter, const std::string& timeFormat,
                   bool coloured) {
  // Both lambdas copy what they use, so the sink holds no reference to the caller's arguments.
  sink.set_formatter(
      [timeFormat, coloured](const blog::record_view& record, blog::formatting_ostream& out) {
        writeLine(record, out, timeFormat, coloured);
      });
  sink.set_filter([levelGetter = std::move(levelGetter)](const blog::attribute_value_set& values) {
    // The getter is called for each record, so a level changed later takes effect without a
    // restart; a record without Severity is always dropped, and one passes when its integer value
    // is at least the level's.
    const auto severity = blog::extract<Severity>("Severity", values);
    return severity && static_cast<std::int32_t>(*severity) >=
                           static_cast<std::int32_t>(levelGetter());
  });
}

using OstreamSink = sinks::synchronous_sink<sinks::text_ostream_backend>;
using FileSink = sinks::synchronous_sink<sinks::text_file_backend>;

boost::shared_ptr<OstreamSink> makeOstreamSink(std::ostream& stream) {
  auto sink = boost::make_shared<OstreamSink>();
  // null_deleter keeps the sink from deleting a stream it does not own, such as std::clog.
  sink->locked_backend()->add_stream(boost::shared_ptr<std::ostream>(&stream, boost::null_deleter()));
  // No flush after each record; insert_if_missing ends each record with a newline unless its text
  // already ends with one.
  sink->locked_backend()->auto_flush(false);
  sink->locked_backend()->set_auto_newline_mode(sinks::insert_if_missing);
  return sink;
}

// Keeps the newest files of the application when a start finds more than the
// collector would keep.
void enforceMaxLogFilesLimit(const std::string& appName, const fs::path& folder) {
  // The prefix matches the names that initFileLogging's file name pattern produces.
  const std::string prefix = appName + "_";
  std::vector<std::pair<std::time_t, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!fs::is_regular_file(entry.status())) continue;
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    files.emplace_back(fs::last_write_time(entry.path()), entry.path());
  }
  // Nothing is removed at 512 files or fewer; past that, every file after the 512 newest by last
  // write time is removed.
  if (files.size() <= kMaxNumLogFiles) return;
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = kMaxNumLogFiles; i < files.size(); ++i) fs::remove(files[i].second);
}

void initFileLogging(const std::string& appName, const std::string& logPath) {
  // An empty folder means a warning was printed, and the program runs without a file sink.
  const std::string folder = detail::identifyLogDirectory(appName, logPath);
  if (folder.empty()) return;
  try {
    // In the pattern, %Y%m%d is the date the file is opened and %5N a five-digit file counter;
    // auto_flush writes each record out at once, which lets getLogHistory read current files.
    auto backend = boost::make_shared<sinks::text_file_backend>(
        keywords::file_name = (fs::path(folder) / (appName + "_%Y%m%d_%5N.log")).string(),
        keywords::rotation_size = kRotationSizeBytes, keywords::open_mode = std::ios_base::out,
        keywords::auto_flush = true);
    backend->set_auto_newline_mode(sinks::insert_if_missing);
    // The collector takes rotated files into the same folder and removes the oldest when the total
    // size, the free space or the file count passes its limit.
    backend->set_file_collector(sinks::file::make_collector(
        keywords::target = folder, keywords::max_size = kMaxTotalStoredFileSizeBytes,
        keywords::min_free_space = kMinFreeSpaceBytes, keywords::max_files = kMaxNumLogFiles));
    // Runs before scan_for_files so the collector finds the trimmed set; an exception here or from
    // the Boost calls ends the start in the catch, without a file sink.
    enforceMaxLogFilesLimit(appName, folder);
    // Makes the collector account for files of earlier runs, so its limits count them too.
    backend->scan_for_files();
    auto sink = boost::make_shared<FileSink>(backend);
    configureSink(*sink, getLogLevelFile, detail::kLogTimeFormat, false);
    sink->locked_backend()->flush();
    blog::core::get()->add_sink(sink);
    std::cout << "Will log to directory '" << folder << "'" << std::endl;
    // The name and path are stored only after the sink was added, so a failed start leaves the
    // previous values for getLogHistory and restarts.
    std::lock_guard<std::mutex> lock(state().mutex);
    state().lastAppName = appName;
    state().lastLogPath = logPath;
  } catch (const std::exception& error) {
    std::cerr << "Warning: Caught exception '" << error.what()
              << "' during file logging start. Will not log to file." << std::endl;
  }
}

// Adapter with the signature std::atexit takes.
void closeLogsAtExit() { closeLogs(); }

}  // namespace

namespace detail {

void addLoggerAttributes() {
  auto core = blog::core::get();
  core->add_global_attribute("TimeStamp", blog::attributes::local_clock());
  // LineID counts records from 0 up by 1 across all threads.
  core->add_global_attribute("LineID", blog::attributes::counter<std::uint32_t>(0, 1));
  core->add_global_attribute("ThreadID", blog::attributes::current_thread_id());
}

void addThreadLoggerAttributes(const std::string& name) {
  // The name is cut to kThreadNameWidth bytes, which can split a multi-byte character.
  blog::core::get()->add_thread_attribute(
      "ThreadName", blog::attributes::constant<std::string>(name.substr(0, kThreadNameWidth)));
}

std::string identifyLogDirectory(const std::string& appName, const std::string& logPath) {
  fs::path folder = logPath.empty() ? defaultLogFolder(appName) : fs::path(logPath);
  // The chosen folder is stored before any check, so getLogPathApplication reports it even when it
  // proves unusable or the fallback is taken.
  setLogPathState(folder.string());
  if (!createPrivateFolder(folder, true)) {
    warnFolder("Warning: Could not create directory '", folder,
               "'. Will try to log into the local directory.");
    // The fallback lies in the initial working directory and is made without parents, since that
    // directory already exists.
    folder = fs::initial_path() / (appName + "Log");
    if (!createPrivateFolder(folder, false)) {
      warnFolder("Warning: Could not get create directory '", folder,
                 "'. Will not be able to create the log file.");
      return {};
    }
  }
  // The ownership check applies to whichever folder was chosen; the probe file is <app>Log.log
  // inside it.
  const bool usable = isOwnRealFolder(folder) &&
                      utils::filesystem::canCreateFileForWriting(folder / (appName + "Log.log"));
  if (!usable) {
    warnFolder("Warning: Could not access directory '", folder,
               "'. Will not be able to create the log file.");
    return {};
  }
  return folder.string();
}

std::string lastAppName() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().lastAppName;
}

std::string lastLogPath() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().lastLogPath;
}

void StatisticsLoggerBackend::consume(const boost::log::record_view& record) {
  const auto severity = blog::extract<Severity>("Severity", record);
  if (!severity) return;
  // The severity's integer is its index; a value at or past the array's size is not counted, and
  // counter reports 0 for it.
  const auto index = static_cast<std::uint32_t>(*severity);
  if (index < counters_.size()) ++counters_[index];
}

std::uint64_t StatisticsLoggerBackend::counter(Severity severity) const {
  const auto index = static_cast<std::uint32_t>(severity);
  return index < counters_.size() ? counters_[index] : 0;
}

boost::shared_ptr<StatisticsSink> statisticsSink() {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Null once the core has let go of the counting sink, as after closeLogs.
  return state().statistics.lock();
}

}  // namespace detail

bool initLogs(const std::string& appName, const std::string& logPath, bool fileLogging,
              bool colouredConsole) {
  auto core = blog::core::get();
  try {
    // Global attributes are added only on the first start, since the core keeps them across
    // closeLogs; the calling thread is then named main.
    if (core->get_global_attributes().empty()) {
      detail::addLoggerAttributes();
      detail::addThreadLoggerAttributes("main");
    }
    // The core owns the counting sink; only a weak reference is kept here, so
    // the counts are gone with the sink after closeLogs.
    auto counting = boost::make_shared<detail::StatisticsSink>();
    // Each start adds a new counting sink and points the weak reference at it, so the counts begin
    // at zero after a restart.
    core->add_sink(counting);
    {
      std::lock_guard<std::mutex> lock(state().mutex);
      state().statistics = counting;
    }
    auto console = makeOstreamSink(std::clog);
    configureSink(*console, getLogLevelConsole, detail::kLogTimeFormat, colouredConsole);
    core->add_sink(console);
  } catch (const std::exception& error) {
    std::cerr << "Error: Caught exception '" << error.what() << "' during console logging start."
              << std::endl;
    return false;
  }
  // The core is switched on only after the sinks are in place.
  core->set_logging_enabled(true);
  // A file start that fails still returns true.
  if (!fileLogging) return true;
  initFileLogging(appName, logPath);
  // Makes the logs flush and close when the program exits normally.
  std::atexit(closeLogsAtExit);
  return true;
}

bool initLogs(const std::string& appName) {
  // Uses the stored path, which identifyLogDirectory has replaced with the folder it chose.
  return initLogs(appName, getLogPathApplication(), true, false);
}

// Starts with a fixed default application name.
bool initLogs() { return initLogs("qxServer"); }

void closeLogs() {
  auto core = blog::core::get();
  // Flushing first writes buffered records out before their sinks go.
  core->flush();
  core->remove_all_sinks();
  core->set_logging_enabled(false);
}

std::string getLogPathApplication() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().logPathApplication;
}

void setLogPathApplication(const std::string& path) {
  setLogPathState(path);
  // While the core is off only the path is stored; a later initLogs(appName) picks it up.
  if (!blog::core::get()->get_logging_enabled()) return;
  closeLogs();
  // The restart uses the application name of the last successful file start and, through
  // getLogPathApplication, the path just stored.
  initLogs(detail::lastAppName());
}

void setThreadName(const std::string& name) { detail::addThreadLoggerAttributes(name); }

}  // namespace vexil::logging
