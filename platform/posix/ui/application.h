// The application object on FLTK: the event loop, the quit request and the main window.
#pragma once

#include <FL/Fl_Double_Window.H>

#include <memory>
#include <string>

#include "platform/posix/ui/widgets.h"
#include "platform/ui.h"

namespace corvane::platform::fltk {

class FltkApplication;

// The launcher window: fixed size at its design position, its controls in painting order.
class MainWindow : public Fl_Double_Window {
 public:
  MainWindow(const WindowLayout& layout, WindowEvents& events, FltkApplication& application);
  ~MainWindow() override;
  int handle(int event) override;

  void SetTimer(bool enabled, unsigned interval_ms);
  ProgressBar& Bar() { return *bar_; }
  void ShowInState(int show_state);
  // A disabled window takes no input and cannot be closed; it looks the same.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool Enabled() const { return enabled_; }
  void DetachApplication() { application_ = nullptr; }

 private:
  static void OnClose(Fl_Widget* widget, void* data);
  static void OnTick(void* data);

  WindowEvents& events_;
  FltkApplication* application_;  // null once the application has gone
  ProgressBar* bar_ = nullptr;  // owned by the window as its child
  bool shown_once_ = false;
  bool enabled_ = true;
  bool timer_armed_ = false;
  unsigned timer_interval_ms_ = 0;
};

class FltkApplication : public NativeApplication {
 public:
  explicit FltkApplication(int show_state);
  ~FltkApplication() override;

  std::unique_ptr<NativeWindow> CreateMainWindow(const WindowLayout& layout, WindowEvents& events) override;
  void Run() override;
  void ProcessMessages() override;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  void ShowMessage(const std::string& caption, const std::string& text) override;

  // Takes a posted quit request, if any, marking the application as terminating. True when
  // it is terminating.
  bool RetrieveQuit();
  void ForgetMainWindow(const MainWindow* window);

 private:
  static void DrainWakeups(int fd, void* data);

  int show_state_;
  MainWindow* main_window_ = nullptr;
  bool quit_posted_ = false;
  bool terminated_ = false;
  // A byte written here wakes a loop blocked in Fl::wait, so that it sees the quit request.
  int wakeup_read_fd_ = -1;
  int wakeup_write_fd_ = -1;
};

}  // namespace corvane::platform::fltk
