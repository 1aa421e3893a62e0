// The splash picture as a device-independent bitmap.
#pragma once

#include <cstddef>

#include "platform/win32/windows_internal.h"

namespace corvane::platform::win32 {

// A 32-bit top-down DIB section decoded from JPEG bytes with libjpeg. Null when the bytes do
// not decode. The caller owns it (DeleteObject).
HBITMAP DecodeSplash(const unsigned char* jpeg, std::size_t size, int& width, int& height);

}  // namespace corvane::platform::win32
