// The launcher window on a real X server (the test runs under its own Xvfb display).
// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/ui/toolkit.h"
#include "platform/jpeg/jpeg_decode.h"
#include "platform/process.h"
#include "resources/form1_layout.h"
#include "resources/splash.h"

namespace corvane::platform::fltk {
namespace {

// Drives the launcher window through its real event loop and checks it from outside: pixels,
// attributes and hints are read back from the X server, and clicks and keys go in as X events. For
// most tests the fixture builds an application and window; the show handler arms a timer, and the
// first tick runs the test's body inside the loop. Run returns only after a termination request,
// so each test makes one or provokes one by closing the window. Screen positions are literal: a
// normally shown window has its client corner at (238, 133), and window coordinates are added to
// that.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  // The tolerance applies to each channel by itself: (100, 100, 100) is near (102, 98, 100) but
  // not near (103, 100, 100).
  bool Near(const Rgb& other, int tolerance = 2) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance && std::abs(b - other.b) <= tolerance;
  }
  // Judges the sum of the channels, so (79, 80, 80) with 239 is dark and (80, 80, 80) with 240 is
  // not.
  bool Dark() const { return r + g + b < 240; }
};

constexpr Rgb kButtonFace{240, 240, 240};
// FilledShare looks for exactly this colour, without tolerance, to find the bar's fill.
constexpr Rgb kHighlight{0, 120, 215};

// Pixels of a screen rectangle as the X server holds them, after every request so far.
class Screenshot {
 public:
  static Screenshot Grab(int x, int y, int width, int height) {
    // Xlib queues requests, so without this the image could predate the last drawing. False keeps
    // the events already received, which the toolkit's loop still has to handle.
    XSync(fl_display, False);
    Screenshot shot;
    shot.width_ = width;
    shot.height_ = height;
    // Reading from the root window makes x and y screen coordinates and includes whatever window
    // lies on top. The rectangle must lie within the screen, or the server answers with an error.
    XImage* image = XGetImage(fl_display, RootWindow(fl_display, fl_screen), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // A failed grab gives a shot without pixels; Valid tells it apart, and At must not be called
    // on it.
    if (image == nullptr) return shot;
    shot.pixels_.reserve(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        unsigned long value = XGetPixel(image, column, row);
        // The shifts expect eight bits per channel with red at bit 16 and green at bit 8: 0x0078D7
        // becomes (0, 120, 215), which is kHighlight.
        shot.pixels_.push_back({static_cast<int>((value & image->red_mask) >> 16),
                                static_cast<int>((value & image->green_mask) >> 8),
                                static_cast<int>(value & image->blue_mask)});
      }
    }
    XDestroyImage(image);
    return shot;
  }

  bool Valid() const { return !pixels_.empty(); }
  // Coordinates count from the grabbed rectangle's corner and must lie inside it. Rows follow one
  // another, so in a shot 538 wide the pixel (9, 287) is at index 287 * 538 + 9 = 154415.
  Rgb At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

