// The window toolkit's side of the launcher: the application object's event loop, the one
// main window, the start timer and the modal message box. Chosen at build time: FLTK on
// Linux, native Win32 on Windows, and a headless double for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane::platform {

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Everything the toolkit needs to build the window; sizes in pixels at 96 dpi.
struct WindowLayout {
  std::string caption;
  int left = 0;
  int top = 0;
  int client_width = 0;
  int client_height = 0;
  Rect image;  // the splash, drawn unscaled from its top-left corner and clipped
  const unsigned char* splash_jpeg = nullptr;
  std::size_t splash_jpeg_size = 0;
  Rect label;  // transparent over the picture
  std::string label_text;
  std::string label_font = "Tahoma";
  int label_font_height = -21;  // negative: character height, as Windows fonts are given
  bool label_bold = true;
  Rect progress;
};

// The window's handlers, called on the user-interface thread.
class WindowEvents {
 public:
  virtual void OnShow() = 0;
  virtual void OnTimer() = 0;

 protected:
  ~WindowEvents() = default;
};

class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // Arms (enabled) or stops the window's timer. An armed timer fires every interval_ms until
  // stopped.
  virtual void SetTimer(bool enabled, unsigned interval_ms) = 0;
  virtual void SetProgressRange(std::int32_t minimum, std::int32_t maximum) = 0;
  // Moves the bar and repaints it at once, also from inside a blocking call; no other event
  // is processed there.
  virtual void SetProgressPosition(std::int32_t position) = 0;
};

class NativeApplication {
 public:
  virtual ~NativeApplication() = default;

  // The first window created is the main window; closing it requests termination.
  virtual std::unique_ptr<NativeWindow> CreateMainWindow(const WindowLayout& layout,
                                                         WindowEvents& events) = 0;
  // Shows the main window with the launcher's start-up show state (OnShow fires when it is
  // first shown) and handles events one at a time until the loop retrieves the quit request.
  virtual void Run() = 0;
  // Handles every waiting event, then returns. Meeting the quit request marks the
  // application as terminating instead of dispatching it.
  virtual void ProcessMessages() = 0;
  // Posts the quit request. Terminating only once a loop has retrieved it.
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;
  // Modal box: caption, text (a CR starts a new line), one "OK" button. Returns when
  // dismissed, or at once when the application is already terminating. The main window is
  // disabled meanwhile.
  virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;

  // Called when the system announces a change of regional settings.
  std::function<void()> on_settings_change;
};

std::unique_ptr<NativeApplication> CreateNativeApplication();

}  // namespace corvane::platform
