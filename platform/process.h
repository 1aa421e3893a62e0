// Starting the product and facts about the launcher's own process.
#pragma once

#include <string>

namespace corvane::platform {

inline constexpr int kShowNormal = 1;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShowMinNoActive = 7;

// The command line that starts program with no arguments: the path as it is, or between double
// quotes when it holds a blank or a tab, so that a folder with blanks in its name starts that
// program and nothing else.
inline std::string CommandLineOf(const std::string& program) {
  if (program.find_first_of(" \t") == std::string::npos) return program;
  return "\"" + program + "\"";
}

// Starts a program from its command line with a show state. Result > 31 means started, as
// the Windows call reports it. On POSIX the program runs detached from the launcher, through
// wine when it is a Windows image and wine is on PATH.
unsigned WinExec(const std::string& command_line, int show_state);

// Full path of the running launcher's executable.
std::string ExecutablePath();

// The show state the launcher itself was started with (kShowNormal when none was given).
int StartupShowState();

// Whether the launcher runs with more privilege than the user who started it: on Linux a
// binary given a file capability (setcap) and run by another user, whose environment is then
// that user's to choose. Such a launcher takes its time zone, regional settings and proxy
// from the system, never from its environment. Windows gives a program no more than its
// caller has: always false there.
bool RunsAboveItsCaller();

// The running process's id.
unsigned long CurrentProcessId();

}  // namespace corvane::platform
