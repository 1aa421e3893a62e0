// The start timer: it runs on the event loop of the window it is attached to.
#pragma once

#include "platform/ui.h"

namespace corvane::components {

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

}  // namespace corvane::components
