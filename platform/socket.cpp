// The socket layer common to every platform: resolving, trying each address in turn, the
// bounds of every wait and the failures raised. The system calls are in posix/ and win32/.
#include "platform/socket.h"

#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/socket_system.h"

namespace corvane::platform {

namespace {

using socket_system::Clock;
using socket_system::Readiness;

[[noreturn]] void RaiseSocketError(int code) { throw ESocketError(code, SocketErrorDescription(code)); }

// False when the time ran out.
bool WaitFor(socket_system::Handle socket, Readiness readiness, Clock::time_point deadline) {
  bool ready = false;
  if (const int code = socket_system::WaitUntil(socket, readiness, deadline, ready)) RaiseSocketError(code);
  return ready;
}

}  // namespace

TcpStream::~TcpStream() { Close(); }

TcpStream::TcpStream(TcpStream&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

void TcpStream::Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  Close();
  if (const int code = socket_system::StartUp()) RaiseSocketError(code);
  const Clock::time_point deadline = Clock::now() + timeout;

  std::vector<socket_system::Ipv4Endpoint> endpoints;
  if (const int code = socket_system::ResolveIPv4(host, port, endpoints)) {
    // A name with addresses of other kinds only has no IPv4 address: it is not found.
    RaiseSocketError(code == kSocketNoData ? kSocketHostNotFound : code);
  }

  // Each address in turn until one connects; a wait that runs out ends the search, for it has
  // used up the time of the whole connect.
  int code = kSocketHostNotFound;
  for (const socket_system::Ipv4Endpoint& endpoint : endpoints) {
    TcpStream attempt;  // closes the socket of an attempt that fails
    code = socket_system::OpenNonBlocking(attempt.handle_);
    if (code != 0) continue;
    code = socket_system::StartConnect(attempt.handle_, endpoint);
    if (code == socket_system::kConnectPending) {
      code = WaitFor(attempt.handle_, Readiness::kWritable, deadline) ? socket_system::ConnectOutcome(attempt.handle_)
                                                                      : kSocketTimedOut;
    }
    if (code == 0) {
      *this = std::move(attempt);
      return;
    }
    if (code == kSocketTimedOut) break;
  }
  RaiseSocketError(code);
}

void TcpStream::SendAll(std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!IsOpen()) RaiseSocketError(kSocketNotConnected);
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    std::size_t sent = 0;
    const int code = socket_system::SendSome(handle_, bytes, sent);
    if (code == 0) {
      bytes.remove_prefix(sent);
      continue;
    }
    if (code != socket_system::kWouldBlock) RaiseSocketError(code);
    if (!WaitFor(handle_, Readiness::kWritable, deadline)) RaiseSocketError(kSocketTimedOut);
  }
}

std::size_t TcpStream::Receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout) {
  if (!IsOpen()) RaiseSocketError(kSocketNotConnected);
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    std::size_t received = 0;
    const int code = socket_system::ReceiveSome(handle_, buffer, capacity, received);
    if (code == 0) return received;
    if (code != socket_system::kWouldBlock) RaiseSocketError(code);
    if (!WaitFor(handle_, Readiness::kReadable, deadline)) throw EReadTimeout();
  }
}

std::string TcpStream::PeerAddress() const {
  socket_system::Ipv4Endpoint peer{};
  if (!IsOpen() || socket_system::PeerEndpoint(handle_, peer) != 0) return {};
  const auto& a = peer.address;
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

void TcpStream::Close() {
  if (handle_ != kInvalid) {
    socket_system::CloseSocket(handle_);
    handle_ = kInvalid;
  }
}

}  // namespace corvane::platform
