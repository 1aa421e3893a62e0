// Decoding the splash picture with libjpeg.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace corvane::platform::fltk {

// Pixels as rows of red, green, blue bytes, top row first, no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// Empty when the bytes are not a JPEG that libjpeg can decode. Greyscale and colour pictures
// both come out as RGB.
std::optional<RgbImage> DecodeJpeg(const unsigned char* data, std::size_t size);

}  // namespace corvane::platform::fltk