  void SavePpm(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width_ << " " << height_ << "\n255\n";
    // The cast to char writes one raw byte per channel, as the binary P6 format wants; an int
    // would come out as decimal digits.
    for (const Rgb& p : pixels_) out << static_cast<char>(p.r) << static_cast<char>(p.g) << static_cast<char>(p.b);
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Rgb> pixels_;
};

WindowLayout LauncherLayout() { return resources::Form1Layout(); }

// The counters go up before the function runs, so a handler sees its own call counted: ticks is 1
// during the first tick. An empty function leaves only the counting.
struct Handlers : WindowEvents {
  std::function<void()> on_show;
  std::function<void()> on_timer;
  int shows = 0;
  int ticks = 0;
  void OnShow() override {
    ++shows;
    if (on_show) on_show();
  }
  void OnTimer() override {
    ++ticks;
    if (on_timer) on_timer();
  }
};

Fl_Window* WindowCaptioned(const std::string& caption) {
  for (Fl_Window* window = Fl::first_window(); window != nullptr; window = Fl::next_window(window)) {
    // A window may have no label, and comparing a string with a null pointer is undefined, hence
    // the test first. A null result from this search is also how a test knows that the message box
    // is gone.
    if (window->label() != nullptr && caption == window->label()) return window;
  }
  return nullptr;
}

// What a window manager sends when the user clicks the close box or presses Alt+F4.
void SendClose(Fl_Window* window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = fl_xid(window);
  event.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is this process. It is only queued here; the window reacts when events are next
  // processed.
  XSendEvent(fl_display, fl_xid(window), False, NoEventMask, &event);
  XSync(fl_display, False);
}

// A real key press and release from the keyboard, with the window holding the focus.
void SendKey(Fl_Window* window, KeySym key) {
  // XTest keys go to whichever window has the focus, so it is set here without relying on a window
  // manager. The window must already be viewable for this to work.
  XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
  const KeyCode code = XKeysymToKeycode(fl_display, key);
  XTestFakeKeyEvent(fl_display, code, True, CurrentTime);
  // Without the release the server would regard the key as held down, which could repeat it and
  // disturb later key presses.
  XTestFakeKeyEvent(fl_display, code, False, CurrentTime);
  XSync(fl_display, False);
}

bool Viewable(Fl_Window* window) {
  XWindowAttributes attributes{};
  // Asks the server and not the toolkit; IsViewable means that the window and all its ancestors
  // are mapped.
  return XGetWindowAttributes(fl_display, fl_xid(window), &attributes) != 0 && attributes.map_state == IsViewable;
}

// One launcher: the application, its window and handlers. By default the window arms a short
// timer when shown, as the launcher does with its start timer.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under run-under-xvfb.sh";
    // Needed because the message box test calls TearDown and SetUp itself for each case, on the
    // same fixture object; counts and handler of the previous case must not carry over.
    handlers_.shows = 0;
    handlers_.ticks = 0;
    handlers_.on_timer = nullptr;
    app_ = CreateApplication(kShowNormal);
    window_ = app_->CreateMainWindow(LauncherLayout(), handlers_);
    // Set once window_ exists, because the lambda uses it. The window was given handlers_ by
    // reference, so a handler assigned after creation still takes effect, and a test may replace
    // this one before Run.
    handlers_.on_show = [this] { window_->SetTimer(true, 100); };
  }
  void TearDown() override {
    // The window goes before the application that created it.
    window_.reset();
    app_.reset();
    // Has the server finish the requests made so far before the next test starts. The display is
    // null when SetUp failed before it was opened.
    if (fl_display != nullptr) XSync(fl_display, False);
  }

  // Runs the event loop; on the first tick the timer stops, pending events are handled (the
  // window painted), body runs and termination is requested.
  void RunFirstTick(const std::function<void()>& body) {
    handlers_.on_timer = [this, body] {
      // A body may arm the timer again; later ticks are counted but must not start the body a
      // second time.
      if (handlers_.ticks > 1) return;
      // Stopped before events are processed, so that the timer cannot tick again in there and
      // upset the count that the tests check.
      window_->SetTimer(false, 0);
      app_->ProcessMessages();
      body();
      // Reached even when an ASSERT in the body fails, since that returns from the body's lambda
      // only; otherwise Run would go on for ever.
      app_->Terminate();
    };
    app_->Run();
  }

  Fl_Window* Main() { return WindowCaptioned("Corvane"); }

  // Declared before window_, which refers to it, so that it is destroyed after the window.
  Handlers handlers_;
  std::unique_ptr<NativeApplication> app_;
  std::unique_ptr<NativeWindow> window_;
};

