// The TCP stream's contract on loopback, the same on every system: bytes both ways, the peer's
// close, the bounded wait, the refused connection and IPv4 only. What only one system shows
// (its own error numbers, a full listen queue, a peer's reset) is tested in posix/ or win32/.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/errors.h"
#include "platform/socket.h"
#include "tests/common/loopback_listener.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackListener;

TEST(TcpStreamContract, ExchangesBytesUntilThePeerCloses) {
  LoopbackListener server;
  TcpStream stream;
  stream.Connect("127.0.0.1", server.Port(), 5000ms);
  server.Accept();
  EXPECT_EQ(stream.PeerAddress(), "127.0.0.1");

  const std::string request(100000, 'r');  // more than one send buffer's worth
  stream.SendAll(request);
  EXPECT_EQ(server.Receive(request.size()), request);

  server.Send("reply");
  std::string received;
  char buffer[64];
  while (received.size() < 5) received.append(buffer, stream.Receive(buffer, sizeof buffer, 5000ms));
  EXPECT_EQ(received, "reply");

  server.ClosePeer();
  EXPECT_EQ(stream.Receive(buffer, sizeof buffer, 5000ms), 0u) << "the peer's close reads as 0";
}

TEST(TcpStreamContract, AWaitWithoutDataRunsOutAsReadTimeout) {
  LoopbackListener server;
  TcpStream stream;
  stream.Connect("127.0.0.1", server.Port(), 5000ms);
  server.Accept();
  char buffer[16];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(stream.Receive(buffer, sizeof buffer, 300ms), EReadTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "the wait lasted its bound";
}

TEST(TcpStreamContract, RefusedConnectionRaises10061) {
  LoopbackListener closed;
  closed.Close();  // the port is free again: nobody listens
  TcpStream stream;
  try {
    stream.Connect("127.0.0.1", closed.Port(), 5000ms);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), kSocketConnectionRefused);
    EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_FALSE(stream.IsOpen());
}

// Hosts resolve to IPv4 only: a name reaches the IPv4 listener, an IPv6 address does not
// resolve at all.
TEST(TcpStreamContract, ConnectsOverIPv4Only) {
  LoopbackListener server;
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TcpStream stream;
    stream.Connect(host, server.Port(), 5000ms);
    server.Accept();
    EXPECT_EQ(stream.PeerAddress(), "127.0.0.1");
  }
  for (const char* host : {"::1", "0:0:0:0:0:0:0:1"}) {
    SCOPED_TRACE(host);
    TcpStream stream;
    try {
      stream.Connect(host, server.Port(), 5000ms);
      ADD_FAILURE() << "connected to " << stream.PeerAddress();
    } catch (const ESocketError& error) {
      EXPECT_STREQ(error.what(), "Socket Error # 11001\r\nHost not found.");
    }
  }
}

TEST(TcpStreamContract, UseBeforeConnectFailsAsNotConnected) {
  TcpStream stream;
  char buffer[4];
  try {
    stream.Receive(buffer, sizeof buffer, 10ms);
    ADD_FAILURE() << "no failure";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), kSocketNotConnected);
  }
  EXPECT_THROW(stream.SendAll("x"), ESocketError);
}

}  // namespace
}  // namespace corvane::platform
