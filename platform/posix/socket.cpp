#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/errors.h"
#include "platform/posix/socket_errors.h"

namespace corvane::platform {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void RaiseSocketError(int code) {
  throw ESocketError(code, SocketErrorDescription(code));
}

[[noreturn]] void RaiseFromErrno(int error_number) {
  RaiseSocketError(posix::SocketErrorFromErrno(error_number));
}

int RemainingMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  if (left.count() > 0x7fffffff) return 0x7fffffff;
  return static_cast<int>(left.count());
}

// Waits for events on fd until deadline. Returns false when the time ran out.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, RemainingMilliseconds(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) RaiseFromErrno(errno);
  }
}

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Connects one non-blocking socket; returns the descriptor or -1 with code set.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, int& code) {
  int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    address.ai_protocol);
  if (fd < 0) {
    code = posix::SocketErrorFromErrno(errno);
    return -1;
  }
  int result;
  do {
    result = ::connect(fd, address.ai_addr, address.ai_addrlen);
  } while (result != 0 && errno == EINTR);
  if (result != 0 && errno != EINPROGRESS) {
    code = posix::SocketErrorFromErrno(errno);
    ::close(fd);
    return -1;
  }
  if (result != 0) {
    bool ready;
    try {
      ready = WaitFor(fd, POLLOUT, deadline);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (!ready) {
      code = kSocketTimedOut;
      ::close(fd);
      return -1;
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
    if (pending != 0) {
      code = posix::SocketErrorFromErrno(pending);
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

void TcpStream::Connect(const std::string& host, std::uint16_t port,
                        std::chrono::milliseconds timeout) {
  Close();
  const Clock::time_point deadline = Clock::now() + timeout;

  addrinfo hints{};
  // IPv4 only: a passive answer can name nothing else, so the control connection is IPv4 too.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    const int code = posix::SocketErrorFromResolver(resolved, errno);
    // A name with addresses of other kinds only has no IPv4 address: it is not found.
    RaiseSocketError(code == kSocketNoData ? kSocketHostNotFound : code);
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);

  int code = kSocketHostNotFound;
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    int fd = ConnectOne(*address, deadline, code);
    if (fd >= 0) {
      handle_ = fd;
      return;
    }
    if (code == kSocketTimedOut) break;
  }
  RaiseSocketError(code);
}

void TcpStream::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!IsOpen()) RaiseSocketError(kSocketNotConnected);
  const int fd = static_cast<int>(handle_);
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(fd, POLLOUT, deadline)) RaiseSocketError(kSocketTimedOut);
      continue;
    }
    RaiseFromErrno(sent < 0 ? errno : EPIPE);
  }
}

std::size_t TcpStream::Receive(char* buffer, std::size_t capacity,
                               std::chrono::milliseconds timeout) {
  if (!IsOpen()) RaiseSocketError(kSocketNotConnected);
  const int fd = static_cast<int>(handle_);
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    ssize_t received = ::recv(fd, buffer, capacity, 0);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) RaiseFromErrno(errno);
    if (!WaitFor(fd, POLLIN, deadline)) throw EReadTimeout();
  }
}

std::string TcpStream::PeerAddress() const {
  if (!IsOpen()) return {};
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&address), &length) !=
      0) {
    return {};
  }
  char text[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return {};
  }
  return text;
}

void TcpStream::Close() {
  if (handle_ != kInvalid) {
    ::close(static_cast<int>(handle_));
    handle_ = kInvalid;
  }
}

}  // namespace corvane::platform