TEST_F(WindowTest, DrawsTheSplashTheLabelAndTheBarAtTheirPlaces) {
  const std::optional<DecodedImage> splash = DecodeJpeg(resources::kSplashJpeg, resources::kSplashJpegSize);
  ASSERT_TRUE(splash.has_value());
  ASSERT_EQ(splash->width, 560);
  ASSERT_EQ(splash->height, 420);
  auto splash_at = [&](int x, int y) {
    // Three bytes per pixel and no padding between rows: pixel (2, 1) of the 560 wide picture
    // starts at byte (560 + 2) * 3 = 1686.
    const unsigned char* p = &splash->pixels[(static_cast<std::size_t>(y) * splash->width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  };

  RunFirstTick([&] {
    Fl_Window* main = Main();
    ASSERT_NE(main, nullptr);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(fl_display, fl_xid(main), &attributes), 0);
    EXPECT_EQ(attributes.width, 538);
    EXPECT_EQ(attributes.height, 336);
    int root_x = 0, root_y = 0;
    Window child = 0;
    // Translates the client area's corner (0, 0) to the screen; the grab below relies on this
    // position.
    XTranslateCoordinates(fl_display, fl_xid(main), RootWindow(fl_display, fl_screen), 0, 0, &root_x, &root_y, &child);
    EXPECT_EQ(root_x, 238);
    EXPECT_EQ(root_y, 133);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(fl_display, fl_xid(main), &hints, &supplied), 0);
    // Equal minimum and maximum hints are how an X client asks the window manager for a fixed
    // size.
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize)) << "the size must be fixed";
    EXPECT_EQ(hints.min_width, 538);
    EXPECT_EQ(hints.max_width, 538);
    EXPECT_EQ(hints.min_height, 336);
    EXPECT_EQ(hints.max_height, 336);
    char* name = nullptr;
    ASSERT_NE(XFetchName(fl_display, fl_xid(main), &name), 0);
    EXPECT_STREQ(name, "Corvane");
    // XFetchName allocates the name, and the caller has to free it.
    XFree(name);

    const Screenshot shot = Screenshot::Grab(238, 133, 538, 336);
    ASSERT_TRUE(shot.Valid());
    // The picture is saved for a person to look at when the variable is set; the checks do not
    // depend on it.
    if (const char* path = std::getenv("CORVANE_WINDOW_SCREENSHOT")) shot.SavePpm(path);

    EXPECT_EQ(shot.At(2, 2), kButtonFace) << "window background";
    // The picture unscaled from the image's corner (8, 8), except where the label writes on it.
    int splash_mismatches = 0;
    int label_dark = 0;
    int label_splash = 0;
    for (int y = 0; y < 273; ++y) {
      for (int x = 0; x < 521; ++x) {
        // The label begins at window position (416, 256), and x and y count from the image's
        // corner, hence the 8 added to each. The first label pixel is therefore (408, 248) of the
        // picture.
        const bool in_label = x + 8 >= 416 && y + 8 >= 256;
        const Rgb drawn = shot.At(x + 8, y + 8);
        if (!in_label) {
          if (!drawn.Near(splash_at(x, y))) ++splash_mismatches;
        } else if (drawn.Near(splash_at(x, y))) {
          ++label_splash;
        } else if (drawn.Dark()) {
          // Pixels that are neither the picture nor dark, such as blended letter edges, are
          // counted nowhere.
          ++label_dark;
        }
      }
    }
    EXPECT_EQ(splash_mismatches, 0);
    EXPECT_GT(label_dark, 150) << "the label's letters";
    // The overlap of label and picture is 113 x 25 = 2825 pixels, so a label painted with a solid
    // background would fail here.
    EXPECT_GT(label_splash, 1000) << "the picture shows around the letters";
    // Cut at 521 x 273: the picture continues beyond, the window shows its background there.
    int clipped_wrong = 0;
    // Each comparison adds 0 or 1. Column 529 is the first right of the picture and row 281 the
    // first below it; the row is checked only left of the label's columns.
    for (int y = 8; y < 8 + 273; ++y) clipped_wrong += !(shot.At(8 + 521, y) == kButtonFace);
    for (int x = 8; x < 416; ++x) clipped_wrong += !(shot.At(x, 8 + 273) == kButtonFace);
    EXPECT_EQ(clipped_wrong, 0);
    // The empty bar: its sunken frame is drawn, its inside is the background.
    EXPECT_TRUE(shot.At(9, 287).r < 200) << "frame";
    // The lower right edge may be light or dark depending on how the frame is drawn, but it must
    // differ from the 240 of the background.
    EXPECT_TRUE(shot.At(9 + 519, 287 + 16).r > 240 || shot.At(9 + 519, 287 + 16).r < 200) << "frame";
    for (int x = 12; x < 9 + 516; x += 7) EXPECT_EQ(shot.At(x, 295), kButtonFace) << x;
    // The hidden memo's place stays empty.
    for (int y = 305; y < 336; ++y) EXPECT_EQ(shot.At(20, y), kButtonFace) << y;
  });
  EXPECT_EQ(handlers_.shows, 1);
}

