// The clock's NT path under Wine. Wine's token holds the system-time privilege, so enabling it
// succeeds; Wine itself then accepts only the time it already has (a no-op) and refuses any
// other with ERROR_PRIVILEGE_NOT_HELD (1314). The host's clock is never touched.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

SystemTime Tomorrow(SystemTime time) {
  time.wDay = time.wDay >= 28 ? 1 : time.wDay + 1;
  if (time.wDay == 1) time.wMonth = time.wMonth == 12 ? 1 : time.wMonth + 1;
  time.wDayOfWeek = (time.wDayOfWeek + 1) % 7;
  return time;
}

TEST(Win32Clock, LocalTimeIsAPlausibleRecord) {
  SystemTime now = GetLocalTime();
  EXPECT_GE(now.wYear, 2000);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_LE(now.wDayOfWeek, 6);
  EXPECT_LE(now.wHour, 23);
  EXPECT_LE(now.wMilliseconds, 999);
}

TEST(Win32Clock, PrivilegePathLeadsToSetLocalTime) {
  // The current time again: the only value Wine accepts, so true means every step of the
  // privilege path passed and SetLocalTime was called.
  EXPECT_TRUE(SetLocalTimeWithRight(GetLocalTime()));

  // The privilege stays enabled in the process token afterwards.
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  LUID system_time{};
  ASSERT_TRUE(::LookupPrivilegeValueA(nullptr, "SeSystemtimePrivilege", &system_time));
  PRIVILEGE_SET wanted{1, PRIVILEGE_SET_ALL_NECESSARY, {{system_time, 0}}};
  BOOL held = FALSE;
  ASSERT_TRUE(::PrivilegeCheck(token, &wanted, &held));
  EXPECT_TRUE(held);
  ::CloseHandle(token);
}

TEST(Win32Clock, RefusedTimeGivesFalseAndLeavesTheClock) {
  const SystemTime before = GetLocalTime();
  EXPECT_FALSE(SetLocalTimeWithRight(Tomorrow(before)));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_EQ(GetLocalTime().wDay, before.wDay);
}

}  // namespace
}  // namespace corvane::platform
