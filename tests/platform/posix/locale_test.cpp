/*
 * Checks how a locale's strftime formats become Windows-style regional settings, in two stages.
 * The first hands literal texts to ShortDatePatternFromStrftime and
 * RegionalSettingsFromLocaleTexts, so it needs no installed locale and can cover odd formats. The
 * second points LC_ALL at a real locale through the EnvironmentLocale fixture, reads the settings
 * with ReadRegionalSettings and, in one test, feeds them to the text conversions. LC_ALL is shared
 * by the whole process, so the fixture puts it back after each test.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/locale.h"
#include "platform/posix/locale_formats.h"
#include "service/conversions.h"
#include "tests/common/regional_settings.h"

namespace corvane::platform {
namespace {

// The build's locale for a launcher that runs above its caller; these tests run as their
// caller, and every reading below follows the environment whatever it names.
const std::string kBuildLocale = "pt_BR.UTF-8";

TEST(ShortDatePatternTest, StrftimeFieldsBecomeWindowsLetters) {
  struct Case {
    const char* strftime;
    const char* pattern;
  };
  // Padding flags pick the letter count: %d gives dd, while %-d and %e give d. Composite fields
  // are expanded, so %D reads as %m/%d/%y. A weekday goes together with the text that joins it to
  // the date, at either end. Letters between fields are quoted, as in 'eko', and an apostrophe is
  // doubled, but text after the last field is dropped: "%d.%m.%Y." loses its final dot. A format
  // without date fields, such as "%H:%M", gives an empty pattern.
  const Case cases[] = {
      {"%d/%m/%Y", "dd/MM/yyyy"},
      {"%m/%d/%y", "MM/dd/yy"},
      {"%-m/%-d/%y", "M/d/yy"},
      {"%e.%_m.%Y", "d.M.yyyy"},
      {"%D", "MM/dd/yy"},
      {"%F", "yyyy-MM-dd"},
      {"%Y.%m.%d", "yyyy.MM.dd"},
      {"%d.%m.%Y.", "dd.MM.yyyy"},  // text outside the fields is left out
      {"%A %d %b %Y", "dd MMM yyyy"},
      {"%d %B, %Y", "dd MMMM, yyyy"},
      {"%a, %Y.eko %bren %da", "yyyy.'eko' MMM'ren' dd"},
      {"%OC%Oy %b %Od %A", "yyyy MMM dd"},
      {"%d/%m/%Ey", "dd/MM/ee"},
      {"%Y\xEB\x85\x84 %m\xEC\x9B\x94 %d\xEC\x9D\xBC", "yyyy\xEB\x85\x84 MM\xEC\x9B\x94 dd"},
      {"%d'%m'%y", "dd''MM''yy"},
      {"%H:%M", ""},
      {"", ""},
      {"%", ""},
      {"%x", ""},  // a date format naming itself gives nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortDatePatternFromStrftime(c.strftime), c.pattern) << c.strftime;
}

// Compares field by field with EXPECT, so one run shows every setting that differs. A field added
// to RegionalSettings goes unchecked until it gets a line here.
void ExpectSameSettings(const RegionalSettings& actual, const RegionalSettings& expected) {
  EXPECT_EQ(actual.short_date_format, expected.short_date_format);
  EXPECT_EQ(actual.date_separator, expected.date_separator);
  EXPECT_EQ(actual.time_separator, expected.time_separator);
  EXPECT_EQ(actual.decimal_separator, expected.decimal_separator);
  EXPECT_EQ(actual.am_text, expected.am_text);
  EXPECT_EQ(actual.pm_text, expected.pm_text);
}

struct DerivationCase {
  // Also becomes the suffix of the generated test's name, so it must be unique and made of letters
  // and digits.
  const char* name;
  LocaleTexts texts;
  RegionalSettings expected;
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const DerivationCase& c, std::ostream* os) { *os << c.name; }

// Marks both categories as found, so an empty text here means the locale itself has none. That
// differs from a default LocaleTexts: with empty am and pm texts EmptyFormats expects "", while
// NoLocaleAtAll expects "am" and "pm".
LocaleTexts Texts(const char* d_fmt, const char* t_fmt, const char* t_fmt_ampm, const char* am,
                  const char* pm, const char* radix) {
  LocaleTexts t;
  t.time_category_found = true;
  t.date_format = d_fmt;
  t.time_format = t_fmt;
  t.time_format_am_pm = t_fmt_ampm;
  t.am_text = am;
  t.pm_text = pm;
  t.numeric_category_found = true;
  t.radix = radix;
  return t;
}

class RegionalSettingsDerivationTest : public ::testing::TestWithParam<DerivationCase> {};

TEST_P(RegionalSettingsDerivationTest, FromLocaleTexts) {
  const DerivationCase& c = GetParam();
  const RegionalSettings s = RegionalSettingsFromLocaleTexts(c.texts);
  ExpectSameSettings(s, c.expected);
}

// A separator that is not a single usable character falls back to '/', ':' or '.': WeekdayFirst
// has only blanks between its date fields and so expects '/'. %r is looked up in the am/pm format,
// which is how AmPmTimeThroughR gets '.' from "%l.%M.%S %p". FormatsNamingThemselves must end
// rather than expand forever; its self-references add nothing, leaving "dd/MM". In
// MultibyteSeparators the literal is split before "dd" because d is a hex digit and would be
// swallowed by the \x88 escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionalSettingsDerivationTest,
    ::testing::Values(
        DerivationCase{"Brazil", Texts("%d/%m/%Y", "%T", "", "", "", ","),
                       testing::MakeSettings("dd/MM/yyyy", '/', ':', ',', "", "")},
        DerivationCase{"UnitedStates", Texts("%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM", "."),
                       testing::MakeSettings("MM/dd/yyyy", '/', ':', '.', "AM", "PM")},
        DerivationCase{"Germany", Texts("%d.%m.%Y", "%T", "", "", "", ","),
                       testing::MakeSettings("dd.MM.yyyy", '.', ':', ',', "", "")},
        DerivationCase{"ClibDefault", Texts("%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM", "."),
                       testing::MakeSettings("MM/dd/yy", '/', ':', '.', "AM", "PM")},
        DerivationCase{"IsoDates", Texts("%F", "%R", "", "", "", "."),
                       testing::MakeSettings("yyyy-MM-dd", '-', ':', '.', "", "")},
        DerivationCase{"DateThroughX", Texts("%x", "%X", "", "", "", "."),
                       testing::MakeSettings("m/d/yy", '/', ':', '.', "", "")},
        DerivationCase{"FormatsNamingThemselves",
                       Texts("%x%d/%m/%x", "%X%H.%M%r", "%X", "", "", "."),
                       testing::MakeSettings("dd/MM", '/', '.', '.', "", "")},
        DerivationCase{"DotsAndSpaces", Texts("%d. %m. %y", "%H.%M.%S", "", "", "", ","),
                       testing::MakeSettings("dd. MM. yy", '.', '.', ',', "", "")},
        DerivationCase{"WeekdayFirst", Texts("%A %d %b %Y", "%T", "", "", "", "."),
                       testing::MakeSettings("dd MMM yyyy", '/', ':', '.', "", "")},
        DerivationCase{"ZoneBeforeTime", Texts("%m/%d/%y", "%Z %I:%M:%S %p", "", "am", "pm", "."),
                       testing::MakeSettings("MM/dd/yy", '/', ':', '.', "am", "pm")},
        DerivationCase{"AmPmTimeThroughR", Texts("%D", "%r", "%l.%M.%S %p", "a.m.", "p.m.", "."),
                       testing::MakeSettings("MM/dd/yy", '/', '.', '.', "a.m.", "p.m.")},
        // Multi-byte separators (UTF-8) take the fallbacks; the texts stay as bytes.
        DerivationCase{"MultibyteSeparators",
                       Texts("%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5", "%H\xE6\x97\xB6%M", "",
                             "\xE4\xB8\x8A\xE5\x8D\x88", "\xE4\xB8\x8B\xE5\x8D\x88", "\xD9\xAB"),
                       testing::MakeSettings("yyyy\xE5\xB9\xB4MM\xE6\x9C\x88"
                                                     "dd",
                                                     '/', ':', '.', "\xE4\xB8\x8A\xE5\x8D\x88",
                                                     "\xE4\xB8\x8B\xE5\x8D\x88")},
        DerivationCase{"EmptyFormats", Texts("", "", "", "", "", ""),
                       testing::MakeSettings("m/d/yy", '/', ':', '.', "", "")},
        DerivationCase{"NoLocaleAtAll", LocaleTexts{},
                       testing::MakeSettings("m/d/yy", '/', ':', '.', "am", "pm")}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs with LC_ALL naming a generated locale, restoring the environment afterwards.
class EnvironmentLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copies the text, since a later setenv may invalidate the pointer from getenv. saved_ stays
    // empty when LC_ALL was unset, which TearDown tells apart from a variable set to "".
    if (const char* old = std::getenv("LC_ALL")) saved_ = old;
  }

  void TearDown() override {
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

  // Skips the test when the locale was never generated on this machine.
  bool Use(const char* name) {
    // newlocale only builds a locale object and leaves the program's current locale unchanged,
    // which ProgramLocaleIsLeftAlone relies on. LC_ALL is written only after the probe succeeds,
    // so a false return leaves the environment as it was.
    locale_t probe =
        newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    if (probe == static_cast<locale_t>(nullptr)) return false;
    freelocale(probe);
    setenv("LC_ALL", name, 1);
    return true;
  }

 private:
  std::optional<std::string> saved_;
};

struct LocaleCase {
  const char* locale;
  const char* date_text;          // 25 March 2024
  const char* time_text;          // 14:07:33, or 14:07:00 where the text has no seconds
  const char* foreign_date_text;  // another order or separator: does not convert
};

TEST_F(EnvironmentLocale, ConversionsFollowTheGeneratedLocale) {
  using testing::Date;
  using testing::Time;
  const LocaleCase cases[] = {
      {"pt_BR.UTF-8", "25/03/2024", "14:07:33", "03/25/2024"},
      {"en_US.UTF-8", "03/25/2024", "2:07 PM", "25/03/2024"},
      {"de_DE.UTF-8", "25.03.2024", "14:07:33", "25/03/2024"},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.locale);
    // GTEST_SKIP returns from the whole test, so the locales listed after a missing one are not
    // tried either.
    if (!Use(c.locale)) {
      GTEST_SKIP() << "locale " << c.locale << " not generated (scripts/install-deps.sh)";
    }
    const RegionalSettings s = ReadRegionalSettings(kBuildLocale);
    // "2:07 PM" carries no seconds, so its expected value is 14:07:00; the 24-hour texts expect
    // 14:07:33.
    const service::TDateTime time =
        std::string_view(c.time_text).find("PM") != std::string_view::npos ? Time(14, 7, 0)
                                                                           : Time(14, 7, 33);
    EXPECT_EQ(service::TextToDate(c.date_text, s, 2024), Date(2024, 3, 25));
    EXPECT_EQ(service::TextToTime(c.time_text, s), time);
    EXPECT_EQ(service::TextToDateTime(std::string(c.date_text) + " " + c.time_text, s, 2024),
              Date(2024, 3, 25) + time);
    // Day 25 cannot pass for a month, so swapping the order must fail: 03/25/2024 read as dd/MM
    // would need month 25. The German case has the right order but '/' where '.' is expected.
    EXPECT_THROW(service::TextToDate(c.foreign_date_text, s, 2024), EConvertError);
  }
}

TEST_F(EnvironmentLocale, SettingsReadFromTheGeneratedLocale) {
  const std::pair<const char*, RegionalSettings> cases[] = {
      {"pt_BR.UTF-8", testing::MakeSettings("dd/MM/yyyy", '/', ':', ',', "", "")},
      {"en_US.UTF-8", testing::MakeSettings("MM/dd/yyyy", '/', ':', '.', "AM", "PM")},
      {"de_DE.UTF-8", testing::MakeSettings("dd.MM.yyyy", '.', ':', ',', "", "")},
  };
  for (const auto& [locale, expected] : cases) {
    // Failures are reported from inside ExpectSameSettings, so the trace is what tells which
    // locale they belong to.
    SCOPED_TRACE(locale);
    if (!Use(locale))
      GTEST_SKIP() << "locale " << locale << " not generated (scripts/install-deps.sh)";
    const RegionalSettings s = ReadRegionalSettings(kBuildLocale);
    ExpectSameSettings(s, expected);
  }
}

TEST_F(EnvironmentLocale, ProgramLocaleIsLeftAlone) {
  if (!Use("de_DE.UTF-8"))
    GTEST_SKIP() << "locale de_DE.UTF-8 not generated (scripts/install-deps.sh)";
  // A null locale argument only queries. The result is copied into a string because later
  // setlocale calls may overwrite the buffer it points to.
  const std::string before = setlocale(LC_ALL, nullptr);
  ReadRegionalSettings(kBuildLocale);
  EXPECT_EQ(setlocale(LC_ALL, nullptr), before);
}

TEST_F(EnvironmentLocale, MissingLocaleTakesTheFallbacks) {
  ASSERT_TRUE(Use("C"));
  // Set directly, because Use would refuse a name that cannot be loaded. The values expected below
  // match neither the C locale, whose date would be MM/dd/yy with "AM", nor kBuildLocale, whose
  // decimal separator is ',', so a silent switch to either one would show.
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  const RegionalSettings s = ReadRegionalSettings(kBuildLocale);
  EXPECT_EQ(s.short_date_format, "m/d/yy");
  EXPECT_EQ(s.date_separator, '/');
  EXPECT_EQ(s.time_separator, ':');
  EXPECT_EQ(s.decimal_separator, '.');
  EXPECT_EQ(s.am_text, "am");
  EXPECT_EQ(s.pm_text, "pm");
}

}  // namespace
}  // namespace corvane::platform
