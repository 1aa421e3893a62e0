// The launcher's own process facts and starting a program with a show state.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/win32/windows_internal.h"
#include "tests/common/win32_files.h"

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

// Which program a command line started: the path the probe noted, empty when none did.
std::string ProgramStartedBy(const std::string& command_line, const std::string& note) {
  ::DeleteFileA(note.c_str());
  ::SetEnvironmentVariableA("CORVANE_PROBE_NOTE", note.c_str());
  const unsigned result = WinExec(command_line, kShowMaximized);
  ::SetEnvironmentVariableA("CORVANE_PROBE_NOTE", nullptr);
  if (result <= 31) return {};
  for (int wait = 0; wait < 200 && !FileExists(note); ++wait) ::Sleep(50);
  ::Sleep(200);  // the probe has opened the note; let it finish writing
  std::string text;
  if (FILE* file = std::fopen(note.c_str(), "r")) {
    char buffer[MAX_PATH + 1] = {};
    text.assign(buffer, std::fread(buffer, 1, MAX_PATH, file));
    std::fclose(file);
  }
  return text;
}

// The product in a folder with a blank, and a program named by the path's first word: the
// unquoted line starts the wrong one, the line the launcher uses starts the product.
TEST(Win32Process, AQuotedPathWithBlanksStartsThatProgramAndNothingElse) {
  testing::Win32TempFolder folder;
  ASSERT_TRUE(::CreateDirectoryA((folder / "Program Files").c_str(), nullptr));
  const std::string product = folder / "Program Files\\corvane.exe";
  const std::string decoy = folder / "Program.exe";
  ASSERT_TRUE(::CopyFileA(CORVANE_SHOW_STATE_PROBE, product.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileA(CORVANE_SHOW_STATE_PROBE, decoy.c_str(), FALSE));
  const std::string note = folder / "started.txt";

  EXPECT_EQ(ProgramStartedBy(product, note), decoy);
  EXPECT_EQ(ProgramStartedBy(CommandLineOf(product), note), product);
}

}  // namespace
}  // namespace corvane::platform
