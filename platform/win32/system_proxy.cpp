#include "platform/system_proxy.h"

#include <cstring>

#include "platform/win32/windows_internal.h"

// After <windows.h>, which it needs.
#include <winhttp.h>

namespace corvane::platform {

namespace {

// ASCII text only: a proxy name or bypass entry outside it is no value here.
std::optional<std::string> AsciiOf(const wchar_t* text) {
  if (text == nullptr) return std::nullopt;
  std::string ascii;
  for (; *text != 0; ++text) {
    if (*text > 0x7E) return std::nullopt;
    ascii += static_cast<char>(*text);
  }
  return ascii;
}

}  // namespace

std::optional<std::string> SystemProxyValue(const char* name) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
  std::memset(&config, 0, sizeof config);
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
  const std::optional<std::string> proxy = AsciiOf(config.lpszProxy);
  const std::optional<std::string> bypass = AsciiOf(config.lpszProxyBypass);
  for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
    if (text != nullptr) GlobalFree(text);
  }
  if (std::strcmp(name, "http_proxy") == 0) {
    // A proxy name that is not ASCII cannot be dialled; "x" reads as no proxy value at all, so
    // the fetch fails rather than go around the proxy.
    if (config.lpszProxy != nullptr && !proxy) return std::string("x");
    return proxy ? HttpProxyOfWindowsSetting(*proxy) : std::nullopt;
  }
  if (std::strcmp(name, "no_proxy") == 0) {
    if (!bypass) return std::nullopt;
    return NoProxyOfWindowsBypass(*bypass);
  }
  return std::nullopt;
}

}  // namespace corvane::platform
