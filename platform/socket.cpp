// Parts of the socket layer common to every platform; the system calls are in posix/ and win32/.
#include "platform/socket.h"

#include <utility>

namespace corvane::platform {

TcpStream::~TcpStream() { Close(); }

TcpStream::TcpStream(TcpStream&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

}  // namespace corvane::platform