// Where the bar's fill ends, as a share of its inside; read from the screen only.
double FilledShare() {
  // The bar starts at x = 9 and is 520 wide with a frame of 2 pixels on each side, which leaves
  // 516 pixels from x = 11.
  constexpr int kInsideLeft = 9 + 2;
  constexpr int kInsideWidth = 520 - 4;
  const Screenshot row = Screenshot::Grab(238 + kInsideLeft, 133 + 295, kInsideWidth, 1);
  int rightmost = -1;
  for (int x = 0; x < kInsideWidth; ++x) {
    // Takes the last highlighted pixel and not the first gap, because the fill consists of
    // separate blocks.
    if (row.At(x, 0) == kHighlight) rightmost = x;
  }
  // A last pixel at 257 gives 258 / 516 = 0.5. Without any highlight, rightmost stays -1 and the
  // share is 0.
  return (rightmost + 1) / static_cast<double>(kInsideWidth);
}

TEST_F(WindowTest, TheBarRepaintsAtOnceWithoutHandlingEvents) {
  struct Row {
    std::int32_t minimum, maximum, position;
    double share;
  };
  // The share is (position - minimum) / (maximum - minimum): -625 in -1000..-500 gives 375 / 500 =
  // 0.75. The full 32-bit range spans 4294967295, so a difference taken in 32 bits would overflow,
  // and the empty range would divide by zero.
  const Row rows[] = {
      {0, 100, 0, 0.0},
      {0, 100, 50, 0.5},
      {0, 100, 100, 1.0},
      {0, 100, -20, 0.0},     // below the range: drawn empty
      {0, 100, 250, 1.0},     // above the range: drawn full
      {0, 89276, 22319, 0.25},
      {INT32_MIN, INT32_MAX, 0, 0.5},
      {-1000, -500, -625, 0.75},
      {5, 5, 5, 0.0},         // an empty range
  };
  RunFirstTick([&] {
    // A timer due while the bar moves must not fire: only drawing happens there.
    window_->SetTimer(true, 1);
    // Makes the 1 ms timer overdue before the first repaint, so any event handling in the setters
    // would raise the tick count checked below.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (const Row& row : rows) {
      window_->SetProgressRange(row.minimum, row.maximum);
      window_->SetProgressPosition(row.position);
      // One block and its gap is the drawing's resolution.
      EXPECT_NEAR(FilledShare(), row.share, 10.0 / 516) << row.minimum << ".." << row.maximum << " at " << row.position;
    }
    EXPECT_EQ(handlers_.ticks, 1);
    window_->SetTimer(false, 0);
  });
}

TEST_F(WindowTest, TerminateBeforeRunEndsTheLoopRightAfterShowing) {
  app_->Terminate();
  EXPECT_FALSE(app_->Terminated()) << "posted, not yet retrieved";
  app_->Run();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(handlers_.shows, 1);
  // The request ends the loop before the 100 ms timer armed on showing comes due.
  EXPECT_EQ(handlers_.ticks, 0);
}

TEST_F(WindowTest, TheQuitRequestCountsOnlyOnceALoopRetrievesIt) {
  RunFirstTick([&] {
    app_->Terminate();
    EXPECT_FALSE(app_->Terminated());
    // Terminate only posts the request; this call retrieves it, and from then on Terminated
    // reports it.
    app_->ProcessMessages();
    EXPECT_TRUE(app_->Terminated());
  });
  EXPECT_TRUE(app_->Terminated());
}

TEST_F(WindowTest, RunEndsWhenAHandlerRequestsTermination) {
  // The handler returns to a loop that then has nothing else to wake it.
  handlers_.on_timer = [this] {
    window_->SetTimer(false, 0);
    app_->Terminate();
  };
  // If the loop missed the request, this would hang and not fail an expectation.
  app_->Run();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(handlers_.ticks, 1);
}

