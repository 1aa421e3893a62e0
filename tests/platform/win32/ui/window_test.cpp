// The native launcher window and the application object's message loop under Wine (on the
// display of the test run). Each test leaves the thread's queue without a pending quit.
#include <gtest/gtest.h>

// clang-format off
#include "platform/win32/windows_internal.h"
#include <commctrl.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/win32/ui/toolkit.h"
#include "resources/form1_layout.h"

namespace corvane::platform {
namespace {

// MainWindow finds the window by this text, so it must differ from the captions of other windows
// on the display.
constexpr char kCaption[] = "Corvane window test";

// The launcher's own design, under a caption of the test's.
WindowLayout LauncherLayout() {
  WindowLayout layout = resources::Form1Layout();
  layout.caption = kCaption;
  return layout;
}

// Counts a call before running its hook, so a hook sees a count that includes the current call.
// Unset hooks are skipped, since calling an empty std::function throws.
class RecordingEvents : public WindowEvents {
 public:
  void OnShow() override {
    ++shows;
    if (on_show) on_show();
  }
  void OnTimer() override {
    ++ticks;
    if (on_timer) on_timer();
  }
  int shows = 0;
  int ticks = 0;
  std::function<void()> on_show;
  std::function<void()> on_timer;
};

// A thread timer, dispatched by whichever message loop runs: the application's or a modal
// box's. It acts once.
class OneShot {
 public:
  // With no window given, SetTimer ignores the id passed and returns a new one, which is kept for
  // KillTimer. The action is shared by the class, so only one OneShot may be alive at a time.
  OneShot(unsigned delay_ms, std::function<void()> action) {
    current_ = std::move(action);
    id_ = ::SetTimer(nullptr, 0, delay_ms, &OneShot::Fire);
  }
  // KillTimer does not remove a WM_TIMER already in the queue. Clearing the action leaves such a
  // late message nothing to run, so it cannot touch locals the action captured by reference.
  ~OneShot() {
    ::KillTimer(nullptr, id_);
    current_ = nullptr;
  }
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

