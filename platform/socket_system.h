// The system calls under TcpStream, one source per platform (posix/socket.cpp,
// win32/socket.cpp); the resolve-and-connect loop, the waits' bounds and the failures raised
// are in socket.cpp, once. Private to the platform library.
//
// No call here raises: each gives back 0 when it worked, otherwise the error number in the
// Winsock numbering of the failure texts.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform::socket_system {

// TcpStream's handle: a descriptor, or a Winsock SOCKET; -1 is none.
using Handle = std::intptr_t;
using Clock = std::chrono::steady_clock;

// A send or receive that would have to wait for the peer (WSAEWOULDBLOCK, EAGAIN).
inline constexpr int kWouldBlock = 10035;

// A connect under way, to be waited for; outside the error numbering.
inline constexpr int kConnectPending = -1;

struct Ipv4Endpoint {
  std::array<std::uint8_t, 4> address;  // in network order: 127.0.0.1 is {127, 0, 0, 1}
  std::uint16_t port;
};

enum class Readiness { kReadable, kWritable };

// Both systems' resolvers answer with a list of addrinfo entries, IPv4 ones holding a
// sockaddr_in; the types are alike but come from headers of their own, so the caller names
// them. The entries of the family asked for, in the resolver's order.
// The endpoint a sockaddr_in holds.
template <typename SocketAddressIn>
Ipv4Endpoint EndpointOf(const SocketAddressIn& address) {
  Ipv4Endpoint endpoint{{}, 0};
  std::memcpy(endpoint.address.data(), &address.sin_addr, endpoint.address.size());
  std::uint8_t port[2];
  std::memcpy(port, &address.sin_port, sizeof port);
  endpoint.port = static_cast<std::uint16_t>(port[0] << 8 | port[1]);
  return endpoint;
}

template <typename SocketAddressIn, typename AddressInfo>
std::vector<Ipv4Endpoint> EndpointsOf(const AddressInfo* list, int ipv4_family, std::uint16_t port) {
  std::vector<Ipv4Endpoint> endpoints;
  for (const AddressInfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != ipv4_family) continue;
    Ipv4Endpoint endpoint = EndpointOf(*reinterpret_cast<const SocketAddressIn*>(entry->ai_addr));
    endpoint.port = port;
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

// The endpoint as the system's connect takes it.
template <typename SocketAddressIn>
SocketAddressIn SocketAddressOf(const Ipv4Endpoint& endpoint, int ipv4_family) {
  SocketAddressIn address{};
  address.sin_family = static_cast<decltype(address.sin_family)>(ipv4_family);
  const std::uint8_t port[2] = {static_cast<std::uint8_t>(endpoint.port >> 8),
                                static_cast<std::uint8_t>(endpoint.port & 0xff)};
  std::memcpy(&address.sin_port, port, sizeof port);
  std::memcpy(&address.sin_addr, endpoint.address.data(), endpoint.address.size());
  return address;
}

// Readies the system's socket library, once for the life of the process.
int StartUp();

// The host's IPv4 addresses in the resolver's order; a dotted IPv4 address is used as given.
// A name with addresses of other kinds only gives kSocketNoData.
int ResolveIPv4(const std::string& host, std::uint16_t port, std::vector<Ipv4Endpoint>& endpoints);

// A non-blocking TCP socket, not inherited by child processes where the system allows;
// socket is set only when it worked.
int OpenNonBlocking(Handle& socket);

// 0 when connected at once, kConnectPending when the connection is under way.
int StartConnect(Handle socket, const Ipv4Endpoint& endpoint);

// The outcome of a connect that was under way, once the socket is writable.
int ConnectOutcome(Handle socket);

// Waits until the socket is ready or the deadline passes; ready tells which. A connect that
// failed counts as writable.
int WaitUntil(Handle socket, Readiness readiness, Clock::time_point deadline, bool& ready);

// Sends or receives what the system takes at once: sent is more than 0, received is 0 when
// the peer has closed its side. kWouldBlock when nothing could move without waiting.
int SendSome(Handle socket, std::string_view bytes, std::size_t& sent);
int ReceiveSome(Handle socket, char* buffer, std::size_t capacity, std::size_t& received);

// The connected peer (sockets here are IPv4 only).
int PeerEndpoint(Handle socket, Ipv4Endpoint& peer);

void CloseSocket(Handle socket);

}  // namespace corvane::platform::socket_system