TEST_F(WindowTest, ClosingTheWindowRequestsTerminationAndLeavesItShown) {
  RunFirstTick([&] {
    Fl_Window* main = Main();
    ASSERT_NE(main, nullptr);
    // FLTK by default closes a window on Escape, so the launcher window has to refuse the key
    // itself.
    SendKey(main, XK_Escape);
    app_->ProcessMessages();
    EXPECT_FALSE(app_->Terminated()) << "Esc does not close the launcher window";
    SendClose(main);
    EXPECT_FALSE(app_->Terminated()) << "nothing is handled before events are processed";
    app_->ProcessMessages();
    EXPECT_TRUE(app_->Terminated());
    EXPECT_TRUE(Viewable(main));
  });
}

TEST_F(WindowTest, ClosingBeforeTheFirstTickEndsTheLoopWithoutATick) {
  handlers_.on_show = [this] {
    // Far later than the close at 50 ms, so a tick counted below would mean that the close did not
    // end the loop.
    window_->SetTimer(true, 3000);
    // FLTK takes a plain function pointer here, so the lambda cannot capture the window and finds
    // it by its caption.
    Fl::add_timeout(0.05, [](void*) { SendClose(WindowCaptioned("Corvane")); });
  };
  app_->Run();
  EXPECT_TRUE(app_->Terminated());
  EXPECT_EQ(handlers_.ticks, 0);
}

// Builds its own application because the fixture's SetUp always asks for the normal show state.
TEST(WindowShowState, MaximisedFillsTheWorkAreaAndKeepsTheControlsInPlace) {
  Handlers handlers;
  std::unique_ptr<NativeApplication> app = CreateApplication(kShowMaximized);
  std::unique_ptr<NativeWindow> window = app->CreateMainWindow(LauncherLayout(), handlers);
  handlers.on_show = [&] { window->SetTimer(true, 100); };
  handlers.on_timer = [&] {
    window->SetTimer(false, 0);
    app->ProcessMessages();
    Fl_Window* main = WindowCaptioned("Corvane");
    ASSERT_NE(main, nullptr);
    int x, y, w, h;
    // The expected size comes from the toolkit, as it depends on the screen and on what a window
    // manager reserves.
    Fl::screen_work_area(x, y, w, h, 0);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(fl_display, fl_xid(main), &attributes), 0);
    EXPECT_EQ(attributes.width, w);
    EXPECT_EQ(attributes.height, h);
    const std::optional<DecodedImage> splash = DecodeJpeg(resources::kSplashJpeg, resources::kSplashJpegSize);
    ASSERT_TRUE(splash.has_value());
    const Screenshot shot = Screenshot::Grab(x, y, 538, 336);
    // The picture still starts at (8, 8) and ends at 521 x 273.
    for (int probe : {0, 100, 260}) {
      // The probes run down the diagonal. The last one, 260, lies at window position (268, 268),
      // still above the picture's lower edge and left of the label.
      const unsigned char* p = &splash->pixels[(static_cast<std::size_t>(probe) * splash->width + probe) * 3];
      EXPECT_TRUE(shot.At(8 + probe, 8 + probe).Near(Rgb{p[0], p[1], p[2]})) << probe;
    }
    EXPECT_EQ(shot.At(8 + 521, 100), kButtonFace);
    app->Terminate();
  };
  app->Run();
  EXPECT_EQ(handlers.shows, 1);
  EXPECT_EQ(handlers.ticks, 1);
}

TEST(WindowShowState, MinimisedStartsAsAnIcon) {
  // Without a window manager nothing keeps the window an icon; what is asked of one is.
  Handlers handlers;
  std::unique_ptr<NativeApplication> app = CreateApplication(kShowMinNoActive);
  std::unique_ptr<NativeWindow> window = app->CreateMainWindow(LauncherLayout(), handlers);
  // Posted in advance, so that Run shows the window and returns; no tick is needed to end it.
  app->Terminate();
  app->Run();
  Fl_Window* main = WindowCaptioned("Corvane");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(fl_xid(main), 0u);
  XWMHints* hints = XGetWMHints(fl_display, fl_xid(main));
  ASSERT_NE(hints, nullptr);
  // The flag says that initial_state was filled in; without it the field has no meaning.
  EXPECT_TRUE(hints->flags & StateHint);
  EXPECT_EQ(hints->initial_state, IconicState);
  XFree(hints);
  EXPECT_EQ(handlers.shows, 0) << "shown only when the user restores it";
}

