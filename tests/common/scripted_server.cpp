/*
 * Plays a list of steps as a loopback server, on a thread of its own, against a client that the
 * test drives meanwhile. The constructor opens the listener and starts Run, which walks the steps
 * over one control and one data connection and appends what it reads to received_. Bytes read past
 * the end of a line, head or body wait in one pending buffer for the next step. A step that fails
 * throws, which ends the script and leaves its message in trouble_. Both results are written
 * without a lock, so they may be read only after Join.
 */
#include "tests/common/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace corvane::testing {

namespace {

// No step of a script waits longer than this for the client.
constexpr int kStepTimeoutMs = 10000;

// Binding to port 0 lets the system pick a free port, so servers running at once don't collide.
// The port is known only after the bind, hence getsockname.
int ListenOnLoopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Also true when the peer has closed or reset, since poll reports these as events; the following
// recv tells them from data.
bool WaitReadable(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeout_ms) > 0;
}

int AcceptOne(int listener) {
  if (!WaitReadable(listener, kStepTimeoutMs)) throw std::runtime_error("no connection came");
  int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) throw std::runtime_error("accept failed");
  return fd;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the test process. The loop is needed because send may take only part of the bytes.
void SendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
}

// Reads until terminator; false when the peer closed or the wait ran out first.
bool ReadUntil(int fd, std::string& pending, const std::string& terminator, std::string& out,
               int timeout_ms) {
  // One recv can bring several lines or part of one, so pending is searched before waiting: with
  // "A\r\nB" and terminator "\n", out gets "A\r\n" and "B" stays. The timeout applies to each
  // wait, so a peer that keeps sending can stretch the total.
  for (;;) {
    const std::size_t end = pending.find(terminator);
    if (end != std::string::npos) {
      out = pending.substr(0, end + terminator.size());
      pending.erase(0, end + terminator.size());
      return true;
    }
    if (!WaitReadable(fd, timeout_ms)) return false;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

// Sends text every interval until the peer has gone; false when it is still there after the
// step limit.
bool DripUntilClosed(int fd, const std::string& text, int interval_ms) {
  // A send just after the peer closes can still succeed; the reset it provokes makes a later one
  // fail, so the close may be noticed an interval late.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
  while (std::chrono::steady_clock::now() < limit) {
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) < 0 && errno != EINTR) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
  }
  return false;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Lingering for zero seconds makes close drop unsent data and send a reset instead of the orderly
// end.
void ResetFd(int& fd) {
  if (fd < 0) return;
  linger abort_on_close{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  CloseFd(fd);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    // Going on behind the inserted text keeps a replacement that contains the pattern from being
    // replaced again.
    at += to.size();
  }
  return text;
}

}  // namespace

// The i / 256 term starts each block of 256 one higher: with seed 0, byte 255 is 255 and byte 256
// is 1. Neighbouring blocks therefore differ, and swapping them shows.
std::string PatternBytes(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<char>((i + seed + i / 256) & 0xff);
  }
  return bytes;
}

ScriptedServer::ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
  // Listening before the thread starts means Port is valid once the constructor returns, and a
  // client may connect at once, queued until the script accepts it.
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  // The thread must end before the listener closes, because Run accepts on it.
  Join();
  CloseFd(listener_);
}

void ScriptedServer::Join() {
  if (thread_.joinable()) thread_.join();
}

