// Text to integer, date, time and date-time, by the user's regional settings.
// Each raises EConvertError with the text passed in when it does not convert.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/locale.h"
#include "service/date_time.h"

namespace corvane::service {

// "'%s' is not a valid integer value"
std::int32_t TextToInteger(std::string_view text);
// Non-raising form; also used for HTTP status codes and Content-Length.
bool TryTextToInteger(std::string_view text, std::int32_t& out);

// "'%s' is not a valid date". current_year places two-digit years and completes day-month.
TDateTime TextToDate(std::string_view text, const platform::RegionalSettings& settings,
                     int current_year);
// "'%s' is not a valid time"
TDateTime TextToTime(std::string_view text, const platform::RegionalSettings& settings);
// "'%s' is not a valid date and time"
TDateTime TextToDateTime(std::string_view text, const platform::RegionalSettings& settings,
                         int current_year);

}  // namespace corvane::service
