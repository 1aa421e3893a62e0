// Acts on a top-level window of another process, after waiting for a visible window of that
// caption to come up:
//
//   win32_close_window CAPTION [TIMEOUT_MS]             closes it as its close box does
//   win32_close_window --wait CAPTION [TIMEOUT_MS]      only waits for it
//   win32_close_window --describe CAPTION [TIMEOUT_MS]  prints its client area on the screen
//                                                       and the system's face and text colours
//   exit 0 when done, 1 when no such window came up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/windows_internal.h"

namespace {

void Describe(HWND window) {
  RECT client{};
  ::GetClientRect(window, &client);
  POINT origin{0, 0};
  ::ClientToScreen(window, &origin);
  std::printf("client %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
  for (auto [name, index] : {std::pair{"face", COLOR_BTNFACE}, std::pair{"text", COLOR_WINDOWTEXT}}) {
    COLORREF colour = ::GetSysColor(index);
    std::printf("%s %d %d %d\n", name, GetRValue(colour), GetGValue(colour), GetBValue(colour));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 && std::strncmp(argv[1], "--", 2) == 0 ? argv[1] : "";
  const int first = *mode != '\0' ? 2 : 1;
  if (argc <= first || (*mode != '\0' && std::strcmp(mode, "--wait") != 0 && std::strcmp(mode, "--describe") != 0)) {
    std::fprintf(stderr, "usage: win32_close_window [--wait|--describe] CAPTION [TIMEOUT_MS]\n");
    return 2;
  }
  const char* caption = argv[first];
  const long timeout_ms = argc > first + 1 ? std::atol(argv[first + 1]) : 10000;
  constexpr long kPollMs = 20;
  for (long waited = 0; waited <= timeout_ms; waited += kPollMs) {
    HWND window = ::FindWindowA(nullptr, caption);
    if (window != nullptr && ::IsWindowVisible(window)) {
      if (std::strcmp(mode, "--describe") == 0) {
        Describe(window);
      } else if (*mode == '\0') {
        ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    }
    ::Sleep(kPollMs);
  }
  std::fprintf(stderr, "win32_close_window: no window \"%s\"\n", caption);
  return 1;
}
