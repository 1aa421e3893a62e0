#include "platform/posix/ui/application.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/ui/toolkit.h"
#include "platform/jpeg/jpeg_decode.h"
#include "platform/posix/ui/message_box.h"
#include "platform/process.h"

namespace corvane::platform::fltk {
namespace {

// The label's typeface. The named face first; where fontconfig has no such face its stand-in
// can be much wider, so narrower sans faces are tried until the text fits the design width
// of the label (within a few pixels), else the narrowest one is taken. In FLTK's naming a
// leading 'B' asks for the bold face.
Fl_Font LabelFont(const WindowLayout& layout, int pixel_size) {
  static const char* const kStandIns[] = {"DejaVu Sans Condensed", "Liberation Sans Narrow", "FreeSans"};
  // FLTK keeps the name's pointer: the names live as long as the program.
  static std::set<std::string> registered_names;
  constexpr int kSlack = 4;
  std::vector<std::string> families = {layout.label_font};
  families.insert(families.end(), std::begin(kStandIns), std::end(kStandIns));
  fl_open_display();
  Fl_Font narrowest = FL_FREE_FONT;
  double narrowest_width = 0;
  for (std::size_t i = 0; i < families.size(); ++i) {
    const Fl_Font slot = static_cast<Fl_Font>(FL_FREE_FONT + i);
    const std::string& name = *registered_names.insert((layout.label_bold ? "B" : " ") + families[i]).first;
    Fl::set_font(slot, name.c_str());
    fl_font(slot, pixel_size);
    const double width = fl_width(layout.label_text.c_str());
    if (width <= layout.label.width + kSlack) return slot;
    if (i == 0 || width < narrowest_width) {
      narrowest = slot;
      narrowest_width = width;
    }
  }
  return narrowest;
}

// A negative Windows font height is the character height in pixels, which is what FLTK's
// size means; a positive one includes the internal leading, about a fifth of it.
int PixelSize(int windows_height) { return windows_height < 0 ? -windows_height : windows_height * 4 / 5; }

// Asks the window manager, in the EWMH way, to maximise the window. Without a window manager
// the window has already been given the work area.
void RequestMaximised(Fl_Window& window) {
  Window xid = fl_xid(&window);
  if (xid == 0) return;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = xid;
  request.xclient.message_type = XInternAtom(fl_display, "_NET_WM_STATE", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = 1;  // add
  request.xclient.data.l[1] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  request.xclient.data.l[2] = static_cast<long>(XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  request.xclient.data.l[3] = 1;  // from an application
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(fl_display);
}

class FltkWindow : public NativeWindow {
 public:
  explicit FltkWindow(std::unique_ptr<MainWindow> window) : window_(std::move(window)) {}

  void SetTimer(bool enabled, unsigned interval_ms) override { window_->SetTimer(enabled, interval_ms); }

  void SetProgressRange(std::int32_t minimum, std::int32_t maximum) override {
    window_->Bar().SetRange(minimum, maximum);
    window_->Bar().redraw();
  }

  // Called from inside blocking transfers: the bar is drawn and sent to the display here,
  // without reading or dispatching any event.
  void SetProgressPosition(std::int32_t position) override {
    window_->Bar().SetPosition(position);
    window_->Bar().redraw();
    if (window_->shown()) Fl::flush();
  }

 private:
  std::unique_ptr<MainWindow> window_;
};

}  // namespace

MainWindow::MainWindow(const WindowLayout& layout, WindowEvents& events, FltkApplication& application)
    : Fl_Double_Window(layout.left, layout.top, layout.client_width, layout.client_height),
      events_(events),
      application_(&application) {
  copy_label(layout.caption.c_str());
  color(ButtonFaceColour());
  std::optional<DecodedImage> picture = DecodeJpeg(layout.splash_jpeg, layout.splash_jpeg_size);
  new SplashImage(layout.image.left, layout.image.top, layout.image.width, layout.image.height, std::move(picture));
  new TransparentLabel(layout.label.left, layout.label.top, layout.label.width, layout.label.height,
                       layout.label_text, LabelFont(layout, PixelSize(layout.label_font_height)),
                       PixelSize(layout.label_font_height));
  bar_ = new ProgressBar(layout.progress.left, layout.progress.top, layout.progress.width, layout.progress.height);
  end();
  // The controls keep their places and sizes; the user cannot resize the window.
  resizable(nullptr);
  size_range(w(), h(), w(), h());
  callback(OnClose, this);
}

MainWindow::~MainWindow() {
  Fl::remove_timeout(OnTick, this);
  if (application_ != nullptr) application_->ForgetMainWindow(this);
}

int MainWindow::handle(int event) {
  if (!enabled_) {
    switch (event) {
      case FL_PUSH: case FL_RELEASE: case FL_DRAG: case FL_MOUSEWHEEL: case FL_KEYDOWN: case FL_KEYUP:
      case FL_SHORTCUT: case FL_FOCUS: case FL_DND_ENTER: case FL_DND_DRAG: case FL_PASTE:
        return 0;
      default:
        break;
    }
  }
  // The first time the window becomes visible; a window shown minimised gets here only when
  // the user restores it.
  if (event == FL_SHOW && !shown_once_) {
    int result = Fl_Double_Window::handle(event);
    shown_once_ = true;
    events_.OnShow();
    return result;
  }
  return Fl_Double_Window::handle(event);
}

void MainWindow::ShowInState(int show_state) {
  if (show_state == kShowMaximized) {
    int x = 0, y = 0, width = 0, height = 0;
    Fl::screen_work_area(x, y, width, height, this->x(), this->y());
    size_range(this->w(), this->h(), 0, 0);
    resize(x, y, width, height);
    show();
    RequestMaximised(*this);
  } else if (show_state == kShowMinNoActive) {
    iconize();
  } else {
    show();
  }
}

void MainWindow::OnClose(Fl_Widget*, void* data) {
  // FLTK also routes Escape pressed in a window here; only a real close counts.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto* window = static_cast<MainWindow*>(data);
  if (window->enabled_ && window->application_ != nullptr) window->application_->Terminate();
}

void MainWindow::SetTimer(bool enabled, unsigned interval_ms) {
  const bool arm = enabled && interval_ms > 0;
  if (arm == timer_armed_ && interval_ms == timer_interval_ms_) return;
  Fl::remove_timeout(OnTick, this);
  timer_armed_ = arm;
  timer_interval_ms_ = interval_ms;
  if (arm) Fl::add_timeout(interval_ms / 1000.0, OnTick, this);
}

void MainWindow::OnTick(void* data) {
  auto* window = static_cast<MainWindow*>(data);
  // Re-armed before the handler runs, so that the handler can stop it for good.
  Fl::repeat_timeout(window->timer_interval_ms_ / 1000.0, OnTick, data);
  window->events_.OnTimer();
}

FltkApplication::FltkApplication(int show_state) : show_state_(show_state) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeup_read_fd_ = fds[0];
    wakeup_write_fd_ = fds[1];
    Fl::add_fd(wakeup_read_fd_, FL_READ, DrainWakeups, this);
  }
}

FltkApplication::~FltkApplication() {
  if (main_window_ != nullptr) main_window_->DetachApplication();
  if (wakeup_read_fd_ >= 0) {
    Fl::remove_fd(wakeup_read_fd_);
    ::close(wakeup_read_fd_);
    ::close(wakeup_write_fd_);
  }
}

std::unique_ptr<NativeWindow> FltkApplication::CreateMainWindow(const WindowLayout& layout, WindowEvents& events) {
  auto window = std::make_unique<MainWindow>(layout, events, *this);
  if (main_window_ == nullptr) main_window_ = window.get();
  return std::make_unique<FltkWindow>(std::move(window));
}

void FltkApplication::ForgetMainWindow(const MainWindow* window) {
  if (main_window_ == window) main_window_ = nullptr;
}

void FltkApplication::Run() {
  if (main_window_ != nullptr) main_window_->ShowInState(show_state_);
  while (!RetrieveQuit()) Fl::wait();
}

void FltkApplication::ProcessMessages() {
  // Each round reads and dispatches what has arrived; a handler may queue more (a redraw,
  // an expired timer), so go on until nothing is ready, within reason.
  constexpr int kMaxRounds = 100;
  for (int round = 0; round < kMaxRounds; ++round) {
    Fl::check();
    if (!Fl::ready()) break;
  }
  RetrieveQuit();
}

void FltkApplication::Terminate() {
  quit_posted_ = true;
  if (wakeup_write_fd_ >= 0) {
    const char byte = 'q';
    while (::write(wakeup_write_fd_, &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

bool FltkApplication::RetrieveQuit() {
  if (quit_posted_) {
    quit_posted_ = false;
    terminated_ = true;
  }
  return terminated_;
}

void FltkApplication::DrainWakeups(int fd, void*) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

void FltkApplication::ShowMessage(const std::string& caption, const std::string& text) {
  if (RetrieveQuit()) return;
  MessageBox box(caption, text);
  if (main_window_ != nullptr) main_window_->SetEnabled(false);
  box.Show();
  while (box.Open() && !RetrieveQuit()) Fl::wait();
  box.Close();
  if (main_window_ != nullptr) main_window_->SetEnabled(true);
}

std::unique_ptr<NativeApplication> CreateApplication(int show_state) {
  return std::make_unique<FltkApplication>(show_state);
}

}  // namespace corvane::platform::fltk

namespace corvane::platform {

std::unique_ptr<NativeApplication> CreateNativeApplication() { return fltk::CreateApplication(StartupShowState()); }

}  // namespace corvane::platform
