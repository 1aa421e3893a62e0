// The application object on Win32: the thread's message loop, the quit message and the
// launcher window with its painted splash and label and the common-control progress bar.

// clang-format off
#include "platform/win32/windows_internal.h"
#include <commctrl.h>  // needs <windows.h> first
// clang-format on

#include <cstring>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/win32/ui/splash_bitmap.h"
#include "platform/win32/ui/toolkit.h"

namespace corvane::platform::win32 {
namespace {

constexpr char kWindowClass[] = "TForm1";
constexpr UINT_PTR kTimerId = 1;
constexpr int kDesignDpi = 96;
// Posted when the window has become visible and not minimised, so that OnShow runs from the
// loop after the showing has finished.
constexpr UINT kShownMessage = WM_APP + 1;
// The fixed single border with the title bar's default buttons.
constexpr DWORD kWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_BORDER;

class Win32Application;

class Win32Window : public NativeWindow {
 public:
  Win32Window(const WindowLayout& layout, WindowEvents& events, Win32Application& application);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  void SetTimer(bool enabled, unsigned interval_ms) override;
  void SetProgressRange(std::int32_t minimum, std::int32_t maximum) override;
  void SetProgressPosition(std::int32_t position) override;

  HWND Handle() const { return window_; }
  void ShowInState(int show_state);

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void Paint();
  void NoteVisible();

  WindowLayout layout_;
  WindowEvents& events_;
  Win32Application& application_;
  HWND window_ = nullptr;
  HWND bar_ = nullptr;
  HFONT label_font_ = nullptr;
  HBITMAP splash_ = nullptr;
  int splash_width_ = 0;
  int splash_height_ = 0;
  bool show_posted_ = false;
};

class Win32Application : public NativeApplication {
 public:
  explicit Win32Application(int show_state) : show_state_(show_state) {}

  std::unique_ptr<NativeWindow> CreateMainWindow(const WindowLayout& layout, WindowEvents& events) override;
  void Run() override;
  void ProcessMessages() override;
  void Terminate() override { ::PostQuitMessage(0); }
  bool Terminated() const override { return terminated_; }
  void ShowMessage(const std::string& caption, const std::string& text) override;

  void ForgetMainWindow(const Win32Window* window) {
    if (main_window_ == window) main_window_ = nullptr;
  }
  bool IsMainWindow(const Win32Window* window) const { return main_window_ == window; }
  void SettingsChanged() {
    if (on_settings_change) on_settings_change();
  }

 private:
  int show_state_;
  Win32Window* main_window_ = nullptr;
  bool terminated_ = false;
};

// The design is at 96 pixels per inch; on a screen of another resolution the window's sizes,
// its controls' places and the label's font grow or shrink with it. The picture itself is
// drawn at its own size.
WindowLayout ScaledToScreen(WindowLayout layout) {
  HDC screen = ::GetDC(nullptr);
  const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  if (dpi == kDesignDpi || dpi <= 0) return layout;
  auto scale = [dpi](int value) { return ::MulDiv(value, dpi, kDesignDpi); };
  auto scale_rect = [&](Rect& rect) {
    rect = {scale(rect.left), scale(rect.top), scale(rect.width), scale(rect.height)};
  };
  layout.client_width = scale(layout.client_width);
  layout.client_height = scale(layout.client_height);
  scale_rect(layout.image);
  scale_rect(layout.label);
  scale_rect(layout.progress);
  layout.label_font_height = scale(layout.label_font_height);
  return layout;
}

void RegisterWindowClass() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    WNDCLASSEXA window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = ::DefWindowProcA;  // replaced per window at creation
    window_class.hInstance = ::GetModuleHandleA(nullptr);
    window_class.hIcon = ::LoadIconA(window_class.hInstance, "MAINICON");
    if (window_class.hIcon == nullptr) window_class.hIcon = ::LoadIconA(nullptr, IDI_APPLICATION);
    window_class.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kWindowClass;
    return ::RegisterClassExA(&window_class) != 0;
  }();
  (void)registered;
}

