// Reads arbitrary bytes as three lines: the proxy setting or http_proxy value, the no_proxy
// value, and the host:port of a request. A proxy taken names a host and a port, and a no_proxy
// list that holds "*" sends every request direct.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "service/http/proxy_setting.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string_view TakeLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::http;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string proxy_value(TakeLine(rest));
  // The environment's values are C strings: what follows a NUL byte is not part of them.
  const std::string_view no_proxy_line = TakeLine(rest);
  const std::string no_proxy(no_proxy_line.substr(0, no_proxy_line.find('\0')));
  const std::string_view request = TakeLine(rest);

  if (const std::optional<ProxySetting> setting = ParseProxySetting(proxy_value)) {
    if (setting->mode == ProxyMode::kFixed) Require(!setting->proxy.host.empty() && setting->proxy.port != 0);
  }
  const EnvironmentProxy environment = ParseHttpProxyEnvironment(proxy_value.c_str());
  if (environment.state == EnvironmentProxyState::kProxy) {
    Require(!environment.proxy.host.empty() && environment.proxy.port != 0);
  } else {
    Require(environment.proxy == Authority{});
  }

  const std::optional<Authority> target = ParseAuthority(request, kHttpDefaultPort);
  const Authority authority = target ? *target : Authority{std::string(request), kHttpDefaultPort};
  const bool direct = GoesDirect(no_proxy.c_str(), authority.host, authority.port);
  Require(GoesDirect((no_proxy + ",*").c_str(), authority.host, authority.port));
  // An entry more can only send more requests direct.
  if (direct) Require(GoesDirect(("x.invalid," + no_proxy).c_str(), authority.host, authority.port));
  return 0;
}
