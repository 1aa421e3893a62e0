#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace corvane::platform {

bool FillFromSystemRandom(void* buffer, std::size_t length) {
  auto* next = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    // Blocks only until the kernel's pool is first seeded, early in a boot.
    const ssize_t got = ::getrandom(next, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    next += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace corvane::platform
