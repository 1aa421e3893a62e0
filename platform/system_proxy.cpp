/*
 * Turns proxy settings written the Windows way into a single host:port for HTTP and a
 * comma-separated bypass list. Both public functions split their input with Entries, whose views
 * point into the caller's string, and build new strings for their results.
 */
#include "platform/system_proxy.h"

#include <vector>

#include "platform/ascii.h"

namespace corvane::platform {

namespace {

std::vector<std::string_view> Entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t end = list.find_first_of("; \t\r\n", at);
    const std::string_view entry = list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // Separators in a row, as in "a; b", leave empty pieces, which are dropped.
    if (!entry.empty()) entries.push_back(entry);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return entries;
}

std::string WithPort(std::string_view host_and_port) {
  std::string value(host_and_port);
  const std::size_t bracket = value.rfind(']');
  const std::size_t colon = value.rfind(':');
  // A colon before the last ']' belongs to an IPv6 literal, not a port: "[::1]" becomes
  // "[::1]:80", while "[::1]:3128" is kept.
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) value += ":80";
  return value;
}

}  // namespace

std::optional<std::string> HttpProxyOfWindowsSetting(std::string_view proxy) {
  std::optional<std::string_view> for_every_scheme;
  for (const std::string_view entry : Entries(proxy)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!for_every_scheme) for_every_scheme = entry;
      continue;
    }
    // An http entry wins wherever it stands: "a:1;http=b" gives "b:80". An empty "http=" is passed
    // over.
    if (EqualsIgnoringCase(entry.substr(0, equals), "http") && equals + 1 < entry.size()) {
      return WithPort(entry.substr(equals + 1));
    }
  }
  if (for_every_scheme) return WithPort(*for_every_scheme);
  return std::nullopt;
}

std::string NoProxyOfWindowsBypass(std::string_view bypass) {
  std::string no_proxy;
  for (std::string_view entry : Entries(bypass)) {
    // "*.example.com" becomes ".example.com"; entries still holding a wildcard or angle brackets,
    // such as "<local>", are left out.
    if (entry.starts_with("*.")) entry.remove_prefix(1);
    if (entry.find_first_of("*<>") != std::string_view::npos) continue;
    if (!no_proxy.empty()) no_proxy += ',';
    no_proxy += entry;
  }
  return no_proxy;
}

}  // namespace corvane::platform
