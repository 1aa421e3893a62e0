// Setting the clock on Windows, through scripted clock calls: every outcome of the NT
// privilege path, and the real token path of the process with a setter that only records.
// No test here calls the system's clock setter.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/win32/clock_calls.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

// Runs win32::SetLocalTimeWithRight against two implementations of the ClockCalls interface: one
// answers from a script, the other passes the token calls on to the system and counts the sets.
// The scripted one notes every call in order, so a row also proves which calls are not made. On
// the NT family the path opens the token, looks up and adjusts the privilege, reads the last
// error, closes the token and sets the time twice. A failed lookup or adjustment ends it without a
// set, while a token that cannot be opened does not. The last test only reads the clock.
const SystemTime kNoon{2008, 12, 0, 14, 12, 0, 0, 0};
// Only compared and never handed to the system, so it need not be a real handle.
HANDLE const kToken = reinterpret_cast<HANDLE>(0x1234);

SystemTime FromRecord(const SYSTEMTIME& time) {
  // The day of the week stands before the day in both records: in kNoon, 0 is the weekday and 14
  // the day.
  return {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay,
          time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
}

// What each call answers; the setter's answers in the order of its calls.
struct Script {
  // The defaults describe complete success, so a row names only the answers that differ.
  BOOL open = TRUE;
  BOOL lookup = TRUE;
  BOOL adjust = TRUE;
  // Matters even when adjust is TRUE: AdjustTokenPrivileges also succeeds when the privilege is
  // not held, and only the error code ERROR_NOT_ALL_ASSIGNED tells.
  DWORD last_error = 0;
  std::vector<BOOL> set = {TRUE, TRUE};
};

// Answers each call as the script says and records it, the setter with the time it was given.
struct ScriptedClockCalls : win32::ClockCalls {
  explicit ScriptedClockCalls(Script answers) : script(std::move(answers)) {}
  Script script;
  std::vector<std::string> calls;
  std::vector<SystemTime> times_set;
  // Starts zeroed; a PrivilegeCount of 0 afterwards means that no adjustment was asked for.
  TOKEN_PRIVILEGES request{};

  BOOL OpenProcessToken(DWORD desired_access, HANDLE* token) override {
    calls.push_back("open " + std::to_string(desired_access));
    // Left alone on failure, as there is no token to hand out then.
    if (script.open) *token = kToken;
    return script.open;
  }
  BOOL LookupPrivilegeValueA(const char* name, LUID* luid) override {
    calls.push_back(std::string("lookup ") + name);
    // The test looks for this 20 in the adjustment request, which shows that the looked-up value
    // was passed on.
    if (script.lookup) *luid = LUID{20, 0};
    return script.lookup;
  }
  BOOL AdjustTokenPrivileges(HANDLE token, TOKEN_PRIVILEGES* privileges, DWORD previous_capacity,
                             TOKEN_PRIVILEGES*, DWORD*) override {
    calls.push_back(std::string("adjust") + (token == kToken ? "" : " another token") + " " +
                    std::to_string(previous_capacity));
    // Copied, because the caller's structure need not outlive the call.
    request = *privileges;
    return script.adjust;
  }
  DWORD GetLastError() override {
    // Recorded so that its place is checked too: it must come before the token is closed, since
    // another system call may change the error code.
    calls.push_back("last error");
    return script.last_error;
  }
  BOOL CloseHandle(HANDLE handle) override {
    calls.push_back(handle == kToken ? "close token" : "close another handle");
    return TRUE;
  }
  BOOL SetLocalTime(const SYSTEMTIME* time) override {
    calls.push_back("set");
    times_set.push_back(FromRecord(*time));
    // The time was added just above, so the size is this call's number: the second call gets
    // set[1]. Calls beyond the script are refused.
    return times_set.size() <= script.set.size() ? script.set[times_set.size() - 1] : FALSE;
  }
};

TEST(Win32Clock, PrivilegePathOutcomes) {
  const std::string open = "open 40";  // TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY
  const std::string lookup = "lookup SeSystemtimePrivilege";
  // The size of TOKEN_PRIVILEGES with one entry: 4 bytes for the count, 8 for the LUID and 4 for
  // the attributes.
  const std::string adjust = "adjust 16";
  struct Row {
    const char* name;
    bool nt_family;
    Script script;
    bool result;
    std::vector<std::string> expected_calls;
  } rows[] = {
      {"privilege enabled: set, then set again", true, {}, true,
       {open, lookup, adjust, "last error", "close token", "set", "set"}},
      {"privilege not held: no set", true, {.last_error = ERROR_NOT_ALL_ASSIGNED}, false,
       {open, lookup, adjust, "last error", "close token"}},
      {"adjustment failed: no set", true, {.adjust = FALSE}, false, {open, lookup, adjust, "close token"}},
      {"lookup failed: no set", true, {.lookup = FALSE}, false, {open, lookup, "close token"}},
      {"no token: set directly", true, {.open = FALSE}, true, {open, "set", "set"}},
      {"no token, time refused", true, {.open = FALSE, .set = {FALSE}}, false, {open, "set"}},
      {"time refused: not set again", true, {.set = {FALSE}}, false,
       {open, lookup, adjust, "last error", "close token", "set"}},
      {"second set refused: the first one counts", true, {.set = {TRUE, FALSE}}, true,
       {open, lookup, adjust, "last error", "close token", "set", "set"}},
      {"9x family: no token calls", false, {}, true, {"set", "set"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedClockCalls calls(row.script);
    EXPECT_EQ(win32::SetLocalTimeWithRight(kNoon, calls, row.nt_family), row.result);
    EXPECT_EQ(calls.calls, row.expected_calls);
    for (const SystemTime& time : calls.times_set) EXPECT_TRUE(time == kNoon);
    // Rows that never reach the adjustment have no request to check.
    if (calls.request.PrivilegeCount != 0) {
      EXPECT_EQ(calls.request.PrivilegeCount, 1u);
      EXPECT_EQ(calls.request.Privileges[0].Luid.LowPart, 20u);
      EXPECT_EQ(calls.request.Privileges[0].Attributes, static_cast<DWORD>(SE_PRIVILEGE_ENABLED));
    }
  }
}

// The process's own token with the system's calls; only the setter is a recording one.
struct RecordingSetter : win32::ClockCalls {
  // Every call but the setter goes through this reference, so the privilege really changes in the
  // process's token.
  win32::ClockCalls& system = win32::SystemClockCalls();
  int sets = 0;
  BOOL OpenProcessToken(DWORD access, HANDLE* token) override { return system.OpenProcessToken(access, token); }
  BOOL LookupPrivilegeValueA(const char* name, LUID* luid) override { return system.LookupPrivilegeValueA(name, luid); }
  BOOL AdjustTokenPrivileges(HANDLE token, TOKEN_PRIVILEGES* request, DWORD capacity, TOKEN_PRIVILEGES* previous,
                             DWORD* length) override {
    return system.AdjustTokenPrivileges(token, request, capacity, previous, length);
  }
  DWORD GetLastError() override { return system.GetLastError(); }
  BOOL CloseHandle(HANDLE handle) override { return system.CloseHandle(handle); }
  // Nothing is passed on, so the clock stays as it is; answering TRUE lets the path continue to
  // its second set.
  BOOL SetLocalTime(const SYSTEMTIME*) override {
    ++sets;
    return TRUE;
  }
};

// Wine's token holds the system-time privilege: the real privilege path enables it, the
// setter is reached twice, and the privilege stays enabled afterwards.
TEST(Win32Clock, RealPrivilegePathEnablesThePrivilege) {
  RecordingSetter calls;
  EXPECT_TRUE(win32::SetLocalTimeWithRight(kNoon, calls, true));
  EXPECT_EQ(calls.sets, 2);

  HANDLE token = nullptr;
  // Privileges belong to the token and not to a handle, so this new handle sees what was enabled
  // through the one used before.
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  LUID system_time{};
  ASSERT_TRUE(::LookupPrivilegeValueA(nullptr, "SeSystemtimePrivilege", &system_time));
  PRIVILEGE_SET wanted{1, PRIVILEGE_SET_ALL_NECESSARY, {{system_time, 0}}};
  BOOL held = FALSE;
  // The return value says only that the check could be made; held carries its answer, which is
  // true only for an enabled privilege.
  ASSERT_TRUE(::PrivilegeCheck(token, &wanted, &held));
  EXPECT_TRUE(held);
  ::CloseHandle(token);
}

TEST(Win32Clock, LocalTimeIsAPlausibleRecord) {
  // The actual time is unknown, so only ranges are checked; months count from 1, weekdays from 0
  // to 6.
  SystemTime now = GetLocalTime();
  EXPECT_GE(now.wYear, 2000);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_LE(now.wDayOfWeek, 6);
  EXPECT_LE(now.wHour, 23);
  EXPECT_LE(now.wMilliseconds, 999);
}

}  // namespace
}  // namespace corvane::platform
