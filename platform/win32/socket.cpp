// The socket system calls on Winsock 2: non-blocking sockets waited for with select(). Winsock's
// own error numbers are the ones the failure texts carry.
#include "platform/socket_system.h"

#include <memory>

#include "platform/socket.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform::socket_system {

namespace {

SOCKET AsSocket(Handle handle) { return static_cast<SOCKET>(handle); }

// Winsock takes a request's length as an int.
int RequestLength(std::size_t size) {
  constexpr std::size_t kLargestRequest = 1u << 30;
  return static_cast<int>(size < kLargestRequest ? size : kLargestRequest);
}

timeval RemainingTime(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  if (left.count() < 0) left = std::chrono::microseconds(0);
  constexpr long long kLongestWaitSeconds = 0x7fffffff;
  timeval value{};
  long long seconds = left.count() / 1000000;
  if (seconds > kLongestWaitSeconds) seconds = kLongestWaitSeconds;
  value.tv_sec = static_cast<long>(seconds);
  value.tv_usec = static_cast<long>(left.count() % 1000000);
  return value;
}

}  // namespace

// Winsock is started once for the life of the process; the system cleans up at exit.
int StartUp() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return started;
}

int ResolveIPv4(const std::string& host, std::uint16_t port, std::vector<Ipv4Endpoint>& endpoints) {
  addrinfo hints{};
  // IPv4 only: a passive answer can name nothing else, so the control connection is IPv4 too.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // Winsock's resolver reports in the socket numbering already (11001 host not found, ...); a
  // failure outside that numbering (Wine passes some on from its host) is a host not found.
  const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) return resolved < WSABASEERR ? kSocketHostNotFound : resolved;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  endpoints = EndpointsOf<sockaddr_in>(list.get(), AF_INET, port);
  return 0;
}

int OpenNonBlocking(Handle& socket) {
  const SOCKET opened = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (opened == INVALID_SOCKET) return ::WSAGetLastError();
  u_long non_blocking = 1;
  if (::ioctlsocket(opened, FIONBIO, &non_blocking) == SOCKET_ERROR) {
    const int error = ::WSAGetLastError();
    ::closesocket(opened);
    return error;
  }
  socket = static_cast<Handle>(opened);
  return 0;
}

int StartConnect(Handle socket, const Ipv4Endpoint& endpoint) {
  const sockaddr_in address = SocketAddressOf<sockaddr_in>(endpoint, AF_INET);
  if (::connect(AsSocket(socket), reinterpret_cast<const sockaddr*>(&address), static_cast<int>(sizeof address)) == 0) {
    return 0;
  }
  const int error = ::WSAGetLastError();
  return error == WSAEWOULDBLOCK ? kConnectPending : error;
}

int ConnectOutcome(Handle socket) {
  int pending = 0;
  int length = sizeof pending;
  if (::getsockopt(AsSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &length) != 0) {
    pending = ::WSAGetLastError();
  }
  return pending;
}

// A connect that failed is reported through the exception set, which the write wait watches.
int WaitUntil(Handle socket, Readiness readiness, Clock::time_point deadline, bool& ready) {
  fd_set ready_set;
  fd_set failed_set;
  FD_ZERO(&ready_set);
  FD_ZERO(&failed_set);
  FD_SET(AsSocket(socket), &ready_set);
  FD_SET(AsSocket(socket), &failed_set);
  timeval timeout = RemainingTime(deadline);
  const int result = readiness == Readiness::kReadable ? ::select(0, &ready_set, nullptr, nullptr, &timeout)
                                                       : ::select(0, nullptr, &ready_set, &failed_set, &timeout);
  if (result == SOCKET_ERROR) return ::WSAGetLastError();
  ready = result > 0;
  return 0;
}

int SendSome(Handle socket, std::string_view bytes, std::size_t& sent) {
  const int result = ::send(AsSocket(socket), bytes.data(), RequestLength(bytes.size()), 0);
  if (result > 0) {
    sent = static_cast<std::size_t>(result);
    return 0;
  }
  // Nothing taken of a non-empty send: the connection is gone.
  return result == 0 ? WSAECONNRESET : ::WSAGetLastError();
}

int ReceiveSome(Handle socket, char* buffer, std::size_t capacity, std::size_t& received) {
  const int result = ::recv(AsSocket(socket), buffer, RequestLength(capacity), 0);
  if (result >= 0) {
    received = static_cast<std::size_t>(result);
    return 0;
  }
  return ::WSAGetLastError();
}

int PeerEndpoint(Handle socket, Ipv4Endpoint& peer) {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getpeername(AsSocket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return ::WSAGetLastError();
  }
  peer = EndpointOf(address);
  return 0;
}

void CloseSocket(Handle socket) { ::closesocket(AsSocket(socket)); }

}  // namespace corvane::platform::socket_system
