// The proxy setting, and on Linux the environment's http_proxy and no_proxy values it defers to.
#include "service/http/proxy_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::service::http {
namespace {

// The text has to match exactly: "system" in lower case only, and no blanks are trimmed. The port
// is required, since no default is assumed for a proxy.
TEST(ProxySetting, ReadsDirectSystemOrHostAndPort) {
  EXPECT_EQ(ParseProxySetting(""), (ProxySetting{ProxyMode::kDirect, {}}));
  EXPECT_EQ(ParseProxySetting("system"), (ProxySetting{ProxyMode::kSystem, {}}));
  EXPECT_EQ(ParseProxySetting("Proxy.Local:3128"), (ProxySetting{ProxyMode::kFixed, {"proxy.local", 3128}}));
  EXPECT_EQ(ParseProxySetting("[::1]:3128"), (ProxySetting{ProxyMode::kFixed, {"::1", 3128}}));
  for (const char* text : {"proxy.local", "proxy.local:", "proxy.local:0", " proxy.local:3128", "proxy.local:3128 ",
                           "System", "SYSTEM", "http://proxy.local:3128/", "user@proxy.local:3128", "none"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseProxySetting(text), std::nullopt);
  }
}

TEST(ProxySetting, ReadsTheHttpProxyEnvironmentValue) {
  struct Row {
    // A null pointer stands for a variable that is not set. Unset, empty and blank give the same
    // default result.
    const char* value;
    EnvironmentProxy proxy;
  } rows[] = {
      {nullptr, {}},
      {"", {}},
      {" \t", {}},
      {"http://proxy.local:3128/", {EnvironmentProxyState::kProxy, {"proxy.local", 3128}}},
      {"http://proxy.local:3128", {EnvironmentProxyState::kProxy, {"proxy.local", 3128}}},
      {"HTTP://Proxy.Local:3128/", {EnvironmentProxyState::kProxy, {"proxy.local", 3128}}},
      {"proxy.local:3128", {EnvironmentProxyState::kProxy, {"proxy.local", 3128}}},
      {"proxy.local:3128/", {EnvironmentProxyState::kProxy, {"proxy.local", 3128}}},
      {" proxy.local:3128 ", {EnvironmentProxyState::kProxy, {"proxy.local", 3128}}},
      {"http://127.0.0.1:18081/", {EnvironmentProxyState::kProxy, {"127.0.0.1", 18081}}},
      {"http://[::1]:18081/", {EnvironmentProxyState::kProxy, {"::1", 18081}}},
  };
  for (const Row& row : rows) {
    // The label needs its own text for the null row, as there is no string to print.
    SCOPED_TRACE(row.value == nullptr ? "unset" : row.value);
    EXPECT_EQ(ParseHttpProxyEnvironment(row.value), row.proxy);
  }
  // Refused whole: whatever of the value was readable is not kept, the credentials least of all.
  const char* values[] = {
      "http://proxy.local/", "proxy.local", "https://proxy.local:3128/", "socks5://proxy.local:1080",
      "http://user:pw@proxy.local:3128/", "user@proxy.local:3128", "http://proxy.local:3128/path",
      "http://proxy.local:3128//", "http://", "http:///", "proxy.local:3128 x", "::1:3128",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    // kUnreadable differs from the default state, so a caller can tell a value it could not use
    // from no value at all. The address stays empty, even where host and port could be read, as in
    // the row with a path.
    EXPECT_EQ(ParseHttpProxyEnvironment(value), (EnvironmentProxy{EnvironmentProxyState::kUnreadable, {}}));
  }
}

// One matching entry in the comma-separated list is enough. "example.com" without a leading dot
// does not cover "files.example.com", while ".example.com" covers the domain itself too but not
// "badexample.com", because the match has to begin at a dot.
TEST(ProxySetting, NoProxyEntriesDecideWhoGoesDirect) {
  struct Row {
    // The star works only as a whole entry, not as a pattern inside a name, and a lone "." matches
    // nothing. Null means the variable is unset, and then no host goes direct.
    const char* no_proxy;
    const char* host;
    // Matters only for entries that name a port; the others match at any port. An entry whose port
    // does not read, such as ":http" or ":0", is dropped whole and does not fall back to its host.
    std::uint16_t port;
    bool direct;
  } rows[] = {
      {nullptr, "files.example.com", 80, false},
      {"", "files.example.com", 80, false},
      {" , ,", "files.example.com", 80, false},
      {"*", "files.example.com", 80, true},
      {" * ", "::1", 18080, true},
      {"other.example,*", "files.example.com", 80, true},
      // A name without a dot: that name only, any case, any port.
      {"files.example.com", "files.example.com", 8080, true},
      {"FILES.Example.COM", "files.example.com", 80, true},
      {"example.com", "files.example.com", 80, false},
      {"files.example.com", "example.com", 80, false},
      // A leading dot: the domain and every name within it.
      {".example.com", "example.com", 80, true},
      {".example.com", "files.example.com", 80, true},
      {".example.com", "a.b.example.com", 80, true},
      {".Example.Com", "files.example.com", 80, true},
      {".example.com", "badexample.com", 80, false},
      {".example.com", "example.com.evil", 80, false},
      {".", "files.example.com", 80, false},
      // Addresses as text, never by a suffix nor another spelling.
      {"localhost,127.0.0.1,::1", "127.0.0.1", 80, true},
      {"localhost,127.0.0.1,::1", "::1", 80, true},
      {"localhost,127.0.0.1,::1", "localhost", 80, true},
      {"localhost,127.0.0.1,::1", "127.0.0.2", 80, false},
      {"[::1]", "::1", 80, true},
      {".0.0.1", "127.0.0.1", 80, false},
      {"0:0:0:0:0:0:0:1", "::1", 80, false},
      {"127.1", "127.0.0.1", 80, false},
      // With a port, that port only.
      {"127.0.0.1:18080", "127.0.0.1", 18080, true},
      {"127.0.0.1:18080", "127.0.0.1", 80, false},
      {"files.example.com:8080", "files.example.com", 8080, true},
      {"files.example.com:8080", "files.example.com", 80, false},
      {".example.com:8080", "files.example.com", 8080, true},
      {".example.com:8080", "files.example.com", 80, false},
      {"[::1]:18080", "::1", 18080, true},
      {"[::1]:18080", "::1", 80, false},
      // Blanks around entries, empty entries; an entry that does not read matches nothing.
      {" a.example , files.example.com ", "files.example.com", 80, true},
      {",,files.example.com,,", "files.example.com", 80, true},
      {"files.example.com:http", "files.example.com", 80, false},
      {"files.example.com:0", "files.example.com", 80, false},
      {"*.example.com", "files.example.com", 80, false},
      {"files.example.com/", "files.example.com", 80, false},
      {"files example.com", "files.example.com", 80, false},
  };
  for (const Row& row : rows) {
    // The null check comes first because a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(row.no_proxy == nullptr ? "unset" : row.no_proxy) + " / " + row.host + ":" +
                 std::to_string(row.port));
    EXPECT_EQ(GoesDirect(row.no_proxy, row.host, row.port), row.direct);
  }
}

}  // namespace
}  // namespace corvane::service::http
