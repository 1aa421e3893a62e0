#include "platform/win32/ui/splash_bitmap.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>

#include <jpeglib.h>

namespace corvane::platform::win32 {
namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// the decoder. Only trivially destructible objects live between setjmp and the jump.
struct JumpingErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf resume;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* manager = reinterpret_cast<JumpingErrorManager*>(info->err);
  std::longjmp(manager->resume, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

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
  if (jpeg == nullptr || size == 0) return nullptr;
  jpeg_decompress_struct info;
  JumpingErrorManager errors;
  HBITMAP volatile bitmap = nullptr;  // read after a jump back
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.emit_message = IgnoreMessage;
  if (setjmp(errors.resume) != 0) {
    jpeg_destroy_decompress(&info);
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  info.out_color_space = JCS_EXT_BGRX;  // the byte order of a 32-bit DIB
  jpeg_start_decompress(&info);
  void* bits = nullptr;
  bitmap = CreateTopDownDib(static_cast<int>(info.output_width), static_cast<int>(info.output_height), &bits);
  if (bitmap == nullptr) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * 4;
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = static_cast<unsigned char*>(bits) + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return bitmap;
}

}  // namespace corvane::platform::win32
