#include "foundation/TimeFormat.hpp"

#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace vexil {
namespace {

constexpr char kCompactFormat[] = "%Y%m%d_%H%M%S";
constexpr char kLongFormat[] = "%Y/%m/%d %H:%M:%S";

// The calendar of the date library covers the years 1400 to 9999; a time
// outside it would fail when printed, so it is pinned to the infinities.
boost::posix_time::ptime fromEpochSeconds(std::int64_t seconds) {
  using boost::gregorian::date;
  using boost::posix_time::ptime;
  static const ptime epoch(date(1970, 1, 1));
  static const std::int64_t first = (ptime(date(1400, 1, 1)) - epoch).total_seconds();
  static const std::int64_t last =
      (ptime(date(9999, 12, 31), boost::posix_time::hours(24)) - epoch).total_seconds() - 1;
  if (seconds > last) return ptime(boost::posix_time::pos_infin);
  if (seconds < first) return ptime(boost::posix_time::neg_infin);
  return epoch + boost::posix_time::seconds(seconds);
}

}  // namespace

std::string formatTime(const boost::posix_time::ptime& time, const std::string& format) {
  std::ostringstream out;
  // The locale owns the facet and deletes it with itself.
  out.imbue(std::locale(std::cout.getloc(), new boost::posix_time::time_facet(format.c_str())));
  out << time;
  return out.str();
}

std::string formatTime(const boost::posix_time::ptime& time, const char* format) {
  return formatTime(time, std::string(format));
}

std::string formatTime(const boost::posix_time::ptime& time, bool compact) {
  return formatTime(time, std::string(compact ? kCompactFormat : kLongFormat));
}

std::string formatTime(std::int64_t secondsSinceEpoch, bool compact, bool local) {
  // The local-time conversion refuses every time before the epoch, also those that the
  // calendar pins to an infinity.
  if (local && secondsSinceEpoch < 0) {
    throw std::out_of_range("Cannot convert dates prior to Jan 1, 1970");
  }
  auto time = fromEpochSeconds(secondsSinceEpoch);
  if (local && !time.is_special())
    time = boost::date_time::c_local_adjustor<boost::posix_time::ptime>::utc_to_local(time);
  return formatTime(time, compact);
}

}  // namespace vexil
