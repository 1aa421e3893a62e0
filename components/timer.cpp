/*
 * Keeps the timer's settings until a window is attached, then passes them to that window's
 * SetTimer.
 */
#include "components/timer.h"

namespace corvane::components {

void TTimer::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (window_ != nullptr) window_->SetTimer(enabled_, interval_ms_);
}

void TTimer::SetInterval(unsigned interval_ms) {
  interval_ms_ = interval_ms;
  // A disabled timer just stores the interval for its next arming.
  if (window_ != nullptr && enabled_) window_->SetTimer(true, interval_ms_);
}

void TTimer::AttachWindow(platform::NativeWindow* window) {
  window_ = window;
  if (window_ != nullptr && enabled_) window_->SetTimer(true, interval_ms_);
}

}  // namespace corvane::components