// One way to end the box: act runs while the box is shown, and terminated is what Terminated must
// report once ShowMessage has returned.
struct MessageCase {
  const char* what;
  std::function<void(Fl_Window* box, NativeApplication& app)> act;
  bool terminated;
};

// The ticks nest. The first calls ShowMessage, which blocks in its own loop; the second arrives
// inside that loop, inspects the box and performs the case's act. Then ShowMessage returns and the
// first tick goes on to check the outcome.
TEST_F(WindowTest, TheMessageBoxWaitsForTheUserOrForTermination) {
  const MessageCase cases[] = {
      {"close box", [](Fl_Window* box, NativeApplication&) { SendClose(box); }, false},
      {"Esc", [](Fl_Window* box, NativeApplication&) { SendKey(box, XK_Escape); }, false},
      {"Enter", [](Fl_Window* box, NativeApplication&) { SendKey(box, XK_Return); }, false},
      {"quit request", [](Fl_Window*, NativeApplication& app) { app.Terminate(); }, true},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new application, because a termination request stays in force once
    // retrieved. The first round discards the pair that the framework's own SetUp made.
    TearDown();
    SetUp();
    bool inspected = false;
    // Capturing by reference works because Run returns within this round, while c and inspected
    // still exist.
    handlers_.on_timer = [&] {
      if (handlers_.ticks == 1) {
        // The start timer stays armed, so that it ticks again inside the box's modal loop.
        app_->ShowMessage("Atualizador", "Falha ao atualizar o sistema.\rTente inicializar o sistema novamente.");
        EXPECT_EQ(app_->Terminated(), c.terminated);
        EXPECT_EQ(WindowCaptioned("Atualizador"), nullptr) << "the box is gone";
        window_->SetTimer(false, 0);
        if (!c.terminated) {
          // Shows that the box no longer blocks the main window: the same close that was ignored
          // on the second tick now counts.
          SendClose(Main());
          app_->ProcessMessages();
          EXPECT_TRUE(app_->Terminated()) << "the window takes its close again";
        }
        app_->Terminate();
      } else if (handlers_.ticks == 2) {
        Fl_Window* box = WindowCaptioned("Atualizador");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Fl::modal(), box);
        SendClose(Main());
        app_->ProcessMessages();
        EXPECT_FALSE(app_->Terminated()) << "the window cannot be closed while the box is shown";
        int screen_x, screen_y, screen_w, screen_h;
        Fl::screen_xywh(screen_x, screen_y, screen_w, screen_h, 0);
        // Halving odd sizes drops half a pixel, so the centres may differ by 1.
        EXPECT_NEAR(box->x() + box->w() / 2, screen_x + screen_w / 2, 1);
        EXPECT_NEAR(box->y() + box->h() / 2, screen_y + screen_h / 2, 1);
        if (!inspected) {
          inspected = true;
          if (const char* path = std::getenv("CORVANE_WINDOW_SCREENSHOT")) {
            // The screen must be at least 1280 x 1024 for this grab. Each case writes the same
            // file, so the last one remains.
            Screenshot::Grab(0, 0, 1280, 1024).SavePpm(std::string(path) + "-message.ppm");
          }
        }
        // The act only sends or posts; the box reacts when this tick returns to its loop.
        c.act(box, *app_);
      } else {
        // A third tick means that the act had no effect. Stopping the timer and terminating lets
        // the test fail instead of hang.
        ADD_FAILURE() << "the box was not dismissed";
        window_->SetTimer(false, 0);
        app_->Terminate();
      }
    };
    app_->Run();
    EXPECT_EQ(handlers_.ticks, 2);
  }
}

TEST_F(WindowTest, TheMessageBoxReturnsAtOnceWhenAlreadyTerminating) {
  RunFirstTick([&] {
    app_->Terminate();
    app_->ProcessMessages();
    ASSERT_TRUE(app_->Terminated());
    window_->SetTimer(true, 1);
    // The timer is overdue by the time ShowMessage is called, so even a brief modal loop would
    // raise the tick count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    app_->ShowMessage("Atualizador", "Falha ao atualizar o sistema.");
    window_->SetTimer(false, 0);
    EXPECT_EQ(handlers_.ticks, 1) << "no modal loop ran";
  });
}

}  // namespace
}  // namespace corvane::platform::fltk
