/*
 * Builds the reports a host asks of its logging from state the sinks keep. The statistics report
 * reads the counting sink's back end under its lock and stamps it with the log time format. The
 * history report finds the log folder again from the last file-logging start, flushes the core,
 * picks the newest files, reads only their tails and joins them oldest first under a header,
 * trimmed to a line start when anything was left out. The JSON and text writers turn outside input
 * into log records; the text writer also copies it to standard error.
 */
#include "foundation/LogReports.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <deque>
#include <exception>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/json.hpp>
#include <boost/log/core/core.hpp>

#include "foundation/LogSinks.hpp"
#include "foundation/LogStatisticsBackend.hpp"
#include "foundation/Logging.hpp"
#include "foundation/TimeFormat.hpp"

namespace vexil::logging {
namespace {

namespace fs = boost::filesystem;

// Caps how many files selectFiles takes, however small they are.
constexpr std::size_t kMaxHistoryFiles = 5;

// One candidate file; size stays zero until selectFiles measures it, so only files that are taken
// get opened.
struct LogFile {
  std::time_t lastWrite;
  fs::path path;
  std::uintmax_t size;
};

// Measures by opening at the end and reading the position; a file that cannot be opened, or gives
// no positive position, counts as empty and is then skipped by bodyTail.
std::uintmax_t sizeByOpening(const fs::path& path) {
  std::ifstream in(path.string(), std::ios::binary | std::ios::ate);
  if (!in.is_open()) return 0;
  const auto end = static_cast<std::streamoff>(in.tellg());
  return end > 0 ? static_cast<std::uintmax_t>(end) : 0;
}

// The application's files in the folder, newest first.
std::vector<LogFile> newestLogFiles(const fs::path& folder, const std::string& appName) {
  std::vector<LogFile> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!fs::is_regular_file(entry.status())) continue;
    // The match is on the start of the name, ignoring case, so every regular file whose name
    // begins with the application name counts, whatever follows.
    if (!boost::algorithm::istarts_with(entry.path().filename().string(), appName)) continue;
    files.push_back({fs::last_write_time(entry.path()), entry.path(), 0});
  }
  // Only the last write time orders the files; files with equal times keep no fixed order among
  // themselves.
  std::sort(files.begin(), files.end(),
            [](const LogFile& a, const LogFile& b) { return a.lastWrite > b.lastWrite; });
  return files;
}

// Newest files until five are taken or their sizes pass `maxBytes`; the file that
// passes the limit is taken too.
std::vector<LogFile> selectFiles(std::vector<LogFile> files, std::size_t maxBytes) {
  std::vector<LogFile> selected;
  std::uintmax_t total = 0;
  // Example: maxBytes 1000 and sizes 400, 700, 300 take the first two (the total 1100 passes 1000)
  // and stop; the third is never measured.
  for (auto& file : files) {
    file.size = sizeByOpening(file.path);
    total += file.size;
    selected.push_back(std::move(file));
    if (selected.size() == kMaxHistoryFiles || total > maxBytes) break;
  }
  return selected;
}

