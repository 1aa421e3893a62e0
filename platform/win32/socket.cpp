// TCP stream on Winsock 2. Sockets are non-blocking; every wait is a select() bounded by
// the caller's limit. Winsock's own error numbers are the ones the failure texts carry.

#include "platform/socket.h"

#include <memory>

#include "platform/errors.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void RaiseSocketError(int code) { throw ESocketError(code, SocketErrorDescription(code)); }

[[noreturn]] void RaiseLastError() { RaiseSocketError(::WSAGetLastError()); }

// Winsock is started once for the life of the process; the system cleans up at exit.
void EnsureWinsock() {
  static const int started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) RaiseSocketError(started);
}

SOCKET AsSocket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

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

enum class Wait { kRead, kWrite };

// Waits until the socket is ready or deadline passes. False when the time ran out. A
// connect that failed is reported through the exception set, which the write wait watches.
bool WaitFor(SOCKET socket, Wait what, Clock::time_point deadline) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket, &ready);
  FD_SET(socket, &failed);
  timeval timeout = RemainingTime(deadline);
  int result = what == Wait::kRead ? ::select(0, &ready, nullptr, nullptr, &timeout)
                                   : ::select(0, nullptr, &ready, &failed, &timeout);
  if (result == SOCKET_ERROR) RaiseLastError();
  return result > 0;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// Connects one non-blocking socket; returns it, or INVALID_SOCKET with code set.
SOCKET ConnectOne(const addrinfo& address, Clock::time_point deadline, int& code) {
  SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (socket == INVALID_SOCKET) {
    code = ::WSAGetLastError();
    return INVALID_SOCKET;
  }
  u_long non_blocking = 1;
  if (::ioctlsocket(socket, FIONBIO, &non_blocking) == SOCKET_ERROR) {
    code = ::WSAGetLastError();
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) return socket;
  int error = ::WSAGetLastError();
  if (error != WSAEWOULDBLOCK) {
    code = error;
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  bool ready;
  try {
    ready = WaitFor(socket, Wait::kWrite, deadline);
  } catch (...) {
    ::closesocket(socket);
    throw;
  }
  if (!ready) {
    code = kSocketTimedOut;
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  int pending = 0;
  int length = sizeof pending;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &length) != 0) {
    pending = ::WSAGetLastError();
  }
  if (pending != 0) {
    code = pending;
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

}  // namespace

void TcpStream::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  Close();
  EnsureWinsock();
  const Clock::time_point deadline = Clock::now() + timeout;

  addrinfo hints{};
  // IPv4 only: a passive answer can name nothing else, so the control connection is IPv4 too.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // Winsock's resolver reports in the socket numbering already (11001 host not found, ...).
  // A name with addresses of other kinds only (11004) has no IPv4 address: it is not found;
  // so is one whose failure comes outside that numbering (Wine passes some on from its host).
  int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    RaiseSocketError(resolved == WSANO_DATA || resolved < WSABASEERR ? kSocketHostNotFound : resolved);
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);

  int code = kSocketHostNotFound;
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    SOCKET socket = ConnectOne(*address, deadline, code);
    if (socket != INVALID_SOCKET) {
      handle_ = static_cast<std::intptr_t>(socket);
      return;
    }
    if (code == kSocketTimedOut) break;
  }
  RaiseSocketError(code);
}

void TcpStream::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!IsOpen()) RaiseSocketError(kSocketNotConnected);
  const SOCKET socket = AsSocket(handle_);
  const Clock::time_point deadline = Clock::now() + timeout;
  constexpr std::size_t kLargestRequest = 1u << 30;
  while (!bytes.empty()) {
    int request = static_cast<int>(bytes.size() < kLargestRequest ? bytes.size() : kLargestRequest);
    int sent = ::send(socket, bytes.data(), request, 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    int error = sent == 0 ? WSAECONNRESET : ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      if (!WaitFor(socket, Wait::kWrite, deadline)) RaiseSocketError(kSocketTimedOut);
      continue;
    }
    RaiseSocketError(error);
  }
}

std::size_t TcpStream::Receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) {
  if (!IsOpen()) RaiseSocketError(kSocketNotConnected);
  const SOCKET socket = AsSocket(handle_);
  const Clock::time_point deadline = Clock::now() + timeout;
  constexpr std::size_t kLargestRequest = 1u << 30;
  const int request = static_cast<int>(capacity < kLargestRequest ? capacity : kLargestRequest);
  for (;;) {
    int received = ::recv(socket, buffer, request, 0);
    if (received >= 0) return static_cast<std::size_t>(received);
    int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) RaiseSocketError(error);
    if (!WaitFor(socket, Wait::kRead, deadline)) throw EReadTimeout();
  }
}

std::string TcpStream::PeerAddress() const {
  if (!IsOpen()) return {};
  sockaddr_storage address{};
  int length = sizeof address;
  if (::getpeername(AsSocket(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  char text[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return {};
  }
  return text;
}

void TcpStream::Close() {
  if (handle_ != kInvalid) {
    ::closesocket(AsSocket(handle_));
    handle_ = kInvalid;
  }
}

}  // namespace corvane::platform
