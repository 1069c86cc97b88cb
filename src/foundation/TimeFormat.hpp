#pragma once
// Time stamps as text: the compact form "%Y%m%d_%H%M%S" for names of files and
// folders, the long form "%Y/%m/%d %H:%M:%S" for banners, or a format of the caller's.

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

namespace vexil {

// `format` uses the strftime flags plus "%f" (six digits of fractional
// seconds). Special time points print as "not-a-date-time", "-infinity" and
// "+infinity".
std::string formatTime(const boost::posix_time::ptime& time, const std::string& format);
std::string formatTime(const boost::posix_time::ptime& time, const char* format);
std::string formatTime(const boost::posix_time::ptime& time, bool compact);
// Seconds since 1970-01-01 00:00:00 UTC (beyond the calendar's years 1400 to
// 9999 the result is "-infinity" or "+infinity"), converted to local time when `local`
// is set; that conversion throws std::out_of_range for a time before 1970 and
// std::runtime_error when the system cannot convert.
std::string formatTime(std::int64_t secondsSinceEpoch, bool compact, bool local);

}  // namespace vexil
