// Decoding the splash picture with libjpeg, for both window toolkits.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace corvane::platform {

enum class PixelLayout {
  kRgb,   // 3 bytes a pixel: red, green, blue
  kBgrx,  // 4 bytes a pixel: blue, green, red, unused (a 32-bit Windows DIB)
};

// Rows top first, no padding between them.
struct DecodedImage {
  int width = 0;
  int height = 0;
  PixelLayout layout = PixelLayout::kRgb;
  std::vector<unsigned char> pixels;

  std::size_t BytesPerPixel() const { return layout == PixelLayout::kRgb ? 3 : 4; }
};

// Empty when the bytes are not a JPEG that libjpeg can decode. Greyscale and colour pictures
// both come out in the layout asked for.
std::optional<DecodedImage> DecodeJpeg(const unsigned char* data, std::size_t size,
                                       PixelLayout layout = PixelLayout::kRgb);

}  // namespace corvane::platform
