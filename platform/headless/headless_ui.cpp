/*
 * Plays a window toolkit's event loop on a simulated clock, now_, which the window reads through a
 * pointer to time its timer. Run() picks the earliest scripted event or timer tick, moves the
 * clock to it and handles it; ProcessMessages() handles only what is already due and leaves the
 * clock alone. Termination takes two steps: Terminate() sets quit_posted_, and terminated_ follows
 * when one of the two loops next looks at it.
 */
#include "platform/headless/headless_ui.h"

#include <algorithm>

namespace corvane::platform {

namespace headless {

void HeadlessWindow::SetTimer(bool enabled, unsigned interval_ms) {
  timer_armed_ = enabled;
  timer_interval_ms_ = interval_ms;
  // Counted from the current simulated time, so arming an armed timer restarts its wait: at 500 ms
  // with an interval of 200 the tick is due at 700.
  if (enabled) timer_due_ = *clock_ + Milliseconds(interval_ms);
}

void HeadlessWindow::SetProgressRange(std::int32_t minimum, std::int32_t maximum) {
  progress_minimum_ = minimum;
  progress_maximum_ = maximum;
}

void HeadlessWindow::SetProgressPosition(std::int32_t position) {
  progress_position_ = position;
  progress_positions_.push_back(position);
}

void HeadlessApplication::CloseMainWindowAt(Milliseconds at) {
  scheduled_.push_back({at, EventKind::kCloseMainWindow});
}

void HeadlessApplication::CloseMainWindowDuringProcessMessages(int call) { close_during_calls_.push_back(call); }

void HeadlessApplication::ChangeSettingsAt(Milliseconds at) { scheduled_.push_back({at, EventKind::kSettingsChange}); }

std::unique_ptr<NativeWindow> HeadlessApplication::CreateMainWindow(const WindowLayout& layout,
                                                                    WindowEvents& events) {
  auto window = std::make_unique<HeadlessWindow>(layout);
  window->clock_ = &now_;
  // The first window becomes the main one; a later one gets no OnShow or OnTimer. The pointers
  // kept here own nothing, so the caller must keep window and handler alive while the application
  // uses them.
  if (main_window_ == nullptr) {
    main_window_ = window.get();
    main_events_ = &events;
  }
  return window;
}

void HeadlessApplication::Run() {
  if (main_window_ != nullptr && !shown_) {
    shown_ = true;
    main_events_->OnShow();
  }
  for (;;) {
    if (quit_posted_) {
      terminated_ = true;
      ended_ = RunEnd::kTerminated;
      return;
    }
    // The next thing to happen: the earliest scheduled event or the armed timer's tick.
    auto next = std::min_element(scheduled_.begin(), scheduled_.end(),
                                 [](const ScheduledEvent& a, const ScheduledEvent& b) { return a.at < b.at; });
    const bool timer = main_window_ != nullptr && main_window_->timer_armed_;
    if (next == scheduled_.end() && !timer) {
      ended_ = RunEnd::kIdle;
      return;
    }
    // On equal times the scripted event goes before the tick.
    if (next != scheduled_.end() && (!timer || next->at <= main_window_->timer_due_)) {
      // Copied out, because erase invalidates next.
      const ScheduledEvent event = *next;
      scheduled_.erase(next);
      // An event whose time has gone by does not turn the clock back: one set for 100 ms is
      // handled at 250 when Advance() has already brought the clock there.
      now_ = std::max(now_, event.at);
      Dispatch(event.kind);
    } else {
      now_ = std::max(now_, main_window_->timer_due_);
      FireTimer();
    }
  }
}

void HeadlessApplication::ProcessMessages() {
  ++process_messages_calls_;
  if (std::find(close_during_calls_.begin(), close_during_calls_.end(), process_messages_calls_) !=
      close_during_calls_.end()) {
    Dispatch(EventKind::kCloseMainWindow);
  }
  while (DispatchDue()) {
  }
  if (quit_posted_) terminated_ = true;
}

bool HeadlessApplication::DispatchDue() {
  auto due = std::find_if(scheduled_.begin(), scheduled_.end(), [this](const ScheduledEvent& e) { return e.at <= now_; });
  if (due != scheduled_.end()) {
    const EventKind kind = due->kind;
    scheduled_.erase(due);
    Dispatch(kind);
    return true;
  }
  if (main_window_ != nullptr && main_window_->timer_armed_ && main_window_->timer_due_ <= now_) {
    FireTimer();
    return true;
  }
  return false;
}

void HeadlessApplication::Dispatch(EventKind kind) {
  switch (kind) {
    case EventKind::kCloseMainWindow:
      // The main window has no close handler: closing it requests termination.
      if (main_window_ != nullptr) Terminate();
      break;
    case EventKind::kSettingsChange:
      if (on_settings_change) on_settings_change();
      break;
  }
}

void HeadlessApplication::FireTimer() {
  ++timer_ticks_;
  // A periodic timer: due again one interval later unless the handler stops it.
  main_window_->timer_due_ = now_ + Milliseconds(main_window_->timer_interval_ms_);
  // Called after the next due time is set, so that a SetTimer call made by the handler has the
  // last word.
  main_events_->OnTimer();
}

void HeadlessApplication::ShowMessage(const std::string& caption, const std::string& text) {
  // The user dismisses the box at once; a box shown while terminating closes by itself.
  messages_.push_back({caption, text, now_, terminated_});
}

}  // namespace headless

std::unique_ptr<NativeApplication> CreateNativeApplication() {
  return std::make_unique<headless::HeadlessApplication>();
}

}  // namespace corvane::platform
