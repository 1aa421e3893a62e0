// The window's own controls besides the memo and the progress bar: the splash picture, the
// waiting notice and the start timer. The toolkit draws the first two from the window layout;
// the timer runs on the toolkit's window.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui.h"

namespace corvane::app {

struct TImage {
  platform::Rect bounds;
  const unsigned char* jpeg = nullptr;
  std::size_t jpeg_size = 0;
};

struct TLabel {
  platform::Rect bounds;
  std::string caption;
  std::string font_name;
  int font_height = 0;
  bool bold = false;
};

class TTimer {
 public:

  bool Enabled() const { return enabled_; }
  unsigned Interval() const { return interval_ms_; }
  // Arming restarts the countdown of one interval.
  void SetEnabled(bool enabled);
  void SetInterval(unsigned interval_ms);
  // Binds the timer to the window whose event loop runs it; applies the current state.
  void AttachWindow(platform::NativeWindow* window);

 private:
  bool enabled_ = true;
  unsigned interval_ms_ = 1000;
  platform::NativeWindow* window_ = nullptr;
};

}  // namespace corvane::app
