/*
 * Implements the loopback listener over POSIX sockets. The constructor opens the listening socket
 * and learns its port, Accept replaces the one connected peer, and Send and Receive work on that
 * peer. Either descriptor is -1 while it holds no socket, so the closing calls can be repeated and
 * the destructor can run them after a test already did.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/common/loopback_listener.h"

namespace corvane::testing {

LoopbackListener::LoopbackListener(int backlog) : listener_(::socket(AF_INET, SOCK_STREAM, 0)), peer_(-1) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = static_cast<int>(listener_);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, backlog);
  // The port in address was zero, so bind picked a free one; getsockname writes that choice back.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  ClosePeer();
  Close();
}

void LoopbackListener::Accept() {
  ClosePeer();
  peer_ = ::accept(static_cast<int>(listener_), nullptr, nullptr);
}

bool LoopbackListener::Send(const std::string& bytes) {
  return ::send(static_cast<int>(peer_), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string LoopbackListener::Receive(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::recv(static_cast<int>(peer_), bytes.data() + filled, count - filled, 0);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

void LoopbackListener::ClosePeer() {
  if (peer_ >= 0) ::close(static_cast<int>(peer_));
  peer_ = -1;
}

void LoopbackListener::ResetPeer() {
  // Linger on with zero seconds makes close send a reset, so it has to be set before ClosePeer.
  linger abort_on_close{1, 0};
  ::setsockopt(static_cast<int>(peer_), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  ClosePeer();
}

void LoopbackListener::Close() {
  if (listener_ >= 0) ::close(static_cast<int>(listener_));
  listener_ = -1;
}

}  // namespace corvane::testing
