/*
 * Implements the loopback listener over Winsock. The constructor starts Winsock, opens the
 * listening socket and learns its port; Accept then takes one peer at a time, which Send and
 * Receive use. Both handles are kept as std::intptr_t, the header's type, and turned back into
 * SOCKET at each call, with kNone marking a handle that holds no socket.
 */
#include "platform/win32/windows_internal.h"
#include "tests/common/loopback_listener.h"

namespace corvane::testing {
namespace {

SOCKET AsSocket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }
// INVALID_SOCKET is the highest unsigned value, so the handles are compared with kNone for
// equality, not tested for a sign.
constexpr std::intptr_t kNone = static_cast<std::intptr_t>(INVALID_SOCKET);

}  // namespace

LoopbackListener::LoopbackListener(int backlog) : listener_(kNone), peer_(kNone) {
  // No socket call works before WSAStartup, so listener_ starts as kNone and gets its socket only
  // afterwards.
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  listener_ = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(AsSocket(listener_), reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(AsSocket(listener_), backlog);
  int length = sizeof address;
  ::getsockname(AsSocket(listener_), reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  ClosePeer();
  Close();
}

void LoopbackListener::Accept() {
  ClosePeer();
  peer_ = static_cast<std::intptr_t>(::accept(AsSocket(listener_), nullptr, nullptr));
}

bool LoopbackListener::Send(const std::string& bytes) {
  return ::send(AsSocket(peer_), bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}

std::string LoopbackListener::Receive(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const int got = ::recv(AsSocket(peer_), bytes.data() + filled, static_cast<int>(count - filled), 0);
    // Zero means the peer closed in order, a negative value an error such as a reset; both keep
    // what came before.
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

void LoopbackListener::ClosePeer() {
  if (peer_ != kNone) ::closesocket(AsSocket(peer_));
  peer_ = kNone;
}

void LoopbackListener::ResetPeer() {
  linger abort_on_close{1, 0};
  ::setsockopt(AsSocket(peer_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_on_close),
               sizeof abort_on_close);
  ClosePeer();
}

void LoopbackListener::Close() {
  if (listener_ != kNone) ::closesocket(AsSocket(listener_));
  listener_ = kNone;
}

}  // namespace corvane::testing
