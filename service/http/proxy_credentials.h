// The proxy's Basic credentials, settings supplied at deployment beside the FTP password: the
// lines "proxy_user=..." and "proxy_password=..." of the settings file. Pure code over the
// file's text; the fetch reads the file (password_setting.h) and sends them only when the
// proxy asks (407).
//
// Neither the user nor the password is ever to be put in a message or a log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::service::http {

struct BasicCredentials {
  std::string user;
  std::string password;

  bool operator==(const BasicCredentials&) const = default;
};

// The values of the first "proxy_user=" and "proxy_password=" lines, by the settings file's
// line rules (SettingValue): any bytes, as they stand. Nothing when either is missing or empty,
// or when the user holds a ":" (Basic joins the two with one, so the server could not tell
// where the user ends).
std::optional<BasicCredentials> ReadProxyCredentials(std::string_view settings_text);

// The Proxy-Authorization value: "Basic " and the base64 of user ":" password, the bytes as
// they are (no character set conversion).
std::string BasicAuthorizationValue(const BasicCredentials& credentials);

}  // namespace corvane::service::http
