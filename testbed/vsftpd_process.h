// Runs Debian's vsftpd as a child process on 127.0.0.1, on a port of its own, in the foreground:
// the update FTP server as a deployment may run it, beside pyftpdlib (ftp_server_process.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testbed {

class VsftpdProcess {
 public:
  // Serves root read-only to the user "corvane", whose password vsftpd checks for real: PAM's
  // pam_userdb, under a PAM service of this run's own (/etc/pam.d/corvane-test-vsftpd-...,
  // written here and removed with the server), against the SHA-512 crypt of the password of
  // settings_file's "password=" line (ftp_user_db.py). Each session is a guest login as the user
  // "ftp", chrooted to root, so root and what it serves must be readable by all. Needs root.
  // Throws when the server does not come up.
  VsftpdProcess(const std::string& root, const std::string& settings_file);
  ~VsftpdProcess();
  VsftpdProcess(const VsftpdProcess&) = delete;
  VsftpdProcess& operator=(const VsftpdProcess&) = delete;

  std::uint16_t Port() const { return port_; }

  // Every command the server has received so far, of every session in order, as vsftpd's log
  // shows it: "USER corvane", "PASS <password>" (vsftpd never logs the password), "SIZE a.bin".
  std::vector<std::string> Commands() const;

 private:
  bool Start(std::uint16_t port, std::string& why);
  void Stop();

  std::string work_;          // the run's own folder: configuration, user database, log
  std::string pam_service_;   // the name under /etc/pam.d
  std::string banner_;        // the greeting that tells this server from any other on the port
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::testbed
