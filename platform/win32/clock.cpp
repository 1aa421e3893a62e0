// The system clock as local time on Windows.
//
// On the NT family the right to set the clock is the system-time privilege, which the
// process token holds disabled until it is enabled; once enabled it stays enabled for the
// rest of the process. The 9x family has no tokens: the clock is set at once.

#include "platform/clock.h"

#include "platform/win32/clock_calls.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

constexpr DWORD kTokenAdjustAndQuery = 0x28;  // TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY

// dwPlatformId as GetVersionExA reported it when the program started; 0 when that failed.
DWORD QueryPlatformId() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  if (!::GetVersionExA(&info)) return 0;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  return info.dwPlatformId;
}

const DWORD kPlatformIdAtStart = QueryPlatformId();

// One-entry TOKEN_PRIVILEGES: a 32-bit count, one LUID and its attribute word.
static_assert(sizeof(TOKEN_PRIVILEGES) == 16, "one-entry privilege record");

class WindowsClockCalls : public win32::ClockCalls {
 public:
  BOOL OpenProcessToken(DWORD desired_access, HANDLE* token) override {
    return ::OpenProcessToken(::GetCurrentProcess(), desired_access, token);
  }
  BOOL LookupPrivilegeValueA(const char* name, LUID* luid) override {
    return ::LookupPrivilegeValueA(nullptr, name, luid);
  }
  BOOL AdjustTokenPrivileges(HANDLE token, TOKEN_PRIVILEGES* request, DWORD previous_capacity,
                             TOKEN_PRIVILEGES* previous, DWORD* previous_length) override {
    return ::AdjustTokenPrivileges(token, FALSE, request, previous_capacity, previous, previous_length);
  }
  DWORD GetLastError() override { return ::GetLastError(); }
  BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
  BOOL SetLocalTime(const SYSTEMTIME* time) override { return ::SetLocalTime(time); }
};

// Enables the system-time privilege in the process token. Returns false when the clock must
// not be set; true when it may be tried (privilege enabled, or no token to adjust).
bool EnableSystemTimePrivilege(win32::ClockCalls& calls) {
  HANDLE token = nullptr;
  if (!calls.OpenProcessToken(kTokenAdjustAndQuery, &token)) return true;

  TOKEN_PRIVILEGES request{};
  if (!calls.LookupPrivilegeValueA("SeSystemtimePrivilege", &request.Privileges[0].Luid)) {
    calls.CloseHandle(token);
    return false;
  }
  request.PrivilegeCount = 1;
  request.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;

  TOKEN_PRIVILEGES previous{};
  DWORD previous_length = 0;
  if (!calls.AdjustTokenPrivileges(token, &request, sizeof previous, &previous, &previous_length)) {
    calls.CloseHandle(token);
    return false;
  }
  // The call succeeds also when the token does not hold the privilege; only the last error
  // (ERROR_NOT_ALL_ASSIGNED) tells.
  const bool enabled = calls.GetLastError() == 0;
  calls.CloseHandle(token);
  return enabled;
}

}  // namespace

SystemTime GetLocalTime() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
          now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

bool SetLocalTimeWithRight(const SystemTime& time) {
  return win32::SetLocalTimeWithRight(time, win32::SystemClockCalls(),
                                      kPlatformIdAtStart == VER_PLATFORM_WIN32_NT);
}

namespace win32 {

ClockCalls& SystemClockCalls() {
  static WindowsClockCalls calls;
  return calls;
}

bool SetLocalTimeWithRight(const SystemTime& time, ClockCalls& calls, bool nt_family) {
  if (nt_family && !EnableSystemTimePrivilege(calls)) return false;
  const SYSTEMTIME value{time.wYear, time.wMonth, time.wDayOfWeek, time.wDay,
                         time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
  if (!calls.SetLocalTime(&value)) return false;
  calls.SetLocalTime(&value);
  return true;
}

}  // namespace win32

}  // namespace corvane::platform
