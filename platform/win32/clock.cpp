// The system clock as local time on Windows.
//
// On the NT family the right to set the clock is the system-time privilege, which the
// process token holds disabled until it is enabled; once enabled it stays enabled for the
// rest of the process. The 9x family has no tokens: the clock is set at once.

#include "platform/clock.h"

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

// Enables the system-time privilege in the process token. Returns false when the clock must
// not be set; true when it may be tried (privilege enabled, or no token to adjust).
bool EnableSystemTimePrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), kTokenAdjustAndQuery, &token)) return true;

  TOKEN_PRIVILEGES request{};
  if (!::LookupPrivilegeValueA(nullptr, "SeSystemtimePrivilege", &request.Privileges[0].Luid)) {
    ::CloseHandle(token);
    return false;
  }
  request.PrivilegeCount = 1;
  request.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;

  TOKEN_PRIVILEGES previous{};
  DWORD previous_length = 0;
  if (!::AdjustTokenPrivileges(token, FALSE, &request, sizeof previous, &previous, &previous_length)) {
    ::CloseHandle(token);
    return false;
  }
  // The call succeeds also when the token does not hold the privilege; only the last error
  // (ERROR_NOT_ALL_ASSIGNED) tells.
  if (::GetLastError() != 0) {
    ::CloseHandle(token);
    return false;
  }
  ::CloseHandle(token);
  return true;
}

}  // namespace

SystemTime GetLocalTime() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDayOfWeek, now.wDay,
          now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

bool SetLocalTimeWithRight(const SystemTime& time) {
  if (kPlatformIdAtStart == VER_PLATFORM_WIN32_NT && !EnableSystemTimePrivilege()) return false;
  SYSTEMTIME value{time.wYear, time.wMonth, time.wDayOfWeek, time.wDay,
                   time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
  return ::SetLocalTime(&value) != 0;
}

}  // namespace corvane::platform
