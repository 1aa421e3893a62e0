#include "platform/jpeg/jpeg_decode.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

namespace corvane::platform {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return: it jumps back
// to the decoder. Only trivially destructible objects live between setjmp and the jump.
struct JumpingErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf resume;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* manager = reinterpret_cast<JumpingErrorManager*>(info->err);
  std::longjmp(manager->resume, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

// Decodes into image->pixels (already empty). False on any libjpeg error.
bool DecodeInto(const unsigned char* data, std::size_t size, DecodedImage* image) {
  jpeg_decompress_struct info;
  JumpingErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JumpBack;
  errors.base.emit_message = IgnoreMessage;
  if (setjmp(errors.resume) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = image->layout == PixelLayout::kRgb ? JCS_RGB : JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  const std::size_t stride = static_cast<std::size_t>(info.output_width) * image->BytesPerPixel();
  image->width = static_cast<int>(info.output_width);
  image->height = static_cast<int>(info.output_height);
  image->pixels.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image->pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<DecodedImage> DecodeJpeg(const unsigned char* data, std::size_t size, PixelLayout layout) {
  if (data == nullptr || size == 0) return std::nullopt;
  DecodedImage image;
  image.layout = layout;
  if (!DecodeInto(data, size, &image)) return std::nullopt;
  return image;
}

}  // namespace corvane::platform