Win32Window::Win32Window(const WindowLayout& layout, WindowEvents& events, Win32Application& application)
    : layout_(ScaledToScreen(layout)), events_(events), application_(application) {
  RegisterWindowClass();
  RECT frame{0, 0, layout_.client_width, layout_.client_height};
  ::AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  window_ = ::CreateWindowExA(0, kWindowClass, layout_.caption.c_str(), kWindowStyle, layout_.left, layout_.top,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                              nullptr);
  if (window_ == nullptr) return;
  ::SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcedure));

  splash_ = DecodeSplash(layout_.splash_jpeg, layout_.splash_jpeg_size, splash_width_, splash_height_);
  label_font_ = ::CreateFontA(layout_.label_font_height, 0, 0, 0, layout_.label_bold ? FW_BOLD : FW_NORMAL, FALSE,
                              FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, layout_.label_font.c_str());
  bar_ = ::CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, layout_.progress.left, layout_.progress.top,
                           layout_.progress.width, layout_.progress.height, window_, nullptr, instance, nullptr);
  SetProgressRange(0, 100);
  SetProgressPosition(0);
}

Win32Window::~Win32Window() {
  application_.ForgetMainWindow(this);
  if (window_ != nullptr) {
    ::KillTimer(window_, kTimerId);
    ::SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (label_font_ != nullptr) ::DeleteObject(label_font_);
  if (splash_ != nullptr) ::DeleteObject(splash_);
}

void Win32Window::SetTimer(bool enabled, unsigned interval_ms) {
  if (window_ == nullptr) return;
  if (enabled) {
    ::SetTimer(window_, kTimerId, interval_ms, nullptr);
  } else {
    ::KillTimer(window_, kTimerId);
  }
}

void Win32Window::SetProgressRange(std::int32_t minimum, std::int32_t maximum) {
  if (bar_ == nullptr) return;
  ::SendMessageA(bar_, PBM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
}

// Called from inside blocking transfers: the bar repaints itself here (UpdateWindow sends
// its paint message straight to it), and no queued message is read.
void Win32Window::SetProgressPosition(std::int32_t position) {
  if (bar_ == nullptr) return;
  ::SendMessageA(bar_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  ::UpdateWindow(bar_);
}

void Win32Window::ShowInState(int show_state) {
  if (window_ == nullptr) return;
  int command = SW_SHOWNORMAL;
  if (show_state == kShowMaximized) command = SW_SHOWMAXIMIZED;
  if (show_state == kShowMinNoActive) command = SW_SHOWMINNOACTIVE;
  ::ShowWindow(window_, command);
  ::UpdateWindow(window_);
  NoteVisible();
}

// OnShow belongs to the first time the user can see the window: a window started minimised
// gets there only when it is restored.
void Win32Window::NoteVisible() {
  if (show_posted_ || !::IsWindowVisible(window_) || ::IsIconic(window_)) return;
  show_posted_ = true;
  ::PostMessageA(window_, kShownMessage, 0, 0);
}

void Win32Window::Paint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(window_, &paint);
  if (splash_ != nullptr) {
    HDC picture = ::CreateCompatibleDC(dc);
    HGDIOBJ previous = ::SelectObject(picture, splash_);
    // Unscaled from the control's top-left corner, clipped to the control.
    int width = splash_width_ < layout_.image.width ? splash_width_ : layout_.image.width;
    int height = splash_height_ < layout_.image.height ? splash_height_ : layout_.image.height;
    ::BitBlt(dc, layout_.image.left, layout_.image.top, width, height, picture, 0, 0, SRCCOPY);
    ::SelectObject(picture, previous);
    ::DeleteDC(picture);
  }
  HGDIOBJ previous_font = ::SelectObject(dc, label_font_ != nullptr ? label_font_ : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  RECT label{layout_.label.left, layout_.label.top, layout_.label.left + layout_.label.width,
             layout_.label.top + layout_.label.height};
  // The label is sized to its text: nothing of it is cut off.
  ::DrawTextA(dc, layout_.label_text.c_str(), static_cast<int>(layout_.label_text.size()), &label,
              DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  ::SelectObject(dc, previous_font);
  ::EndPaint(window_, &paint);
}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcA(window, message, wparam, lparam);
  return self->Handle(message, wparam, lparam);
}

LRESULT Win32Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) NoteVisible();
      break;
    case WM_SHOWWINDOW:
      if (wparam) NoteVisible();
      break;
    case kShownMessage:
      events_.OnShow();
      return 0;
    case WM_TIMER:
      if (wparam == kTimerId) {
        events_.OnTimer();
        return 0;
      }
      break;
    case WM_CLOSE:
      // The window stays; it goes when the program shuts down. Closing the main window ends
      // the application.
      if (application_.IsMainWindow(this)) application_.Terminate();
      return 0;
    case WM_SETTINGCHANGE:
      application_.SettingsChanged();
      break;
    default:
      break;
  }
  return ::DefWindowProcA(window_, message, wparam, lparam);
}

