#include "platform/random.h"

#include "platform/win32/windows_internal.h"

// RtlGenRandom, exported by advapi32 under this name since XP.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace corvane::platform {

bool FillFromSystemRandom(void* buffer, std::size_t length) {
  auto* next = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const ULONG request = length > 0x10000 ? 0x10000 : static_cast<ULONG>(length);
    if (!SystemFunction036(next, request)) return false;
    next += request;
    length -= request;
  }
  return true;
}

}  // namespace corvane::platform
