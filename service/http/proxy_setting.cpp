#include "service/http/proxy_setting.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/ascii.h"

namespace corvane::service::http {

namespace {

constexpr std::string_view kSystemSetting = "system";
constexpr std::string_view kHttpPrefix = "http://";
// The port a no_proxy entry without one stands for: any.
constexpr std::uint16_t kAnyPort = 0;

// Dotted digits: an IPv4 address, never a name (an IPv6 address has a ":" instead).
bool IsAddress(std::string_view host) {
  return host.find(':') != std::string_view::npos ||
         std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

bool EntryMatches(std::string_view entry, std::string_view host, std::uint16_t port) {
  if (entry == "*") return true;
  // An IPv6 address without brackets holds more than one ":" and has no port.
  const bool bare_ipv6 = !entry.starts_with('[') && std::count(entry.begin(), entry.end(), ':') > 1;
  const std::optional<Authority> named =
      bare_ipv6 ? ParseAuthority("[" + std::string(entry) + "]", kAnyPort) : ParseAuthority(entry, kAnyPort);
  if (!named || (named->port != kAnyPort && named->port != port)) return false;
  const std::string wanted = platform::LowerAscii(host);
  if (!named->host.starts_with('.')) return named->host == wanted;
  const std::string_view domain = std::string_view(named->host).substr(1);
  if (domain.empty() || IsAddress(wanted)) return false;
  return wanted == domain || wanted.ends_with(named->host);
}

}  // namespace

std::optional<ProxySetting> ParseProxySetting(std::string_view text) {
  if (text.empty()) return ProxySetting{};
  if (text == kSystemSetting) return ProxySetting{ProxyMode::kSystem, {}};
  std::optional<Authority> proxy = ParseAuthority(text, std::nullopt);
  if (!proxy) return std::nullopt;
  return ProxySetting{ProxyMode::kFixed, std::move(*proxy)};
}

EnvironmentProxy ParseHttpProxyEnvironment(const char* http_proxy) {
  std::string_view value = http_proxy == nullptr ? std::string_view() : platform::TrimBlanks(http_proxy);
  if (value.empty()) return {};
  if (value.size() >= kHttpPrefix.size() &&
      platform::EqualsIgnoringCase(value.substr(0, kHttpPrefix.size()), kHttpPrefix)) {
    value.remove_prefix(kHttpPrefix.size());
  }
  if (value.ends_with('/')) value.remove_suffix(1);
  // What is left holds no "/": a path, or another scheme's "://", leaves one.
  std::optional<Authority> proxy;
  if (value.find('/') == std::string_view::npos) proxy = ParseAuthority(value, std::nullopt);
  if (!proxy) return {EnvironmentProxyState::kUnreadable, {}};
  return {EnvironmentProxyState::kProxy, std::move(*proxy)};
}

bool GoesDirect(const char* no_proxy, std::string_view host, std::uint16_t port) {
  std::string_view rest = no_proxy == nullptr ? std::string_view() : std::string_view(no_proxy);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view entry = platform::TrimBlanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (!entry.empty() && EntryMatches(entry, host, port)) return true;
  }
  return false;
}

}  // namespace corvane::service::http