// Seeks to `size - count`, so `count` must not exceed `size`, which bodyTail ensures; if the file
// shrank since it was measured, the read yields fewer bytes and the string is cut to what gcount
// reports.
std::string readTail(const fs::path& path, std::uintmax_t size, std::uintmax_t count) {
  std::ifstream in(path.string(), std::ios::binary);
  if (!in.is_open()) return {};
  in.seekg(static_cast<std::streamoff>(size - count));
  std::string bytes(static_cast<std::size_t>(count), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// Puts a CR before every LF, even an LF that already follows a CR; the reserve allows for one line
// end per 16 characters.
std::string withCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// The last `room` characters of the joined, CR-LF-converted files (oldest first),
// reading from each file only the bytes that can appear; `cut` tells whether
// anything before them was left out.
std::string bodyTail(const std::vector<LogFile>& newestFirst, std::size_t room, bool& cut) {
  // Files are visited newest first but pushed to the front, so the joined body runs oldest first.
  std::deque<std::string> parts;
  std::size_t remaining = room;
  cut = false;
  for (const auto& file : newestFirst) {
    if (file.size == 0) continue;
    if (remaining == 0) {
      cut = true;
      break;
    }
    // Conversion only grows a text, so its last `remaining` characters come
    // from at most the last `remaining` bytes.
    const std::uintmax_t count = std::min<std::uintmax_t>(file.size, remaining);
    std::string chunk = withCrLf(readTail(file.path, file.size, count));
    if (count < file.size) cut = true;
    // Example: room 100 and a newest file of 60 bytes that grows to 64 leave 36; the next file of
    // 200 bytes gives its last 36 bytes, which may grow to 38 and lose two characters at the
    // front; remaining is then 0, and any further non-empty file only sets cut.
    if (chunk.size() > remaining) {
      chunk.erase(0, chunk.size() - remaining);
      cut = true;
    }
    remaining -= chunk.size();
    parts.push_front(std::move(chunk));
  }
  std::string body;
  for (const auto& part : parts) body += part;
  return body;
}

}  // namespace

// Empty once the weak reference held by the sinks no longer locks, as before any initLogs or after
// closeLogs.
std::string getLogStatisticsJson() {
  const auto sink = detail::statisticsSink();
  if (!sink) return {};
  boost::json::object counters;
  {
    const auto backend = sink->locked_backend();  // one snapshot of all seven
    forEachSeverity([&](Severity severity, std::string_view name) {
      // Keys are the severity names as forEachSeverity gives them; values are the back end's
      // counts.
      counters[name] = backend->counter(severity);
    });
  }
  boost::json::object report;
  report["timestamp"] =
      formatTime(boost::posix_time::microsec_clock::local_time(), detail::kLogTimeFormat);
  report["counters"] = std::move(counters);
  return boost::json::serialize(report);
}

// The folder is resolved again through identifyLogDirectory with the arguments of the last
// successful file start, so a folder that has become unusable yields an empty result, and the
// stored log path is set again as a side effect.
std::string getLogHistory(std::size_t maxBytes) {
  const std::string appName = detail::lastAppName();
  const std::string folder = detail::identifyLogDirectory(appName, detail::lastLogPath());
  if (folder.empty()) return {};
  // Flushing first puts records still buffered in sinks on disk before the sizes are measured.
  boost::log::core::get()->flush();

  const auto selected = selectFiles(newestLogFiles(folder, appName), maxBytes);
  const std::string header =
      "(All log files for " + appName + " can be found here: " + folder + ")\r\n\r\n";
  // With maxBytes below the header's length the body gets no room and the result is the header
  // alone; otherwise the body gets maxBytes minus that length.
  const std::size_t limit = std::max(maxBytes, header.size());
  bool cut = false;
  std::string body = bodyTail(selected, limit - header.size(), cut);
  // Drops the partial first line up to and including its CR LF; a body with no CR LF is dropped
  // whole.
  if (cut) {
    // Start at the beginning of a line.
    const std::size_t lineEnd = body.find("\r\n");
    body.erase(0, lineEnd == std::string::npos ? body.size() : lineEnd + 2);
  }
  return header + body;
}

void writeDebugLogJson(const std::string& json) {
  // Each step throws on a mismatch: parse on invalid JSON, as_object on a non-object, at on a
  // missing key, to_number on a value that is no number or does not fit an int32, and as_string on
  // a message that is not a string.
  const boost::json::value parsed = boost::json::parse(json);
  const boost::json::object& record = parsed.as_object();
  const auto severity = record.at("severity").to_number<std::int32_t>();
  const boost::json::string& message = record.at("message").as_string();
  detail::LogRecord(static_cast<Severity>(severity)) << std::string_view(message);
}

// Only std::exception is caught; the warning carries its what() text.
void tryWriteDebugLogJson(const std::string& json) {
  try {
    writeDebugLogJson(json);
  } catch (const std::exception& error) {
    detail::LogRecord(Severity::warning)
        << "Failed to write debug log from JSON (" << error.what() << ").";
  }
}

void tryToLogErrorMessage(const std::string& text) {
  try {
    detail::LogRecord(Severity::error) << text;
  } catch (...) {
    // The copy on standard error below is the one that must not fail to appear.
  }
  // Standard error gets the text whether logging is started, off, or threw.
  std::cerr << text << '\n';
}

}  // namespace vexil::logging
