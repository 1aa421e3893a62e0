// The proxy the update files are fetched through: the build's setting, and on Linux, when the
// setting says "system", the environment's http_proxy and no_proxy values. Pure functions over
// the texts; the caller reads the environment (the lower-case http_proxy only: the upper-case
// HTTP_PROXY may be set by whoever sends a CGI program its headers).
//
// A proxy value is never to be put in a message or a log: it may carry a user's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "service/http/http_url.h"

namespace corvane::service::http {

enum class ProxyMode {
  kDirect,  // ""
  kFixed,   // "host:port"
  kSystem,  // "system": the environment's values on Linux, the user's WinHTTP settings on Windows
};

struct ProxySetting {
  ProxyMode mode = ProxyMode::kDirect;
  Authority proxy;  // kFixed only

  bool operator==(const ProxySetting&) const = default;
};

// "" (direct), "system", or "host:port" (ParseAuthority, the port required). Nothing else is
// read, not even blanks around the text.
std::optional<ProxySetting> ParseProxySetting(std::string_view text);

enum class EnvironmentProxyState {
  kNone,        // unset or empty (blanks alone count as empty): direct
  kProxy,       // the proxy to go through
  kUnreadable,  // a value in none of the forms below; the caller fails rather than go direct
};

struct EnvironmentProxy {
  EnvironmentProxyState state = EnvironmentProxyState::kNone;
  Authority proxy;  // kProxy only

  bool operator==(const EnvironmentProxy&) const = default;
};

// The http_proxy value (nullptr when unset): "host:port" or "http://host:port", either with a
// trailing "/", blanks around it ignored. The port is required: tools disagree on the one a
// value without it means (80 or 1080). Unreadable: another scheme, a path past the "/", and
// userinfo ("http://user:password@host:port/"): proxy credentials come from the settings file
// only, and a value holding some is refused whole rather than half used.
EnvironmentProxy ParseHttpProxyEnvironment(const char* http_proxy);

// Whether a request to host:port goes direct by the no_proxy value (nullptr when unset): a list
// of entries separated by commas, blanks around each ignored, empty ones skipped. An entry
// matches
//   "*"                     every host;
//   ".example.com"          the name example.com and every name that ends in ".example.com";
//   "example.com"           that name only;
//   "127.0.0.1", "::1" or "[::1]"
//                           that address only, compared as text (no ranges, no other spelling);
//   any of these but "*", followed by ":port"
//                           the same hosts on that port only ("[::1]:8080" for an IPv6 address).
// Names are compared without regard to case. host is as Authority holds it (lower case, an IPv6
// address without brackets); an address never matches a name's suffix.
bool GoesDirect(const char* no_proxy, std::string_view host, std::uint16_t port);

}  // namespace corvane::service::http
