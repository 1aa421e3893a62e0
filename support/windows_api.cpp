#include "support/windows_api.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace corvane::support {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;
// Day numbers, counted from 30 December 1899, of 1 January 0001 and 31 December 9999.
constexpr std::int64_t kFirstDay = -693'593;
constexpr std::int64_t kLastDay = 2'958'465;
// Days from 1 March 0000 (the start of the computational era) to 30 December 1899.
constexpr std::int64_t kEraToOrigin = 693'899;

struct CivilDate {
  int year;
  int month;
  int day;
};

// Proleptic Gregorian date of a day number >= -kEraToOrigin; 400-year eras starting in March
// put the leap day last.
CivilDate DateOfDay(std::int64_t day_number) {
  const std::int64_t days = day_number + kEraToOrigin;
  const std::int64_t era = days / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1'460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // 0 = March
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const int year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

// The product below must be formed in double precision on every target: in the x87 unit's
// 80 bits a tie such as 0.5 ms can round the other way. The 32-bit build uses SSE2 for it.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double precision (build with SSE2)");

// The value in whole milliseconds, rounded half to even whatever rounding mode the caller
// left behind: the product is formed under round-to-nearest as well.
double RoundedMilliseconds(double days) {
#if defined(__clang__)
#pragma STDC FENV_ACCESS ON
#endif
  const int saved_mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(days * static_cast<double>(kMillisecondsPerDay));
  std::fesetround(saved_mode);
  return rounded;
}

}  // namespace

std::optional<platform::SystemTime> DateTimeToSystemTime(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double milliseconds = RoundedMilliseconds(value);
  // Beyond this the day number is far outside the years 1 to 9999 anyway.
  constexpr double kLimit = static_cast<double>(kMillisecondsPerDay) * 4'000'000.0;
  if (std::fabs(milliseconds) > kLimit) return std::nullopt;

  const std::int64_t total = static_cast<std::int64_t>(milliseconds);
  const std::int64_t magnitude = total < 0 ? -total : total;
  const std::int64_t whole_days = magnitude / kMillisecondsPerDay;
  const std::int64_t time_of_day = magnitude % kMillisecondsPerDay;
  const std::int64_t day_number = total < 0 ? -whole_days : whole_days;
  if (day_number < kFirstDay || day_number > kLastDay) return std::nullopt;

  const CivilDate date = DateOfDay(day_number);
  platform::SystemTime time;
  time.wYear = static_cast<std::uint16_t>(date.year);
  time.wMonth = static_cast<std::uint16_t>(date.month);
  time.wDay = static_cast<std::uint16_t>(date.day);
  // Day 0 is a Saturday (6 with Sunday as 0).
  time.wDayOfWeek = static_cast<std::uint16_t>(((day_number + 6) % 7 + 7) % 7);
  time.wHour = static_cast<std::uint16_t>(time_of_day / 3'600'000);
  time.wMinute = static_cast<std::uint16_t>(time_of_day % 3'600'000 / 60'000);
  time.wSecond = static_cast<std::uint16_t>(time_of_day % 60'000 / 1'000);
  time.wMilliseconds = static_cast<std::uint16_t>(time_of_day % 1'000);
  return time;
}

bool SetLocalDateTime(double value,
                      const std::function<bool(const platform::SystemTime&)>& set_local_time) {
  const std::optional<platform::SystemTime> time = DateTimeToSystemTime(value);
  if (!time) return false;
  return set_local_time(*time);
}

bool SetLocalDateTime(double value) { return SetLocalDateTime(value, platform::SetLocalTimeWithRight); }

}  // namespace corvane::support
