// The user's regional settings from the Windows locale of the current user.

#include "platform/locale.h"

#include <optional>

#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

// The value of one setting, or nothing when the system gives none.
std::optional<std::string> LocaleText(LCTYPE type) {
  char text[128] = {};
  int length = ::GetLocaleInfoA(LOCALE_USER_DEFAULT, type, text, sizeof text);
  if (length <= 0) return std::nullopt;
  return std::string(text);  // length counts the terminating NUL
}

void ReadSeparator(LCTYPE type, char& separator) {
  std::optional<std::string> text = LocaleText(type);
  if (text && text->size() == 1) separator = (*text)[0];
}

}  // namespace

RegionalSettings ReadRegionalSettings(const std::string& /*system_locale*/) {
  RegionalSettings settings;
  if (std::optional<std::string> format = LocaleText(LOCALE_SSHORTDATE); format && !format->empty()) {
    settings.short_date_format = *format;
  }
  ReadSeparator(LOCALE_SDATE, settings.date_separator);
  ReadSeparator(LOCALE_STIME, settings.time_separator);
  ReadSeparator(LOCALE_SDECIMAL, settings.decimal_separator);
  if (std::optional<std::string> am = LocaleText(LOCALE_S1159)) settings.am_text = *am;
  if (std::optional<std::string> pm = LocaleText(LOCALE_S2359)) settings.pm_text = *pm;
  return settings;
}

}  // namespace corvane::platform
