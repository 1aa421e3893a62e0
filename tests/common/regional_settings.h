// Regional settings and date-time values for the conversion and locale tests.
#pragma once

#include <gtest/gtest.h>

#include "platform/locale.h"
#include "service/date_time.h"

namespace corvane::testing {

// Builds the inputs of conversion and locale tests: regional settings filled from the arguments,
// with other fields left as constructed, and date or time values made by the service's own
// encoders.
inline platform::RegionalSettings MakeSettings(const char* short_date_format, char date_separator,
                                               char time_separator, char decimal_separator,
                                               const char* am_text, const char* pm_text) {
  platform::RegionalSettings s;
  s.short_date_format = short_date_format;
  s.date_separator = date_separator;
  s.time_separator = time_separator;
  s.decimal_separator = decimal_separator;
  s.am_text = am_text;
  s.pm_text = pm_text;
  return s;
}

// An impossible date is recorded as a failure of the running test, which still goes on, as
// EXPECT_TRUE does not stop it.
inline service::TDateTime Date(int year, int month, int day) {
  service::TDateTime value = 0;
  EXPECT_TRUE(service::TryEncodeDate(year, month, day, value));
  return value;
}

inline service::TDateTime Time(int hour, int minute, int second, int millisecond = 0) {
  service::TDateTime value = 0;
  EXPECT_TRUE(service::TryEncodeTime(hour, minute, second, millisecond, value));
  return value;
}

}  // namespace corvane::testing
