#include "service/http/proxy_credentials.h"

#include <cstdint>

#include "service/settings_file.h"
#include "service/signature/minisign_format.h"

namespace corvane::service::http {

std::optional<BasicCredentials> ReadProxyCredentials(std::string_view settings_text) {
  const std::optional<std::string_view> user = SettingValue(settings_text, "proxy_user=");
  const std::optional<std::string_view> password = SettingValue(settings_text, "proxy_password=");
  if (!user || !password || user->find(':') != std::string_view::npos) return std::nullopt;
  return BasicCredentials{std::string(*user), std::string(*password)};
}

std::string BasicAuthorizationValue(const BasicCredentials& credentials) {
  const std::string joined = credentials.user + ":" + credentials.password;
  return "Basic " + minisign::EncodeBase64(reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size());
}

}  // namespace corvane::service::http
