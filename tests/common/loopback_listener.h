// A listening TCP socket on a free port of 127.0.0.1 in the test process, through the system's
// own calls (loopback_listener_posix.cpp, loopback_listener_win32.cpp), for the contract tests
// of the platform's stream. It serves one peer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::testing {

class LoopbackListener {
 public:
  // backlog: the connections the system queues before it accepts them.
  explicit LoopbackListener(int backlog = 4);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // Takes the next queued connection as the peer, closing the one before.
  void Accept();
  // False when the peer is gone (never a signal that ends the test).
  bool Send(const std::string& bytes);
  // count bytes, or fewer when the peer closes first.
  std::string Receive(std::size_t count);
  // Closes the peer in order, or aborts it so that the other side sees a reset.
  void ClosePeer();
  void ResetPeer();
  // Stops listening: the port is free again and nobody answers there.
  void Close();

 private:
  std::intptr_t listener_;
  std::intptr_t peer_;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::testing
