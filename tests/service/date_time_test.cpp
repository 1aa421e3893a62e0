/*
 * Checks that a date becomes a whole number of days from 30 December 1899, that a time becomes a
 * fraction of one day, and that parts out of range are refused.
 */
#include "service/date_time.h"

#include <gtest/gtest.h>

#include <array>

namespace corvane::service {
namespace {

TEST(EncodeDateTest, CountsDaysFromTheEndOf1899) {
  struct Case {
    int year, month, day;
    double days;
  };
  const Case cases[] = {{1899, 12, 30, 0},     {1899, 12, 31, 1},       {1900, 1, 1, 2},
                        {1899, 12, 29, -1},    {1900, 3, 1, 61},        {2000, 1, 1, 36526},
                        {2024, 3, 25, 45376},  {2008, 12, 14, 39796},   {1, 1, 1, -693593},
                        {9999, 12, 31, 2958465}, {1600, 2, 29, -109512}};
  for (const Case& c : cases) {
    // Starts at a value no row expects, so the row for day 0 cannot pass unless the call really
    // stores its result.
    TDateTime value = 0.5;
    ASSERT_TRUE(TryEncodeDate(c.year, c.month, c.day, value))
        << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(value, c.days) << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(EncodeDateTest, RejectsDatesOutsideTheCalendar) {
  const int cases[][3] = {{0, 1, 1},     {10000, 1, 1}, {2024, 0, 1},  {2024, 13, 1},
                          {2024, 1, 0},  {2024, 1, 32}, {2023, 2, 29}, {1900, 2, 29},
                          {2024, 4, 31}, {-5, 1, 1}};
  for (const auto& c : cases) {
    TDateTime value = 7;
    EXPECT_FALSE(TryEncodeDate(c[0], c[1], c[2], value)) << c[0] << "-" << c[1] << "-" << c[2];
    // A refused date must leave the caller's variable as it was.
    EXPECT_EQ(value, 7);
  }
}

TEST(EncodeTimeTest, FractionOfADay) {
  TDateTime value = 0;
  ASSERT_TRUE(TryEncodeTime(12, 0, 0, 0, value));
  EXPECT_EQ(value, 0.5);
  ASSERT_TRUE(TryEncodeTime(6, 0, 0, 0, value));
  EXPECT_EQ(value, 0.25);
  ASSERT_TRUE(TryEncodeTime(0, 0, 0, 0, value));
  EXPECT_EQ(value, 0.0);
  ASSERT_TRUE(TryEncodeTime(23, 59, 59, 999, value));
  // The last millisecond of the day, out of 24 * 60 * 60 * 1000 = 86400000, still stays below 1.
  EXPECT_EQ(value, 86399999.0 / 86400000.0);
  // Each row puts just one part out of range, so one missing check is enough to fail.
  for (auto [h, m, s, ms] : {std::array{24, 0, 0, 0}, std::array{0, 60, 0, 0},
                             std::array{0, 0, 60, 0}, std::array{0, 0, 0, 1000},
                             std::array{-1, 0, 0, 0}}) {
    EXPECT_FALSE(TryEncodeTime(h, m, s, ms, value)) << h << ":" << m << ":" << s << "." << ms;
  }
}

}  // namespace
}  // namespace corvane::service
