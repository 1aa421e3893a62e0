// The Winsock stream against listeners on 127.0.0.1 in the test process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/errors.h"
#include "platform/socket.h"
#include "platform/win32/windows_internal.h"

namespace corvane::platform {
namespace {

using std::chrono::milliseconds;

// A listening socket on a free loopback port; Accept takes the one pending connection.
class LoopbackListener {
 public:
  LoopbackListener() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    // The address was bound with port 0, which makes the system pick a free port; getsockname
    // writes the port it chose back into address. Fixed port numbers could clash with other
    // programs.
    int length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // The peer is closed here only when Accept took one and ClosePeer has not already closed it.
  ~LoopbackListener() {
    if (peer_ != INVALID_SOCKET) ::closesocket(peer_);
    ::closesocket(listener_);
  }
  // A copy would hold the same handles, and its destructor would close them a second time.
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // Blocks until a connection is there, so it is called after Connect has returned. It overwrites
  // peer_ without closing it: call ClosePeer before accepting another.
  void Accept() { peer_ = ::accept(listener_, nullptr, nullptr); }
  void Send(const std::string& bytes) { ::send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0); }
  // One recv may return fewer bytes than asked for, so it loops until count bytes are in. A close
  // (0) or an error (negative) ends it early, and the result is cut to what came.
  std::string Receive(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
      int got = ::recv(peer_, bytes.data() + filled, static_cast<int>(count - filled), 0);
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
  }
  void ClosePeer() {
    ::closesocket(peer_);
    // Tells the destructor that there is nothing left to close.
    peer_ = INVALID_SOCKET;
  }
  void CloseListener() { ::closesocket(listener_); }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

TEST(Win32Socket, ExchangesBytesWithALoopbackPeer) {
  LoopbackListener server;
  TcpStream stream;
  // Connect completes against the listener's backlog before Accept is called, which lets one
  // thread play both ends.
  stream.Connect("127.0.0.1", server.Port(), milliseconds(5000));
  server.Accept();
  EXPECT_EQ(stream.PeerAddress(), "127.0.0.1");

  const std::string request(100000, 'r');  // more than one send buffer's worth
  stream.SendAll(request);
  EXPECT_EQ(server.Receive(request.size()), request);

  server.Send("reply");
  // The stream may hand over the reply in pieces, so they are gathered until the 5 bytes of
  // "reply" are there.
  std::string received;
  char buffer[64];
  while (received.size() < 5) received.append(buffer, stream.Receive(buffer, sizeof buffer, milliseconds(5000)));
  EXPECT_EQ(received, "reply");

  server.ClosePeer();
  EXPECT_EQ(stream.Receive(buffer, sizeof buffer, milliseconds(5000)), 0u) << "the peer's close reads as 0";
}

TEST(Win32Socket, AWaitWithoutDataRunsOutAsReadTimeout) {
  LoopbackListener server;
  TcpStream stream;
  stream.Connect("127.0.0.1", server.Port(), milliseconds(5000));
  server.Accept();
  char buffer[16];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(stream.Receive(buffer, sizeof buffer, milliseconds(300)), EReadTimeout);
  // The bound is 50 ms below the 300 ms asked for, to allow for a wait that ends slightly early by
  // this clock.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(250));
}

TEST(Win32Socket, RefusedConnectionCarriesTheWinsockNumber) {
  // The listener lives only for the inner block: its port was free a moment ago, and nothing of
  // this test listens there afterwards.
  std::uint16_t port;
  {
    LoopbackListener closed;
    port = closed.Port();
  }
  TcpStream stream;
  try {
    stream.Connect("127.0.0.1", port, milliseconds(5000));
    FAIL() << "connected to a closed port";
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), kSocketConnectionRefused);
    EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  EXPECT_FALSE(stream.IsOpen());
}

// Hosts resolve to IPv4 only: a name reaches the IPv4 listener, an IPv6 address does not
// resolve at all.
TEST(Win32Socket, ConnectsOverIPv4Only) {
  LoopbackListener server;
  // One listener serves both names in turn, hence the ClosePeer at the end of the loop's body.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TcpStream stream;
    stream.Connect(host, server.Port(), milliseconds(5000));
    server.Accept();
    EXPECT_EQ(stream.PeerAddress(), "127.0.0.1");
    server.ClosePeer();
  }
  for (const char* host : {"::1", "0:0:0:0:0:0:0:1"}) {
    SCOPED_TRACE(host);
    TcpStream stream;
    try {
      stream.Connect(host, server.Port(), milliseconds(5000));
      // Unlike FAIL, this does not leave the test, so the second address is still tried.
      ADD_FAILURE() << "connected to " << stream.PeerAddress();
    } catch (const ESocketError& error) {
      // The text tells the two failures apart: an address that resolved but found no listener
      // would give 10061, as in the refused connection above.
      EXPECT_STREQ(error.what(), "Socket Error # 11001\r\nHost not found.");
    }
  }
}

TEST(Win32Socket, UseBeforeConnectFailsAsNotConnected) {
  TcpStream stream;
  char buffer[4];
  try {
    stream.Receive(buffer, sizeof buffer, milliseconds(10));
    FAIL();
  } catch (const ESocketError& error) {
    EXPECT_EQ(error.Code(), kSocketNotConnected);
  }
  EXPECT_THROW(stream.SendAll("x"), ESocketError);
}

}  // namespace
}  // namespace corvane::platform
