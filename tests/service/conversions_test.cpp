/*
 * Pins down how text turns into integers, dates, times and date-times under different regional
 * settings. Most of the work is in tables: a row gives the text, the settings where they matter
 * and the expected parts, and a sentinel or an empty optional marks a text that must be refused.
 * For refused texts the exact error message is compared as well. The current year is passed in and
 * not read from the clock, so the results do not depend on the day the tests run. The last test
 * covers the ASCII case folding on its own.
 */
#include "service/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "platform/ascii.h"
#include "platform/errors.h"
#include "tests/common/regional_settings.h"

namespace corvane::service {
namespace {

using platform::RegionalSettings;
using testing::Date;
using testing::MakeSettings;
using testing::Time;

// The arguments after the date format are the date separator, the time separator, the decimal mark
// and the AM and PM texts.
const RegionalSettings kDayFirst = MakeSettings("dd/MM/yyyy", '/', ':', '.', "am", "pm");
const RegionalSettings kMonthFirst = MakeSettings("M/d/yy", '/', ':', '.', "AM", "PM");
const RegionalSettings kYearFirst = MakeSettings("yyyy-MM-dd", '-', ':', '.', "", "");
// Date and time share the dot here, so the seconds are set off from the milliseconds by a comma,
// as in "14.07.33,5".
const RegionalSettings kDots = MakeSettings("dd.MM.yyyy", '.', '.', ',', "", "");
// Nothing is set here. The rows that use it show what then applies: month first, "/" and ":" as
// separators, "." before the milliseconds, and AM and PM still understood.
const RegionalSettings kFallbacks = RegionalSettings{};
const RegionalSettings kOwnMarkers = MakeSettings("dd/MM/yyyy", '/', ':', '.', "a.m.", "p.m.");

// Puts the window for two-digit years at 1974 to 2073, which the date rows below rely on.
constexpr int kCurrentYear = 2024;

// Only EConvertError is caught; another exception escapes and fails the test. When nothing is
// thrown, the text returned equals none of the expected messages, so a wrongly accepted input
// shows up as a failed comparison.
std::string ConvertErrorOf(auto&& convert) {
  try {
    convert();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no error)";
}

// ---- TextToInteger ----

struct IntegerCase {
  std::string text;
  std::optional<std::int32_t> value;
};

// GoogleTest finds this by argument type and prints the text in place of the raw bytes of the row.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextToIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(TextToIntegerTest, ReadsOrRejects) {
  const IntegerCase& c = GetParam();
  // No row expects 123, so a call that reports success without storing a value is caught.
  std::int32_t value = 123;
  EXPECT_EQ(TryTextToInteger(c.text, value), c.value.has_value());
  if (c.value) {
    EXPECT_EQ(value, *c.value);
    EXPECT_EQ(TextToInteger(c.text), *c.value);
  } else {
    // The message is C text: a NUL in the text ends it there.
    const std::string message = "'" + c.text + "' is not a valid integer value";
    // For the row with a NUL, the expected message is just '12 with its opening quote, because
    // c_str() is read up to the NUL.
    EXPECT_EQ(ConvertErrorOf([&] { TextToInteger(c.text); }), message.c_str());
  }
}

// The unsigned number is 3282429697, above the int32 maximum; less 4294967296 it is -1012537599,
// the decimal text that the table also expects to give this value.
constexpr std::int32_t kCrc = static_cast<std::int32_t>(0xC3A5E701u);

// Hexadecimal may fill all 32 bits and wrap to a negative number, while decimal must fit the
// signed range: "$C3A5E701" reads, "3282429697" does not. A minus sign negates after the wrap, so
// "-$FFFFFFFF" is -(-1) = 1 and "-$80000000" stays INT32_MIN. Leading zeros do not use up the
// eight hex digits, but "$100000000" has nine that count. Blanks are allowed only in front, and a
// tab is not a blank.
INSTANTIATE_TEST_SUITE_P(
    Table, TextToIntegerTest,
    ::testing::Values(IntegerCase{"2147483647", 2147483647}, IntegerCase{"2147483648", {}},
                      IntegerCase{"-2147483648", INT32_MIN}, IntegerCase{"-2147483649", {}},
                      IntegerCase{"99999999999999999999", {}},
                      IntegerCase{"$C3A5E701", kCrc}, IntegerCase{"0xC3A5E701", kCrc},
                      IntegerCase{"0Xc3a5e701", kCrc}, IntegerCase{"xC3A5E701", kCrc},
                      IntegerCase{"XC3A5E701", kCrc}, IntegerCase{"-1012537599", kCrc},
                      IntegerCase{"3282429697", {}}, IntegerCase{"$FFFFFFFF", -1},
                      IntegerCase{"$100000000", {}}, IntegerCase{"$000000000FFFFFFFF", -1},
                      IntegerCase{"000000000012", 12}, IntegerCase{"+5", 5},
                      IntegerCase{"-0", 0}, IntegerCase{"-$10", -16}, IntegerCase{"+0x10", 16},
                      IntegerCase{"-$80000000", INT32_MIN}, IntegerCase{"-$FFFFFFFF", 1},
                      IntegerCase{"   42", 42}, IntegerCase{"0", 0}, IntegerCase{"$0", 0},
                      IntegerCase{"", {}}, IntegerCase{"   ", {}}, IntegerCase{"-", {}},
                      IntegerCase{"+", {}}, IntegerCase{"$", {}}, IntegerCase{"0x", {}},
                      IntegerCase{"-0x", {}}, IntegerCase{"1e3", {}}, IntegerCase{"0x1G", {}},
                      IntegerCase{"12 ", {}}, IntegerCase{"\t12", {}}, IntegerCase{"- 5", {}},
                      IntegerCase{"--5", {}}, IntegerCase{"$-5", {}}, IntegerCase{"0$5", {}},
                      IntegerCase{"1,000", {}}, IntegerCase{std::string("12\0", 3), {}}));

// ---- TextToDate ----

struct DateCase {
  // Points at one of the constants above, which must outlive the run, since the row does not own
  // it.
  const RegionalSettings* settings;
  std::string text;
  int year, month, day;  // year 0: the text does not convert
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextToDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(TextToDateTest, ReadsOrRejects) {
  const DateCase& c = GetParam();
  // Year 0 is free to serve as the mark because the calendar refuses it, as the row "25/03/0000"
  // shows.
  if (c.year != 0) {
    EXPECT_EQ(TextToDate(c.text, *c.settings, kCurrentYear), Date(c.year, c.month, c.day));
  } else {
    EXPECT_EQ(ConvertErrorOf([&] { TextToDate(c.text, *c.settings, kCurrentYear); }),
              "'" + c.text + "' is not a valid date");
  }
}

// How many digits the year has decides its meaning, not its value. One or two digits go through
// the window, so "73" is 2073, "74" is 1974 and "0" is 2000, while "024" is the year 24 itself. A
// separator may follow a complete date, but "25/03/" promises a year that never comes and is
// refused.
INSTANTIATE_TEST_SUITE_P(
    DayFirst, TextToDateTest,
    ::testing::Values(DateCase{&kDayFirst, "25/03/2024", 2024, 3, 25},
                      DateCase{&kDayFirst, "25/3/24", 2024, 3, 25},
                      DateCase{&kDayFirst, "25/03", 2024, 3, 25},
                      DateCase{&kDayFirst, "25/03/73", 2073, 3, 25},
                      DateCase{&kDayFirst, "25/03/74", 1974, 3, 25},
                      DateCase{&kDayFirst, "25/03/0", 2000, 3, 25},
                      DateCase{&kDayFirst, "25/03/024", 24, 3, 25},
                      DateCase{&kDayFirst, "25/03/0001", 1, 3, 25},
                      DateCase{&kDayFirst, "31/12/9999", 9999, 12, 31},
                      DateCase{&kDayFirst, "25/03/2024/", 2024, 3, 25},
                      DateCase{&kDayFirst, "25/03/2024 / ", 2024, 3, 25},
                      DateCase{&kDayFirst, " 25 / 03 / 2024 ", 2024, 3, 25},
                      DateCase{&kDayFirst, "29/02/2024", 2024, 2, 29},
                      DateCase{&kDayFirst, "29/02/2000", 2000, 2, 29},
                      DateCase{&kDayFirst, "29/02/1900", 0, 0, 0},
                      DateCase{&kDayFirst, "29/02/2023", 0, 0, 0},
                      DateCase{&kDayFirst, "25/03/", 0, 0, 0},
                      DateCase{&kDayFirst, "31/02/2024", 0, 0, 0},
                      DateCase{&kDayFirst, "31/04/2024", 0, 0, 0},
                      DateCase{&kDayFirst, "00/03/2024", 0, 0, 0},
                      DateCase{&kDayFirst, "25/13/2024", 0, 0, 0},
                      DateCase{&kDayFirst, "25/03/0000", 0, 0, 0},
                      DateCase{&kDayFirst, "25-03-2024", 0, 0, 0},
                      DateCase{&kDayFirst, "2024/03/25", 0, 0, 0},
                      DateCase{&kDayFirst, "25/03/12345", 0, 0, 0},
                      DateCase{&kDayFirst, "25/03/2024x", 0, 0, 0},
                      DateCase{&kDayFirst, "25/03/2024 14:07", 0, 0, 0},
                      DateCase{&kDayFirst, "\t25/03/2024", 0, 0, 0},
                      DateCase{&kDayFirst, "25", 0, 0, 0}, DateCase{&kDayFirst, "", 0, 0, 0},
                      DateCase{&kDayFirst, "/03/2024", 0, 0, 0}));

// With the year first, a text of two numbers is month and day: "03-25" is 25 March of the current
// year. "25-03-2024" fails because its last number would have to be the day. Only the separator of
// the settings is accepted, so "2024/03/25" does not read where "-" is set.
INSTANTIATE_TEST_SUITE_P(
    OtherOrders, TextToDateTest,
    ::testing::Values(DateCase{&kMonthFirst, "03/25/2024", 2024, 3, 25},
                      DateCase{&kMonthFirst, "3/25/24", 2024, 3, 25},
                      DateCase{&kMonthFirst, "3/25", 2024, 3, 25},
                      DateCase{&kMonthFirst, "25/03/2024", 0, 0, 0},
                      DateCase{&kFallbacks, "03/25/24", 2024, 3, 25},
                      DateCase{&kFallbacks, "25/03/24", 0, 0, 0},
                      DateCase{&kYearFirst, "2024-03-25", 2024, 3, 25},
                      DateCase{&kYearFirst, "24-3-25", 2024, 3, 25},
                      DateCase{&kYearFirst, "73-03-25", 2073, 3, 25},
                      DateCase{&kYearFirst, "03-25", 2024, 3, 25},
                      DateCase{&kYearFirst, "2024-03-25-", 2024, 3, 25},
                      DateCase{&kYearFirst, "25-03-2024", 0, 0, 0},
                      DateCase{&kYearFirst, "2024/03/25", 0, 0, 0},
                      DateCase{&kDots, "25.03.2024", 2024, 3, 25},
                      DateCase{&kDots, "25.03.2024.", 2024, 3, 25},
                      DateCase{&kDots, "25. 3. 2024", 2024, 3, 25},
                      DateCase{&kDots, "25.03", 2024, 3, 25},
                      DateCase{&kDots, "25/03/2024", 0, 0, 0}));

// The first letter that names a part fixes the whole order and the rest of the format is ignored:
// "d/y/m" still reads day, month, year. An "e" counts as a year letter, a "g" is passed over, and
// a format with no such letter means month first.
TEST(DateOrderTest, FirstOrderLetterOfTheFormatDecides) {
  struct Case {
    const char* format;
    const char* text;  // always reads as 25 March 2024
  };
  const Case cases[] = {{"dd/MM/yyyy", "25/03/2024"}, {"D/M/Y", "25/03/2024"},
                        {"MM/dd/yyyy", "03/25/2024"}, {"yy/MM/dd", "2024/03/25"},
                        {"YYYY/MM/DD", "2024/03/25"}, {"ee/MM/dd", "2024/03/25"},
                        {"gg e/M/d", "2024/03/25"},   {"", "03/25/2024"},
                        {"\\/.-", "03/25/2024"},      {"d/y/m", "25/03/2024"}};
  for (const Case& c : cases) {
    // Starting from a copy of kDayFirst keeps "/" as the separator in each case, so the format is
    // the only thing that varies.
    RegionalSettings s = kDayFirst;
    s.short_date_format = c.format;
    EXPECT_EQ(TextToDate(c.text, s, kCurrentYear), Date(2024, 3, 25)) << c.format;
  }
}

// The window covers the hundred years from current year - 50. For 2051 it starts at 2001, so "00"
// must be 2100; for 2049 it starts at 1999, so "99" is still 1999; for 2100 it starts at 2050, so
// "50" is 2050 and "49" is 2149.
TEST(TwoDigitYearTest, WindowStartsFiftyYearsBeforeTheCurrentYear) {
  struct Case {
    int current_year;
    const char* text;
    int year;
  };
  const Case cases[] = {{2024, "25/03/24", 2024}, {2024, "25/03/73", 2073},
                        {2024, "25/03/74", 1974}, {2024, "25/03/99", 1999},
                        {2024, "25/03/00", 2000}, {2000, "25/03/49", 2049},
                        {2000, "25/03/50", 1950}, {2000, "25/03/00", 2000},
                        {2050, "25/03/00", 2000}, {2050, "25/03/99", 2099},
                        {2051, "25/03/00", 2100}, {2049, "25/03/99", 1999},
                        {2100, "25/03/49", 2149}, {2100, "25/03/50", 2050}};
  for (const Case& c : cases) {
    EXPECT_EQ(TextToDate(c.text, kDayFirst, c.current_year), Date(c.year, 3, 25))
        << c.text << " in " << c.current_year;
  }
  // A day and month alone take the current year.
  EXPECT_EQ(TextToDate("29/02", kDayFirst, 2028), Date(2028, 2, 29));
  // 2027 is not a leap year, so the added year makes a well-formed day and month invalid.
  EXPECT_THROW(TextToDate("29/02", kDayFirst, 2027), EConvertError);
}

// ---- TextToTime ----

struct TimeCase {
  const RegionalSettings* settings;
  std::string text;
  // The mark is -1 and not 0 because hour 0 is a valid result, as in "00:10:00".
  int hour, minute, second, millisecond;  // hour -1: the text does not convert
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextToTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TextToTimeTest, ReadsOrRejects) {
  const TimeCase& c = GetParam();
  if (c.hour >= 0) {
    EXPECT_EQ(TextToTime(c.text, *c.settings), Time(c.hour, c.minute, c.second, c.millisecond));
  } else {
    EXPECT_EQ(ConvertErrorOf([&] { TextToTime(c.text, *c.settings); }),
              "'" + c.text + "' is not a valid time");
  }
}

// A marker may stand before or after the time, in upper or lower case, but not on both sides. With
// one, the hour must be 1 to 12: "12:30am" is 0:30 and "12 PM" stays 12:00, while "0:30AM" and
// "13:00 PM" fail. The digits after the decimal mark are a count of milliseconds and not a
// fraction, so "33.5" is 5 ms, "33.050" is 50 ms and "33.1000" is out of range. They need seconds
// before them, hence "14:07.5" fails.
INSTANTIATE_TEST_SUITE_P(
    ColonAndPoint, TextToTimeTest,
    ::testing::Values(
        TimeCase{&kDayFirst, "14:07:33", 14, 7, 33, 0}, TimeCase{&kDayFirst, "14:07", 14, 7, 0, 0},
        TimeCase{&kDayFirst, "14", 14, 0, 0, 0}, TimeCase{&kDayFirst, "00:10:00", 0, 10, 0, 0},
        TimeCase{&kDayFirst, " 14 : 07 : 33 ", 14, 7, 33, 0},
        TimeCase{&kDayFirst, "2:07PM", 14, 7, 0, 0}, TimeCase{&kDayFirst, "2:07 pm", 14, 7, 0, 0},
        TimeCase{&kDayFirst, "2:07 Pm  ", 14, 7, 0, 0},
        TimeCase{&kDayFirst, "PM 2:07", 14, 7, 0, 0}, TimeCase{&kDayFirst, "pm2", 14, 0, 0, 0},
        TimeCase{&kDayFirst, "12:30am", 0, 30, 0, 0}, TimeCase{&kDayFirst, "12 PM", 12, 0, 0, 0},
        TimeCase{&kDayFirst, "11:59:59.999 PM", 23, 59, 59, 999},
        TimeCase{&kDayFirst, "14:07:33.5", 14, 7, 33, 5},
        TimeCase{&kDayFirst, "14:07:33.050", 14, 7, 33, 50},
        TimeCase{&kDayFirst, "23:59:59.999", 23, 59, 59, 999},
        TimeCase{&kDayFirst, "0:30AM", -1, 0, 0, 0}, TimeCase{&kDayFirst, "13:00 PM", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "AM 2:07 PM", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "24:00", -1, 0, 0, 0}, TimeCase{&kDayFirst, "14:60", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "14:07:60", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "14:07:33.1000", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "14.07.33", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "14:07:33xyz", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "14:07.5", -1, 0, 0, 0}, TimeCase{&kDayFirst, "14:", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "14:07:", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "14:07:33.", -1, 0, 0, 0}, TimeCase{&kDayFirst, "", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "pm", -1, 0, 0, 0}, TimeCase{&kDayFirst, ":07", -1, 0, 0, 0},
        TimeCase{&kDayFirst, "\t14:07", -1, 0, 0, 0}));

// The user's own markers add to AM and PM and do not replace them, but must be given whole: "2:07
// p.m." and "2:07 PM" both read, "2:07 p" does not.
INSTANTIATE_TEST_SUITE_P(
    OtherSettings, TextToTimeTest,
    ::testing::Values(
        // "." as time separator: the fixed tolerance text no longer reads.
        TimeCase{&kDots, "14.07.33", 14, 7, 33, 0}, TimeCase{&kDots, "14.07.33,5", 14, 7, 33, 5},
        TimeCase{&kDots, "00:10:00", -1, 0, 0, 0}, TimeCase{&kDots, "14.07.33.5", -1, 0, 0, 0},
        // Empty AM/PM texts are not looked for; "AM" and "PM" still are.
        TimeCase{&kDots, "2.07 PM", 14, 7, 0, 0}, TimeCase{&kDots, "2.07 am", 2, 7, 0, 0},
        TimeCase{&kOwnMarkers, "2:07 p.m.", 14, 7, 0, 0},
        TimeCase{&kOwnMarkers, "P.M. 2:07", 14, 7, 0, 0},
        TimeCase{&kOwnMarkers, "2:07 PM", 14, 7, 0, 0},
        TimeCase{&kOwnMarkers, "2:07 pm", 14, 7, 0, 0},
        TimeCase{&kOwnMarkers, "12:07 a.m.", 0, 7, 0, 0},
        TimeCase{&kOwnMarkers, "2:07 p", -1, 0, 0, 0},
        TimeCase{&kFallbacks, "2:07:33.250 pm", 14, 7, 33, 250}));

TEST(TextToTimeMarkerTest, UsersAmTextIsTriedBeforePm) {
  // A user's AM text that is also a prefix of "PM" wins, as the markers are tried in order.
  RegionalSettings s = kDayFirst;
  s.am_text = "P";
  // A result of 2:07 proves that "P" was taken as the AM text; read as PM, it would be 14:07.
  EXPECT_EQ(TextToTime("P 2:07", s), Time(2, 7, 0));
  EXPECT_THROW(TextToTime("2:07 PM", s), EConvertError);  // "P" matches, then "M" is left
}

// ---- TextToDateTime ----

struct DateTimeCase {
  const RegionalSettings* settings;
  std::string text;
  // An optional is used because no number is free to be a mark: 0 is midnight on day 0 and
  // negative values are earlier dates.
  std::optional<TDateTime> value;
};

void PrintTo(const DateTimeCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextToDateTimeTest : public ::testing::TestWithParam<DateTimeCase> {};

TEST_P(TextToDateTimeTest, ReadsOrRejects) {
  const DateTimeCase& c = GetParam();
  if (c.value) {
    EXPECT_EQ(TextToDateTime(c.text, *c.settings, kCurrentYear), *c.value);
  } else {
    EXPECT_EQ(ConvertErrorOf([&] { TextToDateTime(c.text, *c.settings, kCurrentYear); }),
              "'" + c.text + "' is not a valid date and time");
  }
}

// After a date and a full time, leftover text is ignored, so "25/03/2024 14:07:33xyz" reads. The
// same leftover without a date is refused, because the second attempt takes the whole text as a
// time, under the strict rules of TextToTime. That attempt also explains why a bad date followed
// by a good time, as in "31/02/2024 14:07", fails and does not fall back to 14:07. The separator
// after a complete date may also stand where the blank would, as in "25/03/2024/14:07".
INSTANTIATE_TEST_SUITE_P(
    Table, TextToDateTimeTest,
    ::testing::Values(
        DateTimeCase{&kDayFirst, "25/03/2024 14:07:33", Date(2024, 3, 25) + Time(14, 7, 33)},
        DateTimeCase{&kDayFirst, "25/03/2024 ", Date(2024, 3, 25)},
        DateTimeCase{&kDayFirst, "25/03/2024", Date(2024, 3, 25)},
        DateTimeCase{&kDayFirst, "25/03/2024/ ", Date(2024, 3, 25)},
        DateTimeCase{&kDayFirst, "25/03/2024 14:07:33xyz", Date(2024, 3, 25) + Time(14, 7, 33)},
        DateTimeCase{&kDayFirst, "25/03/2024 2:07 PM", Date(2024, 3, 25) + Time(14, 7, 0)},
        DateTimeCase{&kDayFirst, "25/03/2024/14:07", Date(2024, 3, 25) + Time(14, 7, 0)},
        DateTimeCase{&kDayFirst, "25/03 14:07", Date(2024, 3, 25) + Time(14, 7, 0)},
        DateTimeCase{&kDayFirst, "25/03/24 14:07:33.5", Date(2024, 3, 25) + Time(14, 7, 33, 5)},
        // Either part failing: the whole text is read as a time on day 0.
        DateTimeCase{&kDayFirst, "14:07:33", Time(14, 7, 33)},
        DateTimeCase{&kDayFirst, "14", Time(14, 0, 0)},
        DateTimeCase{&kDayFirst, "2:07 pm", Time(14, 7, 0)},
        DateTimeCase{&kDayFirst, "14:07:33xyz", {}},
        DateTimeCase{&kDayFirst, "25/03/2024 xyz", {}},
        DateTimeCase{&kDayFirst, "25/03/2024 24:00", {}},
        DateTimeCase{&kDayFirst, "31/02/2024 14:07", {}},
        DateTimeCase{&kDayFirst, "25/03/", {}},
        DateTimeCase{&kDayFirst, "", {}},
        DateTimeCase{&kDots, "25.03.2024 14.07.33", Date(2024, 3, 25) + Time(14, 7, 33)},
        DateTimeCase{&kMonthFirst, "03/25/2024 2:07 PM", Date(2024, 3, 25) + Time(14, 7, 0)},
        DateTimeCase{&kYearFirst, "2024-03-25 14:07:33", Date(2024, 3, 25) + Time(14, 7, 33)}));

TEST(TextToDateTimeTest, BeforeTheOriginTheTimeCountsForwardFromTheDay) {
  const TDateTime day = Date(1800, 1, 1);
  // The checks below mean something only for a day before the origin, so the test stops here if
  // the day is not negative.
  ASSERT_LT(day, 0);
  const TDateTime value = TextToDateTime("01/01/1800 06:00", kDayFirst, kCurrentYear);
  // trunc rounds toward zero and must give back the day, which holds only if the time was taken
  // away from the negative number and not added.
  EXPECT_EQ(std::trunc(value), day);
  EXPECT_DOUBLE_EQ(std::fabs(value - day), 0.25);
  // The day is -1 and noon is 0.5, stored as -1 - 0.5 = -1.5. A plain sum would give -0.5, whose
  // whole part is day 0, the wrong date.
  EXPECT_EQ(TextToDateTime("29/12/1899 12:00", kDayFirst, kCurrentYear), -1.5);
}

// Markers, header names and version keys fold case for A-Z only: a Latin-1 letter such as
// 0xC3 is not the same as 0xE3, whatever the locale.
TEST(AsciiCaseTest, OnlyAsciiLettersFold) {
  // Goes through all 256 byte values, so those above 127, negative where char is signed, are
  // covered too.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    const char expected = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : c;
    EXPECT_EQ(platform::LowerAscii(c), expected) << byte;
  }
  EXPECT_EQ(platform::LowerAscii("Set-COOKIE \xC3"), "set-cookie \xC3");
  EXPECT_TRUE(platform::EqualsIgnoringCase("StringFileInfo", "stringfileINFO"));
  // 0xC3 and 0xE3 lie 32 apart, just like "A" and "a", so folding by that distance without
  // checking for A-Z would wrongly make them equal.
  EXPECT_FALSE(platform::EqualsIgnoringCase("vers\xC3o", "vers\xE3o"));
  // The shorter text is a prefix of the longer one, so a comparison that stopped at the end of the
  // first would wrongly pass.
  EXPECT_FALSE(platform::EqualsIgnoringCase("close", "closed"));
}

}  // namespace
}  // namespace corvane::service
