// The TCP stream on loopback, and the socket error numbers and texts it raises.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/errors.h"
#include "platform/posix/socket_errors.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

int Listener(std::uint16_t& port, int backlog) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, backlog), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

TEST(SocketErrors, SystemCodesMapToWinsockNumbersAndTexts) {
  struct Row {
    int code;
    int winsock;
    const char* text;
  } rows[] = {
      {posix::SocketErrorFromErrno(ECONNREFUSED), 10061, "Connection refused."},
      {posix::SocketErrorFromErrno(ECONNRESET), 10054, "Connection reset by peer."},
      {posix::SocketErrorFromErrno(ETIMEDOUT), 10060, "Connection timed out."},
      {posix::SocketErrorFromErrno(ENETUNREACH), 10051, "Network is unreachable."},
      {posix::SocketErrorFromErrno(EHOSTUNREACH), 10065, "No route to host."},
      {posix::SocketErrorFromErrno(EWOULDBLOCK), 10035, "Operation would block."},
      {posix::SocketErrorFromErrno(ENOENT), 10107, "System call failure."},
      {posix::SocketErrorFromResolver(EAI_NONAME, 0), 11001, "Host not found."},
      {posix::SocketErrorFromResolver(EAI_AGAIN, 0), 11002,
       "Non-authoritative response: Host not found."},
      {posix::SocketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061, "Connection refused."},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.code, row.winsock);
    EXPECT_EQ(SocketErrorDescription(row.code), row.text);
  }
  EXPECT_STREQ(ESocketError(11001, SocketErrorDescription(11001)).what(),
               "Socket Error # 11001\r\nHost not found.");
}

TEST(TcpStream, RefusedConnectionRaises10061) {
  std::uint16_t port = 0;
  ::close(Listener(port, 1));  // the port is free again: nobody listens
  TcpStream stream;
  try {
    stream.Connect("127.0.0.1", port, 5000ms);
    ADD_FAILURE() << "connected";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), 10061);
    EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_FALSE(stream.IsOpen());
}

// A listener whose queue is full lets new connection attempts hang until the time-out.
TEST(TcpStream, ConnectGivesUpAtItsTimeout) {
  std::uint16_t port = 0;
  int listener = Listener(port, 0);
  std::vector<TcpStream> queued;
  bool timed_out = false;
  for (int attempt = 0; attempt < 8 && !timed_out; ++attempt) {
    TcpStream stream;
    const auto start = std::chrono::steady_clock::now();
    try {
      stream.Connect("127.0.0.1", port, 300ms);
      queued.push_back(std::move(stream));
    } catch (const ESocketError& error) {
      EXPECT_EQ(error.Code(), 10060);
      EXPECT_STREQ(error.what(), "Socket Error # 10060\r\nConnection timed out.");
      EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
      timed_out = true;
    }
  }
  EXPECT_TRUE(timed_out);
  ::close(listener);
}

// Hosts resolve to IPv4 only. An IPv6 listener on the same port as the IPv4 one is never
// reached, and an address that is IPv6 only does not resolve at all.
TEST(TcpStream, ConnectsOverIPv4Only) {
  std::uint16_t port = 0;
  int listener = Listener(port, 4);
  int ipv6_listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 ipv6{};
  ipv6.sin6_family = AF_INET6;
  ipv6.sin6_addr = in6addr_loopback;
  ipv6.sin6_port = htons(port);
  const bool has_ipv6 = ipv6_listener >= 0 &&
                        ::bind(ipv6_listener, reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6) == 0 &&
                        ::listen(ipv6_listener, 4) == 0;
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TcpStream stream;
    stream.Connect(host, port, 5000ms);
    EXPECT_EQ(stream.PeerAddress(), "127.0.0.1");
    ::close(::accept(listener, nullptr, nullptr));
  }
  for (const char* host : {"::1", "0:0:0:0:0:0:0:1"}) {
    SCOPED_TRACE(host);
    TcpStream stream;
    try {
      stream.Connect(host, port, 5000ms);
      ADD_FAILURE() << "connected to " << stream.PeerAddress() << (has_ipv6 ? "" : " (no IPv6 here)");
    } catch (const ESocketError& error) {
      EXPECT_STREQ(error.what(), "Socket Error # 11001\r\nHost not found.");
    }
  }
  if (ipv6_listener >= 0) ::close(ipv6_listener);
  ::close(listener);
}

TEST(TcpStream, ReceiveWaitsCloseAndReset) {
  std::uint16_t port = 0;
  int listener = Listener(port, 4);
  TcpStream stream;
  stream.Connect("127.0.0.1", port, 5000ms);
  EXPECT_EQ(stream.PeerAddress(), "127.0.0.1");
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  char buffer[16];
  EXPECT_THROW(stream.Receive(buffer, sizeof buffer, 100ms), EReadTimeout);
  stream.SendAll("ping");
  char got[4];
  ASSERT_EQ(::recv(peer, got, 4, MSG_WAITALL), 4);
  ::send(peer, "pong", 4, 0);
  ASSERT_EQ(stream.Receive(buffer, sizeof buffer, 5000ms), 4u);
  EXPECT_EQ(std::string(buffer, 4), "pong");

  linger abort_on_close{1, 0};
  ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  ::close(peer);
  try {
    stream.Receive(buffer, sizeof buffer, 5000ms);
    ADD_FAILURE() << "no failure";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), 10054);
  }

  TcpStream second;
  second.Connect("127.0.0.1", port, 5000ms);
  peer = ::accept(listener, nullptr, nullptr);
  ::close(peer);
  EXPECT_EQ(second.Receive(buffer, sizeof buffer, 5000ms), 0u);
  ::close(listener);
}

}  // namespace
}  // namespace corvane::platform
