// Bytes from the system's cryptographic random source: getrandom on Linux, RtlGenRandom
// (SystemFunction036 of advapi32, there since XP) on Windows. Only programs that ask for such
// bytes link it.
#pragma once

#include <cstddef>

namespace corvane::platform {

// Fills length bytes at buffer; false, with the buffer's content unspecified, when the source
// cannot give them.
bool FillFromSystemRandom(void* buffer, std::size_t length);

}  // namespace corvane::platform
