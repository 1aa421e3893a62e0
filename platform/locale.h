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
// empty.
RegionalSettings ReadRegionalSettings();

}  // namespace corvane::platform
