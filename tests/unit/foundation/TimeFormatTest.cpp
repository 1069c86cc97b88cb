/*
 * Pins down formatTime for boost time points and for seconds since the epoch, in UTC or local
 * time. It covers the compact and long layouts, a custom format string, boost's special values,
 * and how out-of-range seconds are reported. The local-time test changes TZ and calls tzset after
 * each change so that the C library reads it again.
 */
#include "foundation/TimeFormat.hpp"

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace vexil {
namespace {

using boost::posix_time::ptime;

const ptime kSample(boost::gregorian::date(2024, 4, 15),
                    boost::posix_time::hours(9) + boost::posix_time::minutes(30) +
                        boost::posix_time::seconds(5) + boost::posix_time::milliseconds(250));

TEST(TimeFormatTest, CompactLongAndOwnFormat) {
  // true selects the compact layout, with an underscore between date and time, and false the long
  // one with slashes. Fractions of a second appear only when the format asks for %f, printed as
  // six digits.
  EXPECT_EQ(formatTime(kSample, true), "20240415_093005");
  EXPECT_EQ(formatTime(kSample, false), "2024/04/15 09:30:05");
  EXPECT_EQ(formatTime(kSample, "%Y-%m-%d %H:%M.%S.%f"), "2024-04-15 09:30.05.250000");
}

TEST(TimeFormatTest, SpecialTimePoints) {
  // Special values print boost's own names instead of a date.
  EXPECT_EQ(formatTime(ptime(boost::posix_time::not_a_date_time), true), "not-a-date-time");
  EXPECT_EQ(formatTime(ptime(boost::posix_time::neg_infin), false), "-infinity");
  EXPECT_EQ(formatTime(ptime(boost::posix_time::pos_infin), false), "+infinity");
}

TEST(TimeFormatTest, SecondsSinceEpoch) {
  // The third argument selects local time; false means UTC.
  EXPECT_EQ(formatTime(0, false, false), "1970/01/01 00:00:00");
  EXPECT_EQ(formatTime(1713173405, true, false), "20240415_093005");
  EXPECT_EQ(formatTime(-86400, true, false), "19691231_000000");
}

TEST(TimeFormatTest, ExtremeSecondsDoNotFail) {
  // In UTC, seconds beyond the calendar's range print as an infinity rather than throwing. The
  // last two rows are the calendar's last second and its first day, which still print as dates.
  EXPECT_EQ(formatTime(std::numeric_limits<std::int64_t>::max(), true, false), "+infinity");
  EXPECT_EQ(formatTime(std::numeric_limits<std::int64_t>::min(), true, false), "-infinity");
  EXPECT_EQ(formatTime(std::int64_t{400000000000}, true, false), "+infinity");
  EXPECT_EQ(formatTime(std::int64_t{400000000000}, true, true), "+infinity");
  EXPECT_EQ(formatTime(std::int64_t{253402300799}, true, false), "99991231_235959");
  EXPECT_EQ(formatTime(std::int64_t{-17987443200}, true, false), "14000101_000000");
}

TEST(TimeFormatTest, LocalTimeBeforeTheEpochThrows) {
  // Also before the calendar's first year, which is otherwise printed as an infinity.
  for (const std::int64_t seconds :
       {std::int64_t{-1}, std::int64_t{-17987443201}, std::numeric_limits<std::int64_t>::min()}) {
    // Only out_of_range is caught, so any other exception type escapes and fails the test.
    try {
      formatTime(seconds, true, true);
      ADD_FAILURE() << "no exception for " << seconds;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Cannot convert dates prior to Jan 1, 1970");
    }
  }
}

TEST(TimeFormatTest, LocalTimeFollowsTheTimeZone) {
  const char* saved = std::getenv("TZ");
  const std::string previous = saved != nullptr ? saved : "";
  // In POSIX TZ syntax, "UTC+2" is two hours west of UTC, so local time is UTC minus two hours and
  // 7200 seconds prints as midnight at the epoch.
  setenv("TZ", "UTC+2", 1);
  tzset();
  EXPECT_EQ(formatTime(7200, false, true), "1970/01/01 00:00:00");
  // previous holds a copy of the old value, because the pointer from getenv may not stay valid
  // once TZ is changed.
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace vexil
