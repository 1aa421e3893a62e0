#include "platform/win32/ui/splash_bitmap.h"

#include <cstring>
#include <optional>

#include "platform/jpeg/jpeg_decode.h"

namespace corvane::platform::win32 {
namespace {

HBITMAP CreateTopDownDib(int width, int height, void** bits) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // negative: first row at the top
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  return ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace

HBITMAP DecodeSplash(const unsigned char* jpeg, std::size_t size, int& width, int& height) {
  width = height = 0;
  // A 32-bit top-down DIB has exactly the rows of a BGRX picture: no padding, top row first.
  const std::optional<DecodedImage> picture = DecodeJpeg(jpeg, size, PixelLayout::kBgrx);
  if (!picture) return nullptr;
  void* bits = nullptr;
  HBITMAP bitmap = CreateTopDownDib(picture->width, picture->height, &bits);
  if (bitmap == nullptr) return nullptr;
  std::memcpy(bits, picture->pixels.data(), picture->pixels.size());
  width = picture->width;
  height = picture->height;
  return bitmap;
}

}  // namespace corvane::platform::win32
