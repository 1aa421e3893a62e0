// The system clock as local time on POSIX systems.
//
// The right to set the clock is CAP_SYS_TIME. A process that holds it in its permitted set
// but not in its effective set raises it there first (the counterpart of enabling a
// privilege in a Windows access token) and leaves it raised. A process without it in the
// permitted set cannot obtain it: the clock is then left alone and the result is false.
//
// Local time is the system's zone for a launcher that runs above its caller (a file
// capability): see KeepToTheSystemZone.

#include "platform/clock.h"

#include <sys/capability.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/process.h"

namespace corvane::platform {
namespace {

constexpr long kNanosecondsPerMillisecond = 1'000'000;

enum class ClockRight { kEffective, kRaised, kMissing };

ClockRight ObtainClockRight() {
  cap_t caps = cap_get_proc();
  if (caps == nullptr) return ClockRight::kMissing;
  ClockRight result = ClockRight::kMissing;
  cap_flag_value_t permitted = CAP_CLEAR;
  cap_flag_value_t effective = CAP_CLEAR;
  if (cap_get_flag(caps, CAP_SYS_TIME, CAP_PERMITTED, &permitted) == 0 &&
      cap_get_flag(caps, CAP_SYS_TIME, CAP_EFFECTIVE, &effective) == 0 && permitted == CAP_SET) {
    if (effective == CAP_SET) {
      result = ClockRight::kEffective;
    } else {
      cap_value_t wanted[] = {CAP_SYS_TIME};
      if (cap_set_flag(caps, CAP_EFFECTIVE, 1, wanted, CAP_SET) == 0 && cap_set_proc(caps) == 0) {
        result = ClockRight::kRaised;
      }
    }
  }
  cap_free(caps);
  return result;
}

// The caller of a launcher that runs above it could name any zone in TZ ("XXX-24" moves every
// reading and the moment set by a day). Such a launcher drops TZ from its environment before
// its first reading of local time, and the C library then takes the system's zone by its own
// rule: /etc/localtime, UTC when there is none. Dropped rather than set to ":/etc/localtime":
// that is the same file by the same rule, so naming it adds nothing but a second place for the
// path. tzset reads the environment again, whatever was read before. The launcher runs no
// thread of its own that could read the environment meanwhile. The product it starts inherits
// the environment without TZ, and so keeps to the system's zone too.
void KeepToTheSystemZone() {
  static const bool kept = [] {
    if (RunsAboveItsCaller()) ::unsetenv("TZ");
    ::tzset();
    return true;
  }();
  static_cast<void>(kept);
}

}  // namespace

SystemTime GetLocalTime() {
  KeepToTheSystemZone();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  SystemTime time;
  time.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
  time.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
  time.wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  time.wDay = static_cast<std::uint16_t>(local.tm_mday);
  time.wHour = static_cast<std::uint16_t>(local.tm_hour);
  time.wMinute = static_cast<std::uint16_t>(local.tm_min);
  // A leap second reads as the last second of its minute, as SYSTEMTIME has no second 60.
  time.wSecond = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  time.wMilliseconds = static_cast<std::uint16_t>(now.tv_nsec / kNanosecondsPerMillisecond);
  return time;
}

bool SetLocalTimeWithRight(const SystemTime& time) {
  if (ObtainClockRight() == ClockRight::kMissing) return false;
  KeepToTheSystemZone();

  std::tm local{};
  local.tm_year = time.wYear - 1900;
  local.tm_mon = time.wMonth - 1;
  local.tm_mday = time.wDay;
  local.tm_hour = time.wHour;
  local.tm_min = time.wMinute;
  local.tm_sec = time.wSecond;
  local.tm_isdst = -1;  // the zone's rules decide, as for a wall-clock reading
  // Fields out of their ranges are refused, as SetLocalTime refuses them, rather than
  // normalised into another date by mktime.
  if (time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 || time.wDay > 31 || time.wHour > 23 ||
      time.wMinute > 59 || time.wSecond > 59 || time.wMilliseconds > 999) {
    return false;
  }
  const int wanted_day = local.tm_mday;
  errno = 0;
  std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1) && errno != 0) return false;
  if (local.tm_mday != wanted_day) return false;  // a day past the month's end, e.g. 31 April

  timespec value{};
  value.tv_sec = seconds;
  value.tv_nsec = static_cast<long>(time.wMilliseconds) * kNanosecondsPerMillisecond;
  return ::clock_settime(CLOCK_REALTIME, &value) == 0;
}

}  // namespace corvane::platform
