// Setting the local clock from a date-time value (whole days since 30 December 1899, the
// fraction of a day as the time of day, local time).
#pragma once

#include <functional>
#include <optional>

#include "platform/clock.h"

namespace corvane::support {

// The SYSTEMTIME record of a date-time value: the value in milliseconds rounded half to even;
// a negative value counts its day backwards from day 0 (Saturday 30 December 1899) and its
// time of day forwards from that day's midnight. Empty when the value is not a number or its
// date lies outside the years 1 to 9999.
std::optional<platform::SystemTime> DateTimeToSystemTime(double value);

// Obtains the right to set the clock and sets the local date and time to value. True when the
// system accepted the new time; false without the right (clock untouched), for a value with no
// record, or when the system refused it.
bool SetLocalDateTime(double value);

// The same through another clock setter, for builds and tests that must not touch the clock.
bool SetLocalDateTime(double value,
                      const std::function<bool(const platform::SystemTime&)>& set_local_time);

}  // namespace corvane::support
