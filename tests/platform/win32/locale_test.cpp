// Regional settings read with GetLocaleInfoA. Wine takes the user's locale from the process's
// Unix locale, so each run of this test under a chosen LC_ALL names the locale it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/locale.h"

namespace corvane::platform {
namespace {

struct ExpectedSettings {
  const char* locale;
  const char* short_date_format;
  char date_separator;
  char time_separator;
  char decimal_separator;
};

constexpr ExpectedSettings kExpected[] = {
    {"en_US", "M/d/yyyy", '/', ':', '.'},
    {"de_DE", "d.M.yyyy", '.', ':', ','},  // Wine's locale data
    {"pt_BR", "dd/MM/yyyy", '/', ':', ','},
};

TEST(RegionalSettingsUnderLocale, MatchTheUsersLocale) {
  const char* wanted = std::getenv("CORVANE_EXPECTED_LOCALE");
  if (wanted == nullptr) GTEST_SKIP() << "run with LC_ALL and CORVANE_EXPECTED_LOCALE set";
  const RegionalSettings settings = ReadRegionalSettings("pt_BR.UTF-8");
  for (const ExpectedSettings& row : kExpected) {
    if (std::string(row.locale) != wanted) continue;
    EXPECT_EQ(settings.short_date_format, row.short_date_format);
    EXPECT_EQ(settings.date_separator, row.date_separator);
    EXPECT_EQ(settings.time_separator, row.time_separator);
    EXPECT_EQ(settings.decimal_separator, row.decimal_separator);
    if (std::string(wanted) == "en_US") {
      EXPECT_EQ(settings.am_text, "AM");
      EXPECT_EQ(settings.pm_text, "PM");
    }
    return;
  }
  FAIL() << "no expectations for " << wanted;
}

}  // namespace
}  // namespace corvane::platform
