// What someone else can plant at a name the launcher opens, on POSIX, and calls that must never
// block on it, run in a child process that the system ends after 10 s, so that a call that does
// block fails its test instead of hanging it.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/common/test_files.h"

namespace corvane::testing {

// In folder, besides what a test puts there itself: a symbolic link to a file elsewhere, a pipe
// and a file of another user (the tests run as root, which may give a file away). The file
// elsewhere and the other user's file hold content.
struct PlantedEntries {
  explicit PlantedEntries(std::string_view content)
      : target(outside.Write("target", content)),
        symbolic_link(folder / "symbolic-link"),
        pipe(folder / "pipe"),
        foreign(folder.Write("foreign", content)) {
    if (::symlink(target.c_str(), symbolic_link.c_str()) != 0 || ::mkfifo(pipe.c_str(), 0600) != 0 ||
        ::chown(foreign.c_str(), 65534, 65534) != 0) {
      throw std::runtime_error("the planted entries cannot be made (the tests run as root)");
    }
  }

  TempFolder outside;
  TempFolder folder;
  const std::string target;
  const std::string symbolic_link;
  const std::string pipe;
  const std::string foreign;
};

// The text call returned in the child ("exception" when it raised one), or "blocked" when the
// child did not end by itself.
inline std::string ResultInChild(const std::function<std::string()>& call) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    ::alarm(10);
    std::string result = "exception";
    try {
      result = call();
    } catch (...) {
    }
    for (std::size_t sent = 0; sent < result.size();) {
      const ssize_t written = ::write(ends[1], result.data() + sent, result.size() - sent);
      if (written <= 0) ::_exit(1);
      sent += static_cast<std::size_t>(written);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string result;
  char buffer[256];
  for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(got));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "blocked";
}

// "blocked", or whether call returned true ("true" or "false"; an exception counts as false).
inline std::string InChild(const std::function<bool()>& call) {
  return ResultInChild([&]() -> std::string {
    try {
      return call() ? "true" : "false";
    } catch (...) {
      return "false";
    }
  });
}

}  // namespace corvane::testing
