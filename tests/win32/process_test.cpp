// The launcher's own process facts and starting a program with a show state.
#include <gtest/gtest.h>

#include <string>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

// Runs the probe with a show state in its start-up information; its exit code is the state
// it read.
int ShowStateSeenByChild(bool give_state, WORD show_state) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (give_state) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show_state;
  }
  PROCESS_INFORMATION process{};
  std::string command = std::string("\"") + CORVANE_SHOW_STATE_PROBE + "\"";
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return static_cast<int>(code);
}

TEST(Win32Process, ExecutablePathNamesThisProgram) {
  const std::string path = ExecutablePath();
  EXPECT_TRUE(FileExists(path)) << path;
  EXPECT_NE(path.find("win32_platform_tests"), std::string::npos) << path;
}

TEST(Win32Process, StartupShowStateComesFromTheStartupInformation) {
  EXPECT_EQ(ShowStateSeenByChild(true, SW_SHOWMAXIMIZED), kShowMaximized);
  EXPECT_EQ(ShowStateSeenByChild(true, SW_SHOWMINNOACTIVE), kShowMinNoActive);
  EXPECT_EQ(ShowStateSeenByChild(false, 0), kShowNormal);
}

TEST(Win32Process, WinExecStartsAProgramAndReportsMissingOnes) {
  EXPECT_GT(WinExec(CORVANE_SHOW_STATE_PROBE, kShowMaximized), 31u);
  EXPECT_LE(WinExec("c:\\no-such-folder\\corvane.exe", kShowMaximized), 31u);
}

}  // namespace
}  // namespace corvane::platform