std::unique_ptr<NativeWindow> Win32Application::CreateMainWindow(const WindowLayout& layout, WindowEvents& events) {
  auto window = std::make_unique<Win32Window>(layout, events, *this);
  if (main_window_ == nullptr) main_window_ = window.get();
  return window;
}

void Win32Application::Run() {
  if (main_window_ != nullptr) main_window_->ShowInState(show_state_);
  MSG message;
  while (!terminated_) {
    BOOL got = ::GetMessageA(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {  // WM_QUIT, or no queue to read
      terminated_ = true;
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

void Win32Application::ProcessMessages() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      terminated_ = true;
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

// Puts the message box in the middle of the screen's work area as it is first activated, not
// over its owner.
HHOOK g_centring_hook = nullptr;

LRESULT CALLBACK CentreMessageBox(int code, WPARAM wparam, LPARAM lparam) {
  char class_name[16] = {};
  if (code == HCBT_ACTIVATE && ::GetClassNameA(reinterpret_cast<HWND>(wparam), class_name, sizeof class_name) &&
      std::strcmp(class_name, "#32770") == 0) {  // the dialog class of message boxes
    HWND box = reinterpret_cast<HWND>(wparam);
    RECT place{};
    RECT work{};
    if (::GetWindowRect(box, &place) && ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
      const int width = place.right - place.left;
      const int height = place.bottom - place.top;
      ::SetWindowPos(box, nullptr, work.left + (work.right - work.left - width) / 2,
                     work.top + (work.bottom - work.top - height) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::UnhookWindowsHookEx(g_centring_hook);
    g_centring_hook = nullptr;
    return 0;
  }
  return ::CallNextHookEx(g_centring_hook, code, wparam, lparam);
}

// MessageBoxA owned by the main window disables it for the box's life. A quit message that
// arrives in the box's own loop ends the box, and the system posts it again for our loop.
void Win32Application::ShowMessage(const std::string& caption, const std::string& text) {
  if (terminated_) return;
  HWND owner = main_window_ != nullptr ? main_window_->Handle() : nullptr;
  g_centring_hook = ::SetWindowsHookExA(WH_CBT, &CentreMessageBox, nullptr, ::GetCurrentThreadId());
  ::MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK);
  if (g_centring_hook != nullptr) {  // the box never became active
    ::UnhookWindowsHookEx(g_centring_hook);
    g_centring_hook = nullptr;
  }
}

}  // namespace

std::unique_ptr<NativeApplication> CreateApplication(int show_state) {
  return std::make_unique<Win32Application>(show_state);
}

}  // namespace corvane::platform::win32

namespace corvane::platform {

std::unique_ptr<NativeApplication> CreateNativeApplication() {
  return win32::CreateApplication(StartupShowState());
}

}  // namespace corvane::platform
