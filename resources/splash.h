// The splash picture shown in the launcher window, built into the program: a colour baseline
// JFIF JPEG of 560 x 420 pixels (resources/splash.jpg, drawn by resources/make-splash.sh).
#pragma once

#include <cstddef>

namespace corvane::resources {

extern const unsigned char kSplashJpeg[];
extern const std::size_t kSplashJpegSize;

}  // namespace corvane::resources
