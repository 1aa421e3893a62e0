// The splash picture: where it sits and the JPEG it shows. The toolkit draws it from the window
// layout.
#pragma once

#include <cstddef>

#include "platform/ui.h"

namespace corvane::components {

struct TImage {
  platform::Rect bounds;
  const unsigned char* jpeg = nullptr;
  std::size_t jpeg_size = 0;
};

}  // namespace corvane::components
