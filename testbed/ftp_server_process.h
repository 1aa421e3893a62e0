// Runs testbed/ftp_server.py (pyftpdlib) as a child process on 127.0.0.1, on a free port.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testbed {

class FtpServerProcess {
 public:
  // Serves root to the user "corvane" with the password of settings_file; throws when the
  // server does not come up. options: more of the script's options ("--max-cons", "2").
  FtpServerProcess(const std::string& script, const std::string& root,
                   const std::string& settings_file, const std::vector<std::string>& options = {});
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
