/*
 * Checks the conversion of a day count into a calendar record, and the function that hands such a
 * record to a clock setter. Whole days count from 30 December 1899 and the fraction is the time of
 * day, rounded to milliseconds with ties to even. Expected records come from Record and are mostly
 * compared through Text, so that a mismatch prints as a readable date. The setter is a lambda
 * here, so these tests set no clock.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/windows_api.h"

namespace corvane::support {
namespace {

using platform::SystemTime;

constexpr double kMillisecondsPerDay = 86'400'000.0;

// The weekday, 0 for Sunday to 6 for Saturday, is stated by the caller and not worked out from the
// date, so the tests check the conversion's weekday as well. The time fields come last so that a
// midnight record can leave them out.
SystemTime Record(int year, int month, int day, int day_of_week, int hour = 0, int minute = 0, int second = 0,
                  int millisecond = 0) {
  SystemTime time;
  time.wYear = static_cast<std::uint16_t>(year);
  time.wMonth = static_cast<std::uint16_t>(month);
  time.wDay = static_cast<std::uint16_t>(day);
  time.wDayOfWeek = static_cast<std::uint16_t>(day_of_week);
  time.wHour = static_cast<std::uint16_t>(hour);
  time.wMinute = static_cast<std::uint16_t>(minute);
  time.wSecond = static_cast<std::uint16_t>(second);
  time.wMilliseconds = static_cast<std::uint16_t>(millisecond);
  return time;
}

std::string Text(const std::optional<SystemTime>& time) {
  // No record formats to this text, so a missing one fails the comparison instead of being
  // dereferenced.
  if (!time) return "(none)";
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u wd%u", time->wYear, time->wMonth, time->wDay,
                time->wHour, time->wMinute, time->wSecond, time->wMilliseconds, time->wDayOfWeek);
  return text;
}

struct ConversionCase {
  const char* what;
  double value;
  SystemTime expected;
};

TEST(DateTimeToSystemTime, FillsEveryFieldFromTheRoundedMilliseconds) {
  // One day less 0.4 ms is 86,399,999.6 ms, which rounds to a full 86,400,000 and so moves the
  // date on; less 0.6 ms it is 86,399,999.4, which stays at 23:59:59.999. Below zero, -1.25 is day
  // -1, 29 December, with 0.25 counted forwards to 06:00, not 18:00 on the 28th.
  const std::vector<ConversionCase> cases = {
      {"origin, a Saturday", 0.0, Record(1899, 12, 30, 6)},
      {"Sunday 14 December 2008 at noon", 39796.5, Record(2008, 12, 14, 0, 12)},
      {"one day less 0.4 ms rounds up to the next midnight", 1.0 - 0.4 / kMillisecondsPerDay,
       Record(1899, 12, 31, 0)},
      {"one day less 0.6 ms stays on the origin day", 1.0 - 0.6 / kMillisecondsPerDay,
       Record(1899, 12, 30, 6, 23, 59, 59, 999)},
      {"a time of day rounding up to midnight moves the date",
       39796.0 + (kMillisecondsPerDay - 0.3) / kMillisecondsPerDay, Record(2008, 12, 15, 1)},
      {"every time field", 39796.0 + (13 * 3'600'000.0 + 47 * 60'000.0 + 5'000.0 + 321.0) / kMillisecondsPerDay,
       Record(2008, 12, 14, 0, 13, 47, 5, 321)},
      {"leap day of a year divisible by 400", 36585.25, Record(2000, 2, 29, 2, 6)},
      {"1900 has no leap day", 61.0, Record(1900, 3, 1, 4)},
      {"proleptic leap day before the calendar reform", -109512.0, Record(1600, 2, 29, 2)},
      {"first day of year 1, a Monday", -693593.0, Record(1, 1, 1, 1)},
      {"last millisecond of year 9999, a Friday", 2958465.0 + (kMillisecondsPerDay - 1.0) / kMillisecondsPerDay,
       Record(9999, 12, 31, 5, 23, 59, 59, 999)},
      // Before the origin the day counts backwards and the time of day is the fraction of
      // the magnitude, counted forwards from that day's midnight.
      {"minus one and a quarter days", -1.25, Record(1899, 12, 29, 5, 6)},
      {"minus half a day keeps the origin day", -0.5, Record(1899, 12, 30, 6, 12)},
      {"minus 0.4 ms rounds to the origin", -0.4 / kMillisecondsPerDay, Record(1899, 12, 30, 6)},
      {"a negative value near year 1", -693592.75, Record(1, 1, 2, 2, 18)},
  };
  for (const ConversionCase& c : cases) {
    EXPECT_EQ(Text(DateTimeToSystemTime(c.value)), Text(c.expected)) << c.what;
  }
}

TEST(DateTimeToSystemTime, RoundsTiesToTheEvenMillisecond) {
  struct Tie {
    double days;
    double milliseconds;  // a whole number and a half
    SystemTime expected;
  };
  // Rounding halves up would give 1 for 0.5 and 3 for 2.5, where 0 and 2 are expected. Evenness is
  // that of the millisecond count: 43,199,999.5 goes to 43,200,000, noon. The negative row rounds
  // by magnitude, from 1.5 to 2.
  const std::vector<Tie> ties = {
      {0, 0.5, Record(1899, 12, 30, 6, 0, 0, 0, 0)},
      {0, 1.5, Record(1899, 12, 30, 6, 0, 0, 0, 2)},
      {0, 2.5, Record(1899, 12, 30, 6, 0, 0, 0, 2)},
      {39796, 2.5, Record(2008, 12, 14, 0, 0, 0, 0, 2)},
      {39796, 5.5, Record(2008, 12, 14, 0, 0, 0, 0, 6)},
      {1, 43'199'999.5, Record(1899, 12, 31, 0, 12)},
      {0, 86'399'999.5, Record(1899, 12, 31, 0)},
      {-0.0, -1.5, Record(1899, 12, 30, 6, 0, 0, 0, 2)},
  };
  for (const Tie& tie : ties) {
    // The product is exact, as it is far below 2^53 and ends in a half; only the division that
    // follows may round.
    const double product = tie.days * kMillisecondsPerDay + tie.milliseconds;
    const double value = product / kMillisecondsPerDay;
    // The case only tests a tie when the multiplication gives the half exactly back.
    ASSERT_EQ(value * kMillisecondsPerDay, product) << tie.milliseconds;
    EXPECT_EQ(Text(DateTimeToSystemTime(value)), Text(tie.expected)) << tie.days << " days " << tie.milliseconds;
  }
}

TEST(DateTimeToSystemTime, RoundsHalfToEvenWhateverTheCallersRoundingMode) {
  const int saved = std::fegetround();
  // Rounding upward would turn 2.5 into 3, so the expected 2 shows that the conversion does not
  // follow the caller's mode.
  std::fesetround(FE_UPWARD);
  const std::optional<SystemTime> time = DateTimeToSystemTime(2.5 / kMillisecondsPerDay);
  // Read before the saved mode is put back, to show that the conversion left the caller's mode in
  // place. The restore comes before the expectations, so these run in the usual mode.
  const int mode_after = std::fegetround();
  std::fesetround(saved);
  EXPECT_EQ(Text(time), Text(Record(1899, 12, 30, 6, 0, 0, 0, 2)));
  EXPECT_EQ(mode_after, FE_UPWARD);
}

TEST(DateTimeToSystemTime, HasNoRecordOutsideTheYearsOneTo9999) {
  // The first two values lie one day beyond the last and first days accepted above, 2958465 and
  // -693593. NaN needs its own case because it compares false with both limits, so a check that
  // only rejects "too small" and "too large" would let it pass.
  const double values[] = {
      2958466.0,   // 1 January 10000
      -693594.0,   // 31 December of year 0
      1e300, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
  };
  for (double value : values) EXPECT_EQ(DateTimeToSystemTime(value), std::nullopt) << value;
}

TEST(SetLocalDateTime, HandsTheConvertedRecordToTheSetterAndReportsItsAnswer) {
  // Trying both answers rules out a fixed result: the setter's own answer must come back.
  for (bool accepted : {true, false}) {
    std::vector<SystemTime> calls;
    const bool result = SetLocalDateTime(39796.5, [&](const SystemTime& time) {
      calls.push_back(time);
      return accepted;
    });
    EXPECT_EQ(result, accepted);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Record(2008, 12, 14, 0, 12));
  }
}

TEST(SetLocalDateTime, AValueWithoutARecordNeverReachesTheSetter) {
  int calls = 0;
  EXPECT_FALSE(SetLocalDateTime(std::numeric_limits<double>::quiet_NaN(), [&](const SystemTime&) {
    ++calls;
    // The setter would report success, so the expected false can only come from the failed
    // conversion.
    return true;
  }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace corvane::support