void ScriptedServer::Run() {
  int control = -1;
  int data_listener = -1;
  int data = -1;
  std::uint16_t data_port = 0;
  std::string pending;
  try {
    for (const Step& step : script_) {
      switch (step.kind) {
        case Step::kAccept:
          CloseFd(control);
          // Bytes left from the previous connection must not be read as the start of this one.
          pending.clear();
          control = AcceptOne(listener_);
          break;
        case Step::kSend: {
          std::string text = step.text;
          // FTP gives a port as two decimal bytes: 50000 becomes 195 and 80, as 195 * 256 + 80 =
          // 50000. The port is 0 until a kListenData step has run.
          const std::string hi = std::to_string(data_port / 256);
          const std::string lo = std::to_string(data_port % 256);
          text = ReplaceAll(text, "{pasv}", "127,0,0,1," + hi + "," + lo);
          text = ReplaceAll(text, "{hi}", hi);
          text = ReplaceAll(text, "{lo}", lo);
          SendAll(control, text);
          break;
        }
        case Step::kReadLine: {
          std::string line;
          if (!ReadUntil(control, pending, "\n", line, kStepTimeoutMs)) {
            throw std::runtime_error("expected a command line");
          }
          while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
          received_.push_back(line);
          break;
        }
        case Step::kReadRequest: {
          std::string request;
          if (!ReadUntil(control, pending, "\r\n\r\n", request, kStepTimeoutMs)) {
            throw std::runtime_error("expected a request");
          }
          received_.push_back(request);
          break;
        }
        case Step::kReadBody: {
          // The head must be the last entry recorded, so kReadBody has to come directly after
          // kReadRequest.
          const std::string& head = received_.empty() ? std::string() : received_.back();
          const std::size_t field = head.find("\r\nContent-Length: ");
          if (field == std::string::npos) throw std::runtime_error("expected a request with a Content-Length");
          // 18 is the length of the searched text, line break included; stoul stops at the
          // carriage return after the digits. The name is matched in this exact case.
          const std::size_t length = std::stoul(head.substr(field + 18));
          // Part or all of the body may already be in pending, having arrived together with the
          // head.
          while (pending.size() < length) {
            char buffer[4096];
            const ssize_t n = WaitReadable(control, kStepTimeoutMs) ? ::recv(control, buffer, sizeof buffer, 0) : -1;
            if (n <= 0) throw std::runtime_error("expected a body of " + std::to_string(length) + " bytes");
            pending.append(buffer, static_cast<std::size_t>(n));
          }
          received_.push_back(pending.substr(0, length));
          pending.erase(0, length);
          break;
        }
        case Step::kListenData:
          CloseFd(data_listener);
          data_listener = ListenOnLoopback(data_port);
          break;
        case Step::kAcceptData:
          data = AcceptOne(data_listener);
          break;
        case Step::kSendData:
          SendAll(data, step.text);
          break;
        case Step::kCloseData:
          CloseFd(data);
          break;
        case Step::kResetData:
          ResetFd(data);
          break;
        case Step::kClose:
          CloseFd(control);
          break;
        case Step::kResetControl:
          ResetFd(control);
          break;
        case Step::kStall:
          std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
          break;
        case Step::kDrip:
        case Step::kDripData:
          if (!DripUntilClosed(step.kind == Step::kDrip ? control : data, step.text,
                               step.milliseconds)) {
            throw std::runtime_error("the client still reads a drip after the step limit");
          }
          break;
        case Step::kCheckClosed: {
          std::string line;
          const bool got_line = ReadUntil(control, pending, "\n", line, step.milliseconds);
          if (got_line) throw std::runtime_error("unexpected bytes: " + line);
          // ReadUntil returns false both for a close and for a timeout. A closed connection stays
          // readable, so a poll without waiting tells the two apart.
          received_.push_back(WaitReadable(control, 0) ? "<closed>" : "<open>");
          break;
        }
      }
    }
    // Anything more the client sends before it closes is recorded too.
    if (control >= 0) {
      std::string line;
      // Ends when the client closes or sends nothing for the step limit, so a client that keeps
      // its connection open delays Join by that long.
      while (ReadUntil(control, pending, "\n", line, kStepTimeoutMs)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        received_.push_back(line);
      }
    }
  } catch (const std::exception& error) {
    trouble_ = error.what();
  }
  // Reached after a failed step too, so the client sees its connections end instead of waiting on
  // a stopped script.
  CloseFd(data);
  CloseFd(data_listener);
  CloseFd(control);
}

}  // namespace corvane::testing
