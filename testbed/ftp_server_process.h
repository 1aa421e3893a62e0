// Runs testbed/ftp_server.py (pyftpdlib) as a child process on 127.0.0.1, on a free port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace corvane::testbed {

class FtpServerProcess {
 public:
  // Serves root to the user "corvane" with the password of settings_file; throws when the
  // server does not come up.
  FtpServerProcess(const std::string& script, const std::string& root,
                   const std::string& settings_file);
  ~FtpServerProcess();
  FtpServerProcess(const FtpServerProcess&) = delete;
  FtpServerProcess& operator=(const FtpServerProcess&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::testbed
