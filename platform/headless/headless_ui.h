// A window toolkit without a display, for tests. Time is simulated: nothing ever waits. Run()
// shows the main window (OnShow), then takes scripted events and timer ticks in the order of
// their simulated times, jumping the clock to each. The script can close the main window at a
// simulated time or during the n-th ProcessMessages call; a test's fakes can let time pass
// with Advance() to stand for a blocking call. When no event is left, no timer is armed and
// termination was not requested, Run() returns and reports idle: a real window would stay
// open with nothing more to do.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace corvane::platform::headless {

using Milliseconds = std::chrono::milliseconds;

enum class RunEnd { kNotRun, kTerminated, kIdle };

struct RecordedMessage {
  std::string caption;
  std::string text;
  Milliseconds at{0};
  bool closed_at_once = false;  // shown while the application was already terminating
};

class HeadlessWindow : public NativeWindow {
 public:
  explicit HeadlessWindow(const WindowLayout& layout) : layout_(layout) {}

  void SetTimer(bool enabled, unsigned interval_ms) override;
  void SetProgressRange(std::int32_t minimum, std::int32_t maximum) override;
  void SetProgressPosition(std::int32_t position) override;

  const WindowLayout& Layout() const { return layout_; }
  bool TimerArmed() const { return timer_armed_; }
  unsigned TimerInterval() const { return timer_interval_ms_; }
  std::int32_t ProgressMinimum() const { return progress_minimum_; }
  std::int32_t ProgressMaximum() const { return progress_maximum_; }
  std::int32_t ProgressPosition() const { return progress_position_; }
  // Every position the bar was given, in order.
  const std::vector<std::int32_t>& ProgressPositions() const { return progress_positions_; }

 private:
  friend class HeadlessApplication;
  WindowLayout layout_;
  bool timer_armed_ = false;
  unsigned timer_interval_ms_ = 0;
  Milliseconds timer_due_{0};
  Milliseconds* clock_ = nullptr;
  std::int32_t progress_minimum_ = 0;
  std::int32_t progress_maximum_ = 100;
  std::int32_t progress_position_ = 0;
  std::vector<std::int32_t> progress_positions_;
};

class HeadlessApplication : public NativeApplication {
 public:
  HeadlessApplication() = default;

  // Script.
  void CloseMainWindowAt(Milliseconds at);
  void CloseMainWindowDuringProcessMessages(int call);  // 1 = the first call
  void ChangeSettingsAt(Milliseconds at);
  // Simulated time passes, as during a blocking call; nothing is handled meanwhile.
  void Advance(Milliseconds duration) { now_ += duration; }

  // Observations.
  Milliseconds Now() const { return now_; }
  RunEnd Ended() const { return ended_; }
  bool Shown() const { return shown_; }
  int ProcessMessagesCalls() const { return process_messages_calls_; }
  int TimerTicks() const { return timer_ticks_; }
  const std::vector<RecordedMessage>& Messages() const { return messages_; }
  HeadlessWindow* MainWindow() const { return main_window_; }

  std::unique_ptr<NativeWindow> CreateMainWindow(const WindowLayout& layout, WindowEvents& events) override;
  void Run() override;
  void ProcessMessages() override;
  void Terminate() override { quit_posted_ = true; }
  bool Terminated() const override { return terminated_; }
  void ShowMessage(const std::string& caption, const std::string& text) override;

 private:
  enum class EventKind { kCloseMainWindow, kSettingsChange };
  struct ScheduledEvent {
    Milliseconds at;
    EventKind kind;
  };

  // Handles every scheduled event and timer tick due by now; true when one was handled.
  bool DispatchDue();
  void Dispatch(EventKind kind);
  void FireTimer();

  Milliseconds now_{0};
  std::vector<ScheduledEvent> scheduled_;
  std::vector<int> close_during_calls_;
  HeadlessWindow* main_window_ = nullptr;
  WindowEvents* main_events_ = nullptr;
  bool shown_ = false;
  bool quit_posted_ = false;
  bool terminated_ = false;
  RunEnd ended_ = RunEnd::kNotRun;
  int process_messages_calls_ = 0;
  int timer_ticks_ = 0;
  std::vector<RecordedMessage> messages_;
};

}  // namespace corvane::platform::headless
