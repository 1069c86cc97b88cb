#pragma once
// How a host starts and stops logging: a console sink, an optional rotating
// file sink in a per-application log folder, and a sink that counts records by
// severity. Nothing in the compiler starts logging; a host process does.

#include <string>

namespace vexil::logging {

// Starts the counting and console sinks and, with `fileLogging`, the file sink.
// False only when the console could not be started.
bool initLogs(const std::string& appName, const std::string& logPath, bool fileLogging,
              bool colouredConsole);
// File logging in the current log folder, uncoloured console.
bool initLogs(const std::string& appName);
bool initLogs();
// Flushes the core, removes every sink and switches the core off.
void closeLogs();

std::string getLogPathApplication();
// Stores the folder; while logging is on, restarts it there.
void setLogPathApplication(const std::string& path);
// Names the calling thread in its log lines (first 15 bytes; the first name stays).
void setThreadName(const std::string& name);

namespace detail {

// The time stamp of a log line and of the statistics report: minutes and
// seconds are separated by a point; "%f" is six digits.
inline constexpr const char* kLogTimeFormat = "%Y-%m-%d %H:%M.%S.%f";

void addLoggerAttributes();
void addThreadLoggerAttributes(const std::string& name);

// The log folder of an application, created if missing; empty when no folder can
// be used (a warning has then been printed to standard error). A folder that is
// a symbolic link or belongs to another user is refused.
std::string identifyLogDirectory(const std::string& appName, const std::string& logPath);

// Application name and folder argument of the last file-logging start that
// succeeded; empty before one.
std::string lastAppName();
std::string lastLogPath();

}  // namespace detail
}  // namespace vexil::logging
