// TCP stream socket: connect, send, receive with finite waits. Bytes only; every protocol
// lives above this. Failures raise ESocketError (Winsock numbering), EReadTimeout.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::platform {

// How long a send may wait for room when the caller names no bound; commands and requests are
// small, so a send waits only when the peer has stopped reading.
inline constexpr std::chrono::milliseconds kDefaultSendTimeout{30000};

// Error numbers used in "Socket Error # %d" texts, whatever the system underneath.
enum SocketErrorCode : int {
  kSocketInterrupted = 10004,
  kSocketInvalidArgument = 10022,
  kSocketNetworkDown = 10050,
  kSocketNetworkUnreachable = 10051,
  kSocketConnectionAborted = 10053,
  kSocketConnectionReset = 10054,
  kSocketNotConnected = 10057,
  kSocketTimedOut = 10060,
  kSocketConnectionRefused = 10061,
  kSocketHostUnreachable = 10065,
  kSocketHostNotFound = 11001,
  kSocketNoData = 11004,
};

// Short description for a code, e.g. "Connection refused." for 10061.
std::string SocketErrorDescription(int code);

class TcpStream {
 public:
  TcpStream() = default;
  ~TcpStream();
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Resolves host to its IPv4 addresses only (a dotted IPv4 address is used as given) and
  // connects to the first that answers within timeout. A host with no IPv4 address, an IPv6
  // literal included, does not resolve. Raises ESocketError (11001, 10061, 10060, ...).
  void Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

  // Sends every byte within timeout or raises ESocketError (10060 when the time runs out).
  void SendAll(std::string_view bytes, std::chrono::milliseconds timeout = kDefaultSendTimeout);

  // Waits at most timeout for data, then reads what is there, up to capacity bytes.
  // Returns 0 when the peer has closed its side. Raises EReadTimeout when the wait runs out,
  // ESocketError when the connection breaks.
  std::size_t Receive(char* buffer, std::size_t capacity, std::chrono::milliseconds timeout);

  // Numeric address of the connected peer ("127.0.0.1", "::1").
  std::string PeerAddress() const;

  bool IsOpen() const { return handle_ != kInvalid; }
  void Close();

 private:
  static constexpr std::intptr_t kInvalid = -1;
  std::intptr_t handle_ = kInvalid;
};

}  // namespace corvane::platform
