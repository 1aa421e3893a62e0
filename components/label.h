// The waiting notice: where it sits, its text and font. The toolkit draws it from the window
// layout.
#pragma once

#include <string>

#include "platform/ui.h"

namespace corvane::components {

struct TLabel {
  platform::Rect bounds;
  std::string caption;
  std::string font_name;
  int font_height = 0;
  bool bold = false;
};

}  // namespace corvane::components
