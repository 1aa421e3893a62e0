// Starting the product and facts about the launcher's own process on Windows.

#include "platform/process.h"

#include "platform/win32/windows_internal.h"

namespace corvane::platform {

unsigned WinExec(const std::string& command_line, int show_state) {
  return ::WinExec(command_line.c_str(), static_cast<UINT>(show_state));
}

std::string ExecutablePath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: try again with more room
  }
}

int StartupShowState() {
  STARTUPINFOA info{};
  info.cb = sizeof info;
  ::GetStartupInfoA(&info);
  if ((info.dwFlags & STARTF_USESHOWWINDOW) != 0) return info.wShowWindow;
  return kShowNormal;
}

bool RunsAboveItsCaller() { return false; }
}  // namespace corvane::platform
