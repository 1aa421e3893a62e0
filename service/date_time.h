// The date-time value: whole days since 30 December 1899 plus the time of day as a fraction.
#pragma once

#include <cstdint>

namespace corvane::service {

using TDateTime = double;

// False when the date is not in the Gregorian calendar from year 1 to 9999.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// False unless hour 0-23, minute 0-59, second 0-59, millisecond 0-999.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out);

}  // namespace corvane::service
