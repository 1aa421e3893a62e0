#include "testbed/vsftpd_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace corvane::testbed {

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
constexpr const char* kPython = "/usr/bin/python3";  // Debian's, whose dbm.ndbm is Berkeley DB
constexpr const char* kPamFolder = "/etc/pam.d/";
constexpr auto kStartTimeout = std::chrono::seconds(15);
// vsftpd cannot listen on port 0 and say which port it got: a free port is taken from the
// system and handed to it, and when another process binds it first, vsftpd says so and ends,
// and the next try takes another.
constexpr int kPortTries = 20;
constexpr std::string_view kBindRefused = "could not bind listening IPv4 socket";

std::atomic<unsigned> instances{0};

// A port the system had free on 127.0.0.1 a moment ago.
std::uint16_t FreeLoopbackPort() {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(listener);
  if (!bound) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

// The greeting of whatever listens on 127.0.0.1:port within a moment, "" when nothing does (yet)
// or it says nothing so soon.
std::string Greeting(std::uint16_t port) {
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string line;
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    while (line.find('\n') == std::string::npos && line.size() < 512) {
      pollfd entry{client, POLLIN, 0};
      char buffer[256];
      const ssize_t n = ::poll(&entry, 1, 250) > 0 ? ::read(client, buffer, sizeof buffer) : 0;
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(client);
  return line;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::trunc);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

VsftpdProcess::VsftpdProcess(const std::string& root, const std::string& settings_file) {
  std::string folder = (std::filesystem::temp_directory_path() / "corvane-vsftpd-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  work_ = folder;
  const std::string name = std::to_string(::getpid()) + "-" + std::to_string(++instances);
  banner_ = "Corvane test vsftpd " + name;
  try {
    // secure_chroot_dir: the empty folder vsftpd's unprivileged part runs in before the login.
    std::filesystem::create_directory(work_ + "/empty");
    pid_t helper = ::fork();
    if (helper < 0) throw std::runtime_error("fork failed");
    if (helper == 0) {
      const std::string database = work_ + "/users";
      const char* argv[] = {kPython, CORVANE_FTP_USER_DB_SCRIPT, settings_file.c_str(), database.c_str(), nullptr};
      ::execv(kPython, const_cast<char* const*>(argv));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(helper, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ftp_user_db.py failed");
    // vsftpd takes its PAM service by name only, from /etc/pam.d: one of this run's own, for no
    // other program, gone with the server.
    pam_service_ = "corvane-test-vsftpd-" + name;
    WriteText(kPamFolder + pam_service_,
              "# Written by the Corvane tests for one vsftpd run; removed when it ends.\n"
              "auth required pam_userdb.so db=" + work_ + "/users crypt=crypt\n"
              "account required pam_userdb.so db=" + work_ + "/users\n");
    // The configuration, but for the port: guest logins as "ftp" (which Debian's vsftpd package
    // makes), so no system user of its own; passive data on the control connection's address,
    // 127.0.0.1, at a port the system picks; binary transfers whatever the TYPE (vsftpd's
    // default, ascii_download_enable=NO); every command and transfer logged.
    std::ostringstream config;
    config << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nbackground=NO\n"
           << "anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=NO\n"
           << "guest_enable=YES\nguest_username=ftp\n"
           << "local_root=" << root << "\nchroot_local_user=YES\n"
           << "pam_service_name=" << pam_service_ << "\n"
           << "secure_chroot_dir=" << work_ << "/empty\n"
           << "pasv_enable=YES\n"
           // Debian's default, said here since the sandbox of Debian 12's vsftpd 3.0.3 filters
           // system calls by a list that lacks the newfstatat of its glibc: with it on, a session
           // is killed at SIZE.
           << "seccomp_sandbox=NO\n"
           << "syslog_enable=NO\nxferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
           << "vsftpd_log_file=" << work_ << "/vsftpd.log\n"
           << "ftpd_banner=" << banner_ << "\n";
    std::string why;
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
      const std::uint16_t port = FreeLoopbackPort();
      WriteText(work_ + "/vsftpd.conf", config.str() + "listen_port=" + std::to_string(port) + "\n");
      if (Start(port, why)) {
        port_ = port;
        return;
      }
      if (why.find(kBindRefused) == std::string::npos) break;
    }
    throw std::runtime_error("vsftpd did not start: " + why);
  } catch (...) {
    Stop();
    throw;
  }
}

VsftpdProcess::~VsftpdProcess() { Stop(); }

bool VsftpdProcess::Start(std::uint16_t port, std::string& why) {
  const std::string config = work_ + "/vsftpd.conf";
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);  // its sessions with it, to be ended together
    ::dup2(out[1], STDIN_FILENO);  // where vsftpd writes why it ends ("500 OOPS: ...")
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    const char* argv[] = {"vsftpd", config.c_str(), nullptr};
    ::execv(kVsftpd, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  const std::string expected = "220 " + banner_;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    // Another server that took the port first greets otherwise; vsftpd then ends on its own.
    ready = Greeting(port).compare(0, expected.size(), expected) == 0;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ready) {
    why.clear();
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) why.append(buffer, static_cast<std::size_t>(n));
    if (why.empty()) why = "no greeting on port " + std::to_string(port);
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ::close(out[0]);
  return ready;
}

void VsftpdProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::kill(-pid_, SIGTERM);  // a session still open
    pid_ = -1;
  }
  std::error_code ignored;
  if (!pam_service_.empty()) std::filesystem::remove(kPamFolder + pam_service_, ignored);
  if (!work_.empty()) std::filesystem::remove_all(work_, ignored);
}

std::vector<std::string> VsftpdProcess::Commands() const {
  // ... [pid 9] [corvane] FTP command: Client "127.0.0.1", "SIZE a.bin"
  constexpr std::string_view kCommand = "FTP command: Client \"";
  std::vector<std::string> commands;
  std::ifstream log(work_ + "/vsftpd.log");
  for (std::string line; std::getline(log, line);) {
    const std::size_t at = line.find(kCommand);
    if (at == std::string::npos) continue;
    const std::size_t begin = line.find("\", \"", at + kCommand.size());
    if (begin == std::string::npos || line.size() < begin + 5 || line.back() != '"') continue;
    commands.push_back(line.substr(begin + 4, line.size() - begin - 5));
  }
  return commands;
}

}  // namespace corvane::testbed
