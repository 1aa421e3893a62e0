// How the C library's locale texts (strftime formats, radix, AM/PM strings) become the
// regional settings that dates and times are read by. Pure: no locale is touched here.
#pragma once

#include <string>
#include <string_view>

#include "platform/locale.h"

namespace corvane::platform {

// The texts of the C library's LC_TIME and LC_NUMERIC categories (nl_langinfo items).
struct LocaleTexts {
  bool time_category_found = false;     // false: LC_TIME could not be loaded
  std::string date_format;              // D_FMT
  std::string time_format;              // T_FMT
  std::string time_format_am_pm;        // T_FMT_AMPM
  std::string am_text;                  // AM_STR
  std::string pm_text;                  // PM_STR
  bool numeric_category_found = false;  // false: LC_NUMERIC could not be loaded
  std::string radix;                    // RADIXCHAR
};

// The day, month and year fields of a strftime date format as a Windows-style short date
// pattern ("%d/%m/%Y" -> "dd/MM/yyyy", "%-m/%-d/%y" -> "M/d/yy"); weekday and other fields
// are left out. Empty when the format names no date field.
std::string ShortDatePatternFromStrftime(std::string_view date_format);

RegionalSettings RegionalSettingsFromLocaleTexts(const LocaleTexts& texts);

}  // namespace corvane::platform
