// The user's regional settings that date and time texts are read by.
#pragma once

#include <string>

namespace corvane::platform {

struct RegionalSettings {
  std::string short_date_format = "m/d/yy";
  char date_separator = '/';
  char time_separator = ':';
  char decimal_separator = '.';
  std::string am_text = "am";
  std::string pm_text = "pm";
};

// Reads the settings from the system, applying the fallbacks: a missing format or a
// separator of other than one character takes the default above; an empty AM/PM text stays
// empty. On Linux they are the locale of the environment (LC_ALL, LC_TIME / LC_NUMERIC,
// LANG); a launcher that runs above its caller (platform/process.h) reads none of those and
// takes the system's default locale (/etc/default/locale), else system_locale, the build's
// CORVANE_LINUX_LOCALE. Windows reads the user's settings and ignores system_locale.
RegionalSettings ReadRegionalSettings(const std::string& system_locale);

}  // namespace corvane::platform