 private:
  // A Windows timer repeats until killed, and the action may itself run a message loop, so the
  // timer is stopped first.
  static void CALLBACK Fire(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    // The action runs from a local, so assigning current_ meanwhile does not destroy the function
    // being run.
    if (auto action = std::move(current_)) action();
  }
  // Static because a timer procedure receives no pointer of the caller's, only the timer's id.
  static inline std::function<void()> current_;
  UINT_PTR id_ = 0;
};

// Looked up afresh at each call; null when no such window exists.
HWND MainWindow() { return ::FindWindowA("TForm1", kCaption); }

class Win32WindowTest : public ::testing::Test {
 protected:
  // Called by each test rather than from SetUp, because the show state has to be chosen before the
  // window is made. The window appears only once a loop runs, so hooks set after Start still see
  // the show.
  void Start(int show_state = kShowNormal) {
    application = win32::CreateApplication(show_state);
    window = application->CreateMainWindow(LauncherLayout(), events);
    ASSERT_NE(MainWindow(), nullptr);
  }
  // The window goes before the application that made it. The queue is then emptied without
  // dispatching: PeekMessage also removes a WM_QUIT, which would otherwise end the next test's
  // loop at once.
  void TearDown() override {
    window.reset();
    application.reset();
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Declared first, so destroyed last: the window is given this object.
  RecordingEvents events;
  std::unique_ptr<NativeApplication> application;
  std::unique_ptr<NativeWindow> window;
};

TEST_F(Win32WindowTest, ShowsAtItsPlaceWithItsClientSizeThenTicks) {
  Start();
  RECT client{};
  RECT frame{};
  events.on_show = [&] {
    ::GetClientRect(MainWindow(), &client);
    ::GetWindowRect(MainWindow(), &frame);
    window->SetTimer(true, 50);
  };
  // The timer is stopped before terminating, so exactly one tick is counted.
  events.on_timer = [&] {
    window->SetTimer(false, 0);
    application->Terminate();
  };
  application->Run();
  EXPECT_TRUE(application->Terminated());
  EXPECT_EQ(events.shows, 1);
  EXPECT_EQ(events.ticks, 1);
  EXPECT_EQ(client.right - client.left, 538);
  EXPECT_EQ(client.bottom - client.top, 336);
  EXPECT_EQ(frame.left, 238);
  EXPECT_EQ(frame.top, 133);
  const LONG style = ::GetWindowLongA(MainWindow(), GWL_STYLE);
  EXPECT_EQ(style & WS_THICKFRAME, 0) << "not resizable by dragging";
  EXPECT_NE(style & WS_MINIMIZEBOX, 0);
  EXPECT_NE(style & WS_MAXIMIZEBOX, 0);
  EXPECT_NE(style & WS_SYSMENU, 0);
}

// Terminate only posts the quit; the flag changes when a loop takes it from the queue, here in
// ProcessMessages.
TEST_F(Win32WindowTest, TerminatingOnlyOnceALoopRetrievesTheQuit) {
  Start();
  application->Terminate();
  EXPECT_FALSE(application->Terminated());
  application->ProcessMessages();
  EXPECT_TRUE(application->Terminated());
}

TEST_F(Win32WindowTest, ClosingTheMainWindowRequestsTerminationAndKeepsIt) {
  Start();
  events.on_show = [&] { window->SetTimer(true, 50); };
  bool terminated_inside = false;
  events.on_timer = [&] {
    window->SetTimer(false, 0);
    ::PostMessageA(MainWindow(), WM_CLOSE, 0, 0);
    // This one call dispatches the posted WM_CLOSE and then retrieves the quit that it caused, so
    // the flag is already set on return.
    application->ProcessMessages();
    terminated_inside = application->Terminated();
    // Already terminating: the box does not wait for anyone.
    application->ShowMessage(kCaption, "never waits");
  };
  application->Run();
  EXPECT_TRUE(terminated_inside);
  EXPECT_TRUE(application->Terminated());
  EXPECT_TRUE(::IsWindow(MainWindow())) << "the close itself neither hides nor destroys it";
}

TEST_F(Win32WindowTest, MessageBoxIsOwnedModalAndReturnsWhenDismissed) {
  Start();
  bool main_enabled_meanwhile = true;
  std::string box_caption;
  RECT box_place{};
  POINT work_centre{};
  events.on_show = [&] {
    // ShowMessage blocks inside on_show, so the checks run from a timer that the box's own loop
    // dispatches. The 300 ms give the box time to come up. The box is found as the main window's
    // last active popup and dismissed by the command its OK button sends.
    OneShot dismiss(300, [&] {
      main_enabled_meanwhile = ::IsWindowEnabled(MainWindow()) != FALSE;
      HWND box = ::GetLastActivePopup(MainWindow());
      RECT work{};
      ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
      ::GetWindowRect(box, &box_place);
      work_centre = {(work.left + work.right) / 2, (work.top + work.bottom) / 2};
      char text[128] = {};
      ::GetWindowTextA(box, text, sizeof text);
      box_caption = text;
      ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    application->ShowMessage("Atualizador", "Falha ao atualizar o sistema.\rTente inicializar o sistema novamente.");
    EXPECT_TRUE(::IsWindowEnabled(MainWindow())) << "enabled again once the box is gone";
    application->Terminate();
  };
  application->Run();
  EXPECT_FALSE(main_enabled_meanwhile);
  EXPECT_EQ(box_caption, "Atualizador");
  // The halves are integer divisions and may round differently, hence the tolerance of one pixel.
  EXPECT_NEAR((box_place.left + box_place.right) / 2, work_centre.x, 1) << "centred on the screen";
  EXPECT_NEAR((box_place.top + box_place.bottom) / 2, work_centre.y, 1);
  EXPECT_TRUE(application->Terminated());
}

TEST_F(Win32WindowTest, PendingQuitEndsTheMessageBoxAtOnceAndStillEndsTheLoop) {
  Start();
  bool box_waited = false;
  events.on_show = [&] {
    application->Terminate();  // posted, not yet retrieved
    // Keeps a failure from hanging the test: if the box does wait, this dismisses it after 10 s
    // and records that it did. Normally ShowMessage returns first and the destructor cancels the
    // timer.
    OneShot rescue(10000, [&] {
      box_waited = true;
      ::PostMessageA(::GetLastActivePopup(MainWindow()), WM_COMMAND, IDOK, 0);
    });
    application->ShowMessage(kCaption, "closes by itself");
  };
  application->Run();
  EXPECT_FALSE(box_waited);
  EXPECT_TRUE(application->Terminated());
}

TEST_F(Win32WindowTest, SettingChangeReachesTheHook) {
  Start();
  int changes = 0;
  // SendMessage calls the window procedure directly, so the hook has run by the time it returns
  // and no loop is needed.
  application->on_settings_change = [&] { ++changes; };
  ::SendMessageA(MainWindow(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("intl"));
  EXPECT_EQ(changes, 1);
}

TEST_F(Win32WindowTest, ProgressBarIsTheCommonControlWithA32BitRange) {
  Start();
  HWND bar = ::FindWindowExA(MainWindow(), nullptr, PROGRESS_CLASSA, nullptr);
  ASSERT_NE(bar, nullptr);
  // GetWindowRect gives screen coordinates; mapping the rectangle's two corners into the main
  // window makes them comparable with the layout.
  RECT place{};
  ::GetWindowRect(bar, &place);
  ::MapWindowPoints(nullptr, MainWindow(), reinterpret_cast<POINT*>(&place), 2);
  EXPECT_EQ(place.left, 9);
  EXPECT_EQ(place.top, 287);
  EXPECT_EQ(place.right - place.left, 520);
  EXPECT_EQ(place.bottom - place.top, 17);
  // PBM_GETRANGE returns the lower limit for TRUE and the upper one for FALSE.
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 100);

  // Both values exceed 65535, so a range or position cut to 16 bits would show up as a different
  // number.
  window->SetProgressRange(0, 3'000'000);
  window->SetProgressPosition(2'500'000);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 3'000'000);
  EXPECT_EQ(::SendMessageA(bar, PBM_GETPOS, 0, 0), 2'500'000);
}

TEST_F(Win32WindowTest, MinimisedStartShowsOnlyWhenRestored) {
  Start(kShowMinNoActive);
  // The starting values are ones the expectations reject, so a timer or a show that never came
  // cannot pass unnoticed.
  int shows_while_minimised = -1;
  bool iconic = false;
  bool iconic_at_show = true;
  OneShot restore(300, [&] {
    shows_while_minimised = events.shows;
    iconic = ::IsIconic(MainWindow()) != FALSE;
    ::ShowWindow(MainWindow(), SW_RESTORE);
  });
  events.on_show = [&] {
    iconic_at_show = ::IsIconic(MainWindow()) != FALSE;
    application->Terminate();
  };
  application->Run();
  EXPECT_EQ(shows_while_minimised, 0);
  EXPECT_TRUE(iconic);
  EXPECT_EQ(events.shows, 1);
  EXPECT_FALSE(iconic_at_show);
}

TEST_F(Win32WindowTest, MaximisedStartShowsMaximised) {
  Start(kShowMaximized);
  bool zoomed = false;
  events.on_show = [&] {
    zoomed = ::IsZoomed(MainWindow()) != FALSE;
    application->Terminate();
  };
  application->Run();
  EXPECT_EQ(events.shows, 1);
  EXPECT_TRUE(zoomed);
}

// The client area as drawn, read back from the window's device context.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;
  // Pixels are stored row by row from the top: in a capture 538 wide, (8, 2) is index 2 * 538 + 8
  // = 1084. The position is not checked, so it must lie inside the capture.
  COLORREF At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Capture CaptureClient(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  Capture capture;
  capture.width = client.right;
  capture.height = client.bottom;
  HDC screen = ::GetDC(window);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO format{};
  // The negative height asks for rows from the top down, as At expects; a positive one would store
  // the bottom row first. At 32 bits a pixel, rows need no padding, so pixel i starts at byte 4 *
  // i.
  format.bmiHeader = {sizeof(BITMAPINFOHEADER), capture.width, -capture.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  // The earlier bitmap is kept to be selected back before the clean-up, since a bitmap must not be
  // deleted while it is selected into a device context.
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, capture.width, capture.height, screen, 0, 0, SRCCOPY);
  const auto* bgrx = static_cast<const std::uint8_t*>(bits);
  for (int i = 0; i < capture.width * capture.height; ++i) {
    // The bytes lie in memory as blue, green, red and one unused; RGB puts them in COLORREF order,
    // comparable with GetSysColor.
    capture.pixels.push_back(RGB(bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]));
  }
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(window, screen);
  return capture;
}

// The right and bottom edges are exclusive, as usual for a RECT: {0, 281, 538, 287} covers 538 * 6
// = 3228 pixels.
int CountPixels(const Capture& capture, RECT area, const std::function<bool(COLORREF)>& wanted) {
  int count = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) count += wanted(capture.At(x, y)) ? 1 : 0;
  }
  return count;
}

TEST_F(Win32WindowTest, DrawsTheClippedSplashTheLabelAndTheBar) {
  Start();
  Capture capture;
  events.on_show = [&] {
    // on_show runs before the contents are painted, so the pending paint is dispatched before the
    // pixels are read.
    application->ProcessMessages();  // the paint
    capture = CaptureClient(MainWindow());
    application->Terminate();
  };
  application->Run();
  // The size is asserted, not just expected, because the areas below reach to 538 and 336 and At
  // would read past the pixels of a smaller capture.
  ASSERT_EQ(capture.width, 538);
  ASSERT_EQ(capture.height, 336);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  auto is_face = [&](COLORREF c) { return c == face; };

  // The picture's control spans 8 to 529 across and 8 to 281 down. Fewer than half of its 142233
  // pixels may have the face colour.
  const int image_area = 521 * 273;
  EXPECT_LT(CountPixels(capture, {8, 8, 529, 281}, is_face), image_area / 2) << "the picture is drawn";
  // The picture is larger than the control: clipped at its right and bottom edges (the
  // label's last letters may reach past the picture's right edge).
  EXPECT_EQ(CountPixels(capture, {529, 8, 538, 250}, is_face), 9 * 242);
  // The six rows between the picture's bottom edge and the progress bar's top must be plain
  // background across the whole width.
  EXPECT_EQ(CountPixels(capture, {0, 281, 538, 287}, is_face), 538 * 6);
  EXPECT_EQ(CountPixels(capture, {0, 0, 8, 336}, is_face), 8 * 336);

  const COLORREF text = ::GetSysColor(COLOR_WINDOWTEXT);
  auto is_text = [&](COLORREF c) { return c == text; };
  // The label's area is 108 by 25, or 2700 pixels. Between 150 and 1350 of them must have the text
  // colour: enough for letters, too few for a filled box.
  const int label_ink = CountPixels(capture, {416, 256, 524, 281}, is_text);
  EXPECT_GT(label_ink, 150) << "bold letters of \"Aguarde...\"";
  EXPECT_LT(label_ink, 108 * 25 / 2) << "transparent: the picture shows around the letters";

  // One pixel of another colour among the 8840 is enough here; the bar's exact look is left to the
  // system.
  EXPECT_LT(CountPixels(capture, {9, 287, 529, 304}, is_face), 520 * 17) << "the bar draws its frame";
}

}  // namespace
}  // namespace corvane::platform
