#pragma once
// What a host can ask of its logging: the counts by severity, the newest log
// files as one bounded text, and records given from outside as JSON or text.

#include <cstddef>
#include <string>

namespace vexil::logging {

// {"timestamp":…,"counters":{"trace":n,…,"fatal":n}}, compact; empty while no
// counting sink is installed.
std::string getLogStatisticsJson();

// A header naming the log folder, then the newest log files of the application
// (at most 5, oldest first, line ends as CR LF), never longer than the larger of
// `maxBytes` and the header. Only the tail of each file that can be returned is
// read.
std::string getLogHistory(std::size_t maxBytes);

// Logs {"severity": int32, "message": text}; throws on any other input.
void writeDebugLogJson(const std::string& json);
// As writeDebugLogJson, but a failure becomes a warning record.
void tryWriteDebugLogJson(const std::string& json);
// Logs the text at error and always writes it to standard error.
void tryToLogErrorMessage(const std::string& text);

}  // namespace vexil::logging
