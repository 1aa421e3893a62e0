// The user's proxy settings as Windows keeps them, read into the forms of http_proxy and
// no_proxy. Pure code, run on both systems.
#include "platform/system_proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane::platform {
namespace {

TEST(SystemProxy, WindowsProxyListGivesTheHttpEntry) {
  const struct {
    const char* setting;
    std::optional<std::string> http_proxy;
  } rows[] = {
      {"proxy.office:3128", "proxy.office:3128"},
      {"proxy.office", "proxy.office:80"},  // WinHTTP's port when none is named
      {"http=web.office:8080;https=secure.office:8443", "web.office:8080"},
      {"https=secure.office:8443;http=web.office:8080", "web.office:8080"},
      {"HTTP=web.office:8080", "web.office:8080"},
      {"ftp=ftp.office:21 every.office:3128", "every.office:3128"},
      {"https=secure.office:8443", std::nullopt},  // no proxy for plain HTTP
      {"http=", std::nullopt},
      {"", std::nullopt},
      {" ; ", std::nullopt},
      {"[::1]:3128", "[::1]:3128"},
      {"[::1]", "[::1]:80"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(HttpProxyOfWindowsSetting(row.setting), row.http_proxy) << row.setting;
  }
}

TEST(SystemProxy, WindowsBypassListGivesNoProxy) {
  const struct {
    const char* bypass;
    const char* no_proxy;
  } rows[] = {
      {"*.corvane.example;files.office", ".corvane.example,files.office"},
      {"<local>", ""},  // names without a dot: no no_proxy entry says that
      {"10.*;192.168.0.1 <local>; intranet", "192.168.0.1,intranet"},
      {"", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(NoProxyOfWindowsBypass(row.bypass), row.no_proxy) << row.bypass;
  }
}

}  // namespace
}  // namespace corvane::platform
