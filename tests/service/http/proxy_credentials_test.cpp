// The proxy's Basic credentials from the settings file's text, and the header value they make.
#include "service/http/proxy_credentials.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::service::http {
namespace {

// A key counts only at the start of a line and in its exact case, and its first line decides even
// when empty: a later password does not fill the gap. Line ends are cut off but the blank ending
// "s3:cr et " stays. A colon is refused in the user because the first colon of a Basic pair ends
// the user; the password may hold one.
TEST(ProxyCredentials, ReadsBothLinesByTheSettingsFileRules) {
  struct Row {
    const char* name;
    const char* text;
    std::optional<BasicCredentials> credentials;
  } rows[] = {
      {"both", "proxy_user=ana\nproxy_password=s3cret\n", BasicCredentials{"ana", "s3cret"}},
      {"crlf_no_last_end", "proxy_user=ana\r\nproxy_password=s3cret", BasicCredentials{"ana", "s3cret"}},
      {"among_others", "password=ftp\nproxy_password=s3:cr et \nuser=x\nproxy_user=ana\n",
       BasicCredentials{"ana", "s3:cr et "}},
      {"first_line_decides", "proxy_user=ana\nproxy_user=bia\nproxy_password=a\nproxy_password=b\n",
       BasicCredentials{"ana", "a"}},
      {"no_user", "password=ftp\nproxy_password=s3cret\n", std::nullopt},
      {"no_password", "proxy_user=ana\n", std::nullopt},
      {"empty_user", "proxy_user=\nproxy_password=s3cret\n", std::nullopt},
      {"empty_password", "proxy_user=ana\nproxy_password=\r\n", std::nullopt},
      {"empty_first_password_line", "proxy_user=ana\nproxy_password=\nproxy_password=s3cret\n", std::nullopt},
      {"colon_in_user", "proxy_user=ana:x\nproxy_password=s3cret\n", std::nullopt},
      {"indented_key", " proxy_user=ana\nproxy_password=s3cret\n", std::nullopt},
      {"key_in_other_case", "Proxy_User=ana\nproxy_password=s3cret\n", std::nullopt},
      {"empty_text", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ReadProxyCredentials(row.text), row.credentials);
  }
}

// The pair is joined as user, colon, password: "u" and ":" make the three bytes "u::", which
// become "dTo6" without padding. The byte \xe9 is encoded as it stands, not converted to UTF-8.
TEST(ProxyCredentials, BasicValueIsTheBase64OfTheBytes) {
  EXPECT_EQ(BasicAuthorizationValue({"Aladdin", "open sesame"}), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(BasicAuthorizationValue({"u", ":"}), "Basic dTo6");
  EXPECT_EQ(BasicAuthorizationValue({"jos\xe9", "p"}), "Basic am9z6Tpw");
}

}  // namespace
}  // namespace corvane::service::http
