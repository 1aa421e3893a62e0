// The proxy the system's settings name for plain HTTP, as the two environment values that
// name it on Linux: http_proxy ("host:port") and no_proxy (a comma-separated list of hosts and
// ".domain" suffixes). On Linux they are the environment's own; on Windows they are read from
// the user's internet settings as WinHTTP gives them, a proxy auto-config script neither
// fetched nor run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The value named (only "http_proxy" and "no_proxy" mean anything); nothing when unset.
std::optional<std::string> SystemProxyValue(const char* name);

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
