// What only POSIX systems show of the TCP stream: the error numbers mapped to the Winsock
// numbering with their texts, a full listen queue that leaves a connection attempt hanging, a
// peer's reset, and an IPv6 listener beside the IPv4 one. The contract both systems keep is in
// ../socket_contract_test.cpp.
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
#include "tests/common/loopback_listener.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackListener;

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

// A listener whose queue is full lets new connection attempts hang until the time-out.
TEST(TcpStream, ConnectGivesUpAtItsTimeout) {
  LoopbackListener listener(0);
  const std::uint16_t port = listener.Port();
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
}

// Wine reads a peer's abort now as a reset, now as a close, so this is shown here alone.
TEST(TcpStream, APeersResetRaises10054) {
  LoopbackListener server;
  TcpStream stream;
  stream.Connect("127.0.0.1", server.Port(), 5000ms);
  server.Accept();
  stream.SendAll("ping");
  EXPECT_EQ(server.Receive(4), "ping");
  server.ResetPeer();
  char buffer[16];
  try {
    stream.Receive(buffer, sizeof buffer, 5000ms);
    ADD_FAILURE() << "no failure";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), kSocketConnectionReset);
  }
}

// Hosts resolve to IPv4 only: an IPv6 listener on the same port as the IPv4 one is never
// reached, and an IPv6 address does not resolve at all.
TEST(TcpStream, AnIPv6ListenerOnTheSamePortIsNeverReached) {
  LoopbackListener listener;
  const std::uint16_t port = listener.Port();
  int ipv6_listener = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 ipv6{};
  ipv6.sin6_family = AF_INET6;
  ipv6.sin6_addr = in6addr_loopback;
  ipv6.sin6_port = htons(port);
  const bool has_ipv6 = ipv6_listener >= 0 &&
                        ::bind(ipv6_listener, reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6) == 0 &&
                        ::listen(ipv6_listener, 4) == 0;
  TcpStream stream;
  stream.Connect("localhost", port, 5000ms);
  EXPECT_EQ(stream.PeerAddress(), "127.0.0.1");
  for (const char* host : {"::1", "0:0:0:0:0:0:0:1"}) {
    SCOPED_TRACE(host);
    TcpStream to_ipv6;
    try {
      to_ipv6.Connect(host, port, 5000ms);
      ADD_FAILURE() << "connected to " << to_ipv6.PeerAddress() << (has_ipv6 ? "" : " (no IPv6 here)");
    } catch (const ESocketError& error) {
      EXPECT_STREQ(error.what(), "Socket Error # 11001\r\nHost not found.");
    }
  }
  if (ipv6_listener >= 0) ::close(ipv6_listener);
}

}  // namespace
}  // namespace corvane::platform
