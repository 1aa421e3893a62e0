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

SystemProxySettings ReadSystemProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config;
  std::memset(&config, 0, sizeof config);
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return {};
  const std::optional<std::string> proxy = AsciiOf(config.lpszProxy);
  const std::optional<std::string> bypass = AsciiOf(config.lpszProxyBypass);
  SystemProxySettings settings;
  // A proxy name that is not ASCII cannot be dialled.
  settings.unusable = config.lpszProxy != nullptr && !proxy;
  if (proxy) settings.http_proxy = HttpProxyOfWindowsSetting(*proxy);
  if (bypass) settings.no_proxy = NoProxyOfWindowsBypass(*bypass);
  for (LPWSTR text : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass}) {
    if (text != nullptr) GlobalFree(text);
  }
  return settings;
}

}  // namespace corvane::platform
