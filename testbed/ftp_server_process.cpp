/*
 * Forks the Python server with its standard output on a pipe, then blocks the constructor until
 * the script's first line names the port. Stop also serves the failed start, because a constructor
 * that throws gets no destructor call.
 */
#include "testbed/ftp_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace corvane::testbed {

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has pyftpdlib
constexpr int kStartTimeoutMs = 15000;

}  // namespace

FtpServerProcess::FtpServerProcess(const std::string& script, const std::string& root,
                                   const std::string& settings_file, const std::vector<std::string>& options) {
  std::vector<std::string> arguments = {kPython, script, "--root", root, "--settings", settings_file};
  arguments.insert(arguments.end(), options.begin(), options.end());
  // These pointers lead into the strings of arguments, which must stay unchanged until execv.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  // Both pipe ends close at execv, but the copy dup2 makes lacks the flag, so standard output
  // stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(kPython, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  // The line may arrive in pieces; a child that exits early gives end of file, ending the wait at
  // once.
  while (line.find('\n') == std::string::npos) {
    pollfd entry{out[0], POLLIN, 0};
    char buffer[64];
    ssize_t n = ::poll(&entry, 1, kStartTimeoutMs) > 0 ? ::read(out[0], buffer, sizeof buffer) : 0;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  constexpr std::string_view kReady = "ready ";
  // "ready 2121\n" gives 2121; any other start gives 0, rejected below.
  const long port = line.compare(0, kReady.size(), kReady) == 0
                        ? std::strtol(line.c_str() + kReady.size(), nullptr, 10)
                        : 0;
  if (port <= 0 || port > 65535) {
    Stop();
    throw std::runtime_error("the FTP server did not start (" + script + ")");
  }
  port_ = static_cast<std::uint16_t>(port);
}

FtpServerProcess::~FtpServerProcess() { Stop(); }

void FtpServerProcess::Stop() {
  // The guard matters: kill with -1 would signal every process it may.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace corvane::testbed
