// The socket system calls on POSIX: non-blocking descriptors waited for with poll(), errno
// translated to the Winsock numbering that the failure texts carry.
#include "platform/socket_system.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix/socket_errors.h"

namespace corvane::platform::socket_system {

namespace {

int AsDescriptor(Handle socket) { return static_cast<int>(socket); }

// A passed deadline gives 0, so poll checks once and returns; a negative timeout would make it
// wait without end. Far deadlines are capped at the largest int.
int RemainingMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  if (left.count() > 0x7fffffff) return 0x7fffffff;
  return static_cast<int>(left.count());
}

}  // namespace

int StartUp() { return 0; }

// Returns 0 or a Winsock-numbered error; endpoints is replaced only on success.
int ResolveIPv4(const std::string& host, std::uint16_t port, std::vector<Ipv4Endpoint>& endpoints) {
  addrinfo hints{};
  // IPv4 only: a passive answer can name nothing else, so the control connection is IPv4 too.
  hints.ai_family = AF_INET;
  // Without a socket type the resolver may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // errno is passed on at once, before another call can change it; it counts only for EAI_SYSTEM.
  if (resolved != 0) return posix::SocketErrorFromResolver(resolved, errno);
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  endpoints = EndpointsOf<sockaddr_in>(list.get(), AF_INET, port);
  return 0;
}

// On success the caller owns the descriptor and releases it with CloseSocket; on failure socket is
// left as it was.
int OpenNonBlocking(Handle& socket) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return posix::SocketErrorFromErrno(errno);
  socket = fd;
  return 0;
}

// kConnectPending means the handshake is still running: wait for the socket to become writable,
// then ask ConnectOutcome how it ended.
int StartConnect(Handle socket, const Ipv4Endpoint& endpoint) {
  const sockaddr_in address = SocketAddressOf<sockaddr_in>(endpoint, AF_INET);
  int result;
  do {
    result = ::connect(AsDescriptor(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  return errno == EINPROGRESS ? kConnectPending : posix::SocketErrorFromErrno(errno);
}

// Reading SO_ERROR also clears it, so a failed connect is reported by the first call only.
int ConnectOutcome(Handle socket) {
  int pending = 0;
  socklen_t length = sizeof pending;
  if (::getsockopt(AsDescriptor(socket), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) pending = errno;
  return pending == 0 ? 0 : posix::SocketErrorFromErrno(pending);
}

// A timeout is not an error: the result is 0 with ready false. Error and hang-up conditions also
// count as ready, and the next call on the socket meets them.
int WaitUntil(Handle socket, Readiness readiness, Clock::time_point deadline, bool& ready) {
  const short events = readiness == Readiness::kReadable ? POLLIN : POLLOUT;
  for (;;) {
    pollfd entry{AsDescriptor(socket), events, 0};
    // The time left is worked out anew on each pass, so signals do not stretch the wait:
    // interrupted 200 ms into 500, it goes on for 300.
    const int result = ::poll(&entry, 1, RemainingMilliseconds(deadline));
    if (result >= 0) {
      ready = result > 0;
      return 0;
    }
    if (errno != EINTR) return posix::SocketErrorFromErrno(errno);
  }
}

int SendSome(Handle socket, std::string_view bytes, std::size_t& sent) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process. The kernel may take only part of the bytes, hence sent.
    const ssize_t result = ::send(AsDescriptor(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (result > 0) {
      sent = static_cast<std::size_t>(result);
      return 0;
    }
    if (result < 0 && errno == EINTR) continue;
    // Nothing taken of a non-empty send: the connection is gone.
    return posix::SocketErrorFromErrno(result < 0 ? errno : EPIPE);
  }
}

// Success with received at 0, for a non-zero capacity, means the peer has finished sending.
int ReceiveSome(Handle socket, char* buffer, std::size_t capacity, std::size_t& received) {
  for (;;) {
    const ssize_t result = ::recv(AsDescriptor(socket), buffer, capacity, 0);
    if (result >= 0) {
      received = static_cast<std::size_t>(result);
      return 0;
    }
    if (errno != EINTR) return posix::SocketErrorFromErrno(errno);
  }
}

int PeerEndpoint(Handle socket, Ipv4Endpoint& peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(AsDescriptor(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return posix::SocketErrorFromErrno(errno);
  }
  peer = EndpointOf(address);
  return 0;
}

void CloseSocket(Handle socket) { ::close(AsDescriptor(socket)); }

}  // namespace corvane::platform::socket_system
