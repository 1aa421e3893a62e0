#include <gtest/gtest.h>
#include <sys/capability.h>

#include <chrono>
#include <ctime>

#include "platform/clock.h"

namespace corvane::platform {
namespace {

bool HoldsClockRight(cap_flag_t set) {
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return true;  // unknown: assume the worst
  cap_flag_value_t value = CAP_SET;
  const bool known = cap_get_flag(caps, CAP_SYS_TIME, set, &value) == 0;
  cap_free(caps);
  return !known || value == CAP_SET;
}

TEST(SetLocalTimeWithRight, WithoutTheRightLeavesTheClockAloneAndFails) {
  // The setter is called only where it cannot succeed: tests run with CAP_SYS_TIME dropped
  // from the bounding set, so even root has nothing to raise.
  if (HoldsClockRight(CAP_PERMITTED)) {
    GTEST_SKIP() << "this process may set the clock; run the tests with capsh --drop=cap_sys_time";
  }
  SystemTime far_away;
  far_away.wYear = 2001;
  far_away.wMonth = 1;
  far_away.wDay = 1;
  far_away.wHour = 12;
  EXPECT_FALSE(SetLocalTimeWithRight(far_away));
  EXPECT_GT(GetLocalTime().wYear, 2001) << "the clock was moved";
  EXPECT_FALSE(HoldsClockRight(CAP_EFFECTIVE));
}

TEST(GetLocalTime, ReadsTheLocalWallClock) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const SystemTime now = GetLocalTime();
    const std::time_t after = std::time(nullptr);
    if (before != after) continue;  // a second boundary passed in between: read again
    std::tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(now.wYear, local.tm_year + 1900);
    EXPECT_EQ(now.wMonth, local.tm_mon + 1);
    EXPECT_EQ(now.wDay, local.tm_mday);
    EXPECT_EQ(now.wDayOfWeek, local.tm_wday);
    EXPECT_EQ(now.wHour, local.tm_hour);
    EXPECT_EQ(now.wMinute, local.tm_min);
    EXPECT_EQ(now.wSecond, local.tm_sec);
    EXPECT_LT(now.wMilliseconds, 1000);
    return;
  }
  FAIL() << "the clock kept crossing second boundaries";
}

}  // namespace
}  // namespace corvane::platform
