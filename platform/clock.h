// The system clock as local time.
#pragma once

#include <cstdint>

namespace corvane::platform {

// Field for field the Windows SYSTEMTIME record.
struct SystemTime {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;  // 0 = Sunday
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
  friend bool operator==(const SystemTime&, const SystemTime&) = default;
};

SystemTime GetLocalTime();

// Obtains the right to set the clock where the system asks for one (the NT system-time
// privilege, CAP_SYS_TIME on POSIX), then sets the local time. False without the right
// (clock untouched) or when the system refuses the time.
bool SetLocalTimeWithRight(const SystemTime& time);

}  // namespace corvane::platform
