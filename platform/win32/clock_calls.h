// The Windows calls that set the clock, one virtual each, so that tests can script every
// outcome of the NT privilege path without ever setting the machine's clock.
#pragma once

#include "platform/clock.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform::win32 {

class ClockCalls {
 public:
  virtual ~ClockCalls() = default;
  // GetCurrentProcess, then OpenProcessToken on it.
  virtual BOOL OpenProcessToken(DWORD desired_access, HANDLE* token) = 0;
  // On the local system.
  virtual BOOL LookupPrivilegeValueA(const char* name, LUID* luid) = 0;
  // Never disables all privileges.
  virtual BOOL AdjustTokenPrivileges(HANDLE token, TOKEN_PRIVILEGES* request, DWORD previous_capacity,
                                     TOKEN_PRIVILEGES* previous, DWORD* previous_length) = 0;
  virtual DWORD GetLastError() = 0;
  virtual BOOL CloseHandle(HANDLE handle) = 0;
  virtual BOOL SetLocalTime(const SYSTEMTIME* time) = 0;
};

// The calls as Windows makes them.
ClockCalls& SystemClockCalls();

// Sets the local time through calls. On the NT family the system-time privilege is enabled
// first: a token that cannot be opened sets the clock directly; a failed lookup or adjustment,
// or a privilege the token does not hold, gives false without setting. A first SetLocalTime
// that succeeds is followed by a second with the same record, since Windows converts with the
// daylight-saving setting in force before the call; the result is that of the first.
bool SetLocalTimeWithRight(const SystemTime& time, ClockCalls& calls, bool nt_family);

}  // namespace corvane::platform::win32
