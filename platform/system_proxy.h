// The proxy the system's settings name for plain HTTP, in the forms of the two environment
// values that name it on Linux: http_proxy ("host:port") and no_proxy (a comma-separated list of
// hosts and ".domain" suffixes). On Linux they are the environment's own, and none at all in a
// launcher that runs above its caller (platform/process.h); on Windows they are
// read from the user's internet settings as WinHTTP gives them, a proxy auto-config script
// neither fetched nor run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

struct SystemProxySettings {
  std::optional<std::string> http_proxy;  // nothing: no proxy set
  std::optional<std::string> no_proxy;    // nothing: none set
  // A proxy is set in a form that names no host the launcher can dial (on Windows, a name
  // outside ASCII): a fetch fails rather than go around it.
  bool unusable = false;

  bool operator==(const SystemProxySettings&) const = default;
};

// One read of the system's settings; a start reads them once (the launcher keeps them).
SystemProxySettings ReadSystemProxySettings();

// The user's proxy settings as Windows keeps them, in the environment values' forms:
//   proxy   "host:port", or a list "http=host:port;https=host:port" separated by ";" or
//           blanks: the "http=" entry, else the first entry for every scheme; a missing port
//           is 80, as WinHTTP takes it
//   bypass  entries separated by ";" or blanks: "*.domain" becomes ".domain", a plain host
//           stays; "<local>" (names without a dot) and other patterns have no such form and
//           are dropped
// Pure code, so that both systems test it.
std::optional<std::string> HttpProxyOfWindowsSetting(std::string_view proxy);
std::string NoProxyOfWindowsBypass(std::string_view bypass);

}  // namespace corvane::platform
