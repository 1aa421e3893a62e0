/*
 * Turns calendar and clock fields into day counts and day fractions, checking the ranges first so
 * that refused input leaves the output untouched. Dates are counted from year one, then shifted to
 * the origin; times become milliseconds over a day's length.
 */
#include "service/date_time.h"

namespace corvane::service {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January of year 1 (proleptic Gregorian) to the given date.
std::int64_t DaysSinceYearOne(int year, int month, int day) {
  const std::int64_t y = year - 1;
  // Counts completed years only: for 1900, y is 1899 and the leap days are 474 - 18 + 4 = 460.
  std::int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days + day - 1;
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  // Needs the month check above, since DaysInMonth indexes its table with month - 1.
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  static const std::int64_t kOrigin = DaysSinceYearOne(1899, 12, 30);
  out = static_cast<TDateTime>(DaysSinceYearOne(year, month, day) - kOrigin);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return false;
  }
  const std::int64_t ms = ((hour * 60 + minute) * 60 + second) * std::int64_t{1000} + millisecond;
  // At most 86,399,999 ms, so the fraction stays below 1; 18:00 gives 0.75.
  out = static_cast<TDateTime>(ms) / static_cast<TDateTime>(kMillisecondsPerDay);
  return true;
}

}  // namespace corvane::service
