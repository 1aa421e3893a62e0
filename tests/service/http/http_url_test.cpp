// The update files' URLs: read, resolved against a redirect's Location, joined with a file
// name, and written in the forms a request names them by.
#include "service/http/http_url.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::service::http {
namespace {

using namespace std::string_literals;

// Each text must read, give the expected parts, and survive being written and read again.
TEST(HttpUrl, ReadsHostPortAndTarget) {
  struct Row {
    std::string text;
    // In lower case and, for IPv6, without the brackets. AbsoluteFormOf has to put the brackets
    // back, or the round trip below would fail for "::1".
    std::string host;
    std::uint16_t port;
    std::string target;
  } rows[] = {
      {"http://files.example.com.br/corvane/", "files.example.com.br", 80, "/corvane/"},
      {"HTTP://Files.Example.COM:8080", "files.example.com", 8080, "/"},
      {"http://h?q", "h", 80, "/?q"},
      {"http://my_host:1/", "my_host", 1, "/"},
      {"http://127.0.0.1:65535/a?b=c&d=/e", "127.0.0.1", 65535, "/a?b=c&d=/e"},
      {"http://[::1]:18080/x", "::1", 18080, "/x"},
      {"http://[2001:DB8::1]/", "2001:db8::1", 80, "/"},
      {"http://[1:2:3:4:5:6:7:8]/", "1:2:3:4:5:6:7:8", 80, "/"},
      {"http://[::ffff:192.0.2.1]/", "::ffff:192.0.2.1", 80, "/"},
      {"http://[1::]/", "1::", 80, "/"},
      // Dot segments go from the path, never from the query; percent escapes stay as written.
      {"http://h/a/./b/../c", "h", 80, "/a/c"},
      {"http://h/a/b/..", "h", 80, "/a/"},
      {"http://h/../../x", "h", 80, "/x"},
      {"http://h/p?x=/../y", "h", 80, "/p?x=/../y"},
      {"http://h/%7Euser/a%20b%2F", "h", 80, "/%7Euser/a%20b%2F"},
      {"http://h/a;p=1/~u!$&'()*+,=:@", "h", 80, "/a;p=1/~u!$&'()*+,=:@"},
      // The fragment is never part of the target.
      {"http://h/p#frag", "h", 80, "/p"},
      {"http://h#f", "h", 80, "/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<HttpUrl> url = ParseHttpUrl(row.text);
    // The checks below dereference the result, so the row must stop here if nothing was read.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->authority.host, row.host);
    EXPECT_EQ(url->authority.port, row.port);
    EXPECT_EQ(url->target, row.target);
    // Written in the absolute form, it reads back as the same URL.
    EXPECT_EQ(ParseHttpUrl(AbsoluteFormOf(*url)), url);
  }
}

TEST(HttpUrl, RefusesWhatIsNoPlainHttpUrl) {
  // The host rows probe the count of IPv6 groups: seven without "::" are too few, nine are too
  // many, and eight leave no room for a "::". The port rows sit on the edges 0 and 65536. The s
  // suffix on the row with a zero byte keeps that byte, which a plain literal would drop together
  // with all after it.
  const std::string texts[] = {
      "", "http:", "http://", "http:/h/", "http:h", "//h/", "/path", "h/path",
      "https://h/", "ftp://h/", "httpx://h/",
      // Userinfo, and ports out of range, padded or empty.
      "http://user@h/", "http://u:p@h/", "http://h:0/", "http://h:65536/", "http://h:080/",
      "http://h:/", "http://h:8a/", "http://h:8080:80/", "http://h:123456/",
      // Hosts.
      "http://h\\x/", "http://h%41/", "http://::1/", "http://[::1/", "http://[:::1]/",
      "http://[1:2:3:4:5:6:7:8:9]/", "http://[1:2:3:4:5:6:7]/", "http://[1:2:3:4::5:6:7:8]/",
      "http://[1::2::3]/", "http://[1:]/", "http://[12345::]/", "http://[fe80::1%25eth0]/", "http://[::1]x/",
      "http://[1.2.3.4]/",
      "http://[::256.1.1.1]/", "http://[::01.2.3.4]/", "http://[::1.2.3]/", "http://[]/",
      // Bytes no URL holds, and escapes cut short.
      "http://h/a b", "http://h/a\tb", "http://h/\r\nX: y", "http://h /", " http://h/", "http://h/ ",
      "http://h/\x7f", "http://h/\xc3\xa9", "http://h/\0"s, "http://h/%", "http://h/%2", "http://h/%zz",
      "http://h/<x>", "http://h/a\"b", "http://h/a{b}", "http://h/a|b", "http://h/a\\b",
      "http://h/p#a b", "http://h/p#a#b",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseHttpUrl(text), std::nullopt);
  }
}

// No blank, control or non-ASCII byte gets into a target or a host, wherever it stands: a
// request line or Host header made from the URL cannot be split.
TEST(HttpUrl, AnyBlankOrControlByteAnywhereIsRefused) {
  // Has every part a URL can have, a bracketed host, port, path, query and fragment, so a byte put
  // at any position lands in each of them in turn. It is read unchanged first, or the refusals
  // below would prove nothing.
  const std::string whole = "http://[2001:db8::7]:8080/a/b?c=d#e";
  ASSERT_TRUE(ParseHttpUrl(whole).has_value());
  // Runs one past the last character so that a byte added at the very end is tried as well.
  for (std::size_t at = 0; at <= whole.size(); ++at) {
    // The s suffix is essential: the list starts with a zero byte, and as a plain C string it
    // would be empty and the loop would test nothing.
    for (char bad : "\0 \t\r\n\x7f\x80\xff"s) {
      // The cast shows the bytes above 127 as 128 and 255 and not as negative numbers.
      SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(bad)) + " at " + std::to_string(at));
      std::string replaced = whole;
      // At the end there is no character to replace, so only the insertion below applies.
      if (at < whole.size()) {
        replaced[at] = bad;
        EXPECT_EQ(ParseHttpUrl(replaced), std::nullopt);
      }
      EXPECT_EQ(ParseHttpUrl(whole.substr(0, at) + bad + whole.substr(at)), std::nullopt);
    }
  }
}

// The second argument is the port to use when the text has none. Without it a port must be written
// out, and a missing host is refused either way.
TEST(HttpUrl, AuthorityPortDefaultsOnlyWhenGivenOne) {
  EXPECT_EQ(ParseAuthority("proxy.local", 80), (Authority{"proxy.local", 80}));
  EXPECT_EQ(ParseAuthority("proxy.local", std::nullopt), std::nullopt);
  EXPECT_EQ(ParseAuthority("Proxy.Local:3128", std::nullopt), (Authority{"proxy.local", 3128}));
  EXPECT_EQ(ParseAuthority("[::1]:3128", std::nullopt), (Authority{"::1", 3128}));
  // The colons inside the brackets belong to the address and must not be taken for the start of a
  // port.
  EXPECT_EQ(ParseAuthority("[::1]", std::nullopt), std::nullopt);
  EXPECT_EQ(ParseAuthority("", 80), std::nullopt);
  EXPECT_EQ(ParseAuthority(":80", 80), std::nullopt);
}

// Port 80 is left out of both forms, even when the text spells it out, and an IPv6 host is
// bracketed again. The Host line and the absolute URL thus name a server in the same way.
TEST(HttpUrl, HostHeaderAndAbsoluteForm) {
  struct Row {
    const char* text;
    const char* host_header;
    const char* absolute_form;
  } rows[] = {
      {"http://h/a?b", "h", "http://h/a?b"},
      {"http://H:80/a", "h", "http://h/a"},
      {"http://127.0.0.1:18080/c/x.dll", "127.0.0.1:18080", "http://127.0.0.1:18080/c/x.dll"},
      {"http://[::1]/", "[::1]", "http://[::1]/"},
      {"http://[::1]:18080/x", "[::1]:18080", "http://[::1]:18080/x"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<HttpUrl> url = ParseHttpUrl(row.text);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(HostHeaderOf(*url), row.host_header);
    EXPECT_EQ(AbsoluteFormOf(*url), row.absolute_form);
  }
}

// The examples of RFC 3986 section 5.4, but those with other schemes, against its base URL.
TEST(HttpUrl, ResolvesLocationsAsTheRfcDoes) {
  // The base has a parameter and a query so that the rows show what survives: "?y" keeps "d;p" and
  // replaces the query, "g" drops both, and "#s" keeps both.
  const std::optional<HttpUrl> base = ParseHttpUrl("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());
  struct Row {
    const char* location;
    const char* resolved;
  } rows[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g/"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {"g?y#s", "http://a/b/c/g?y"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g"},
      {"g#s/../x", "http://a/b/c/g"},
      // Absolute and scheme-relative Locations name their own host and port.
      {"http://files.example:8080/x/../y?z", "http://files.example:8080/y?z"},
      {"HTTP://B/", "http://b/"},
      {"//[::1]:18080/m", "http://[::1]:18080/m"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    const std::optional<HttpUrl> resolved = ResolveLocation(*base, row.location);
    ASSERT_TRUE(resolved.has_value());
    // Compared in the absolute form, which covers host, port and target in one string.
    EXPECT_EQ(AbsoluteFormOf(*resolved), row.resolved);
  }
}

TEST(HttpUrl, RefusesLocationsOfOtherSchemesOrBadBytes) {
  const std::optional<HttpUrl> base = ParseHttpUrl("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());
  // The empty Location is refused here, although the RFC resolves an empty reference to the base
  // itself. "http:g" is refused too and not read as a relative path. A Location with a line break
  // has to fail, because its text would otherwise end up in the next request's head.
  const std::string locations[] = {
      "", "https://a/b", "ftp://a/b", "g:h", "mailto:x@a", "javascript:x", "HTTPS://a/",
      // "http:" without an authority, an invalid scheme, a bad authority.
      "http:g", "http:/g", "1a:b", ":b", "//user@g/", "//g:0/", "//",
      // Blanks, controls and stray characters, in a path, a query or a fragment.
      "/a b", " /a", "/a\r\nSet-Cookie: x=1", "g?y z", "g#s t", "/\xc3\xa9", "/%g0", "/a<b>",
  };
  for (const std::string& location : locations) {
    SCOPED_TRACE(location);
    EXPECT_EQ(ResolveLocation(*base, location), std::nullopt);
  }
}

TEST(HttpUrl, FileUrlsUnderABaseUrl) {
  // Ends in a slash, so a file name can be added to the target directly.
  const std::optional<HttpUrl> base = ParseFileBaseUrl("http://files.example.com.br/corvane/");
  ASSERT_TRUE(base.has_value());
  struct Row {
    const char* name;
    const char* url;
  } rows[] = {
      {"corvane.exe", "http://files.example.com.br/corvane/corvane.exe"},
      {"libmySQL.dll", "http://files.example.com.br/corvane/libmySQL.dll"},
      {"corvane.exe.minisig", "http://files.example.com.br/corvane/corvane.exe.minisig"},
      {"corvane.exe.1a2b3c4d.zst", "http://files.example.com.br/corvane/corvane.exe.1a2b3c4d.zst"},
      {"a-b_c~d", "http://files.example.com.br/corvane/a-b_c~d"},
      {"..x", "http://files.example.com.br/corvane/..x"},
      // A file of a release folder.
      {"2.0.1.0/corvane.exe", "http://files.example.com.br/corvane/2.0.1.0/corvane.exe"},
      {"a/b", "http://files.example.com.br/corvane/a/b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<HttpUrl> url = FileUrl(*base, row.name);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(AbsoluteFormOf(*url), row.url);
  }
  // Nothing is escaped on the way: a name with a blank, "%", "?" or "#" is refused and not
  // rewritten. That holds for ":" and ";" as well, though a URL's path may contain them. "a/b/c"
  // has one folder too many, and "a/.." would lead out of its folder.
  const std::string names[] = {"", ".", "..", "/a", "a/", "a/b/c", "../a", "a/..", "./a", "a//b", "a b", "a%20b", "a?b", "a#b", "a\\b", "\xc3\xa9.exe",
                               "a:b", "a;b", "a\0b"s};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FileUrl(*base, name), std::nullopt);
  }
  // The root is a base too.
  EXPECT_EQ(AbsoluteFormOf(*FileUrl(*ParseFileBaseUrl("http://h:8080"), "x")), "http://h:8080/x");
}

TEST(HttpUrl, BaseUrlsEndInASlashWithoutAQuery) {
  for (const char* text : {"http://h/corvane", "http://h/corvane/?v=1", "http://h/?", "https://h/", "http://h/a b/"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseFileBaseUrl(text), std::nullopt);
    // Some of these texts are valid URLs and only unfit as a base. FileUrl must refuse those on
    // its own, since an HttpUrl can reach it without passing through ParseFileBaseUrl.
    if (const std::optional<HttpUrl> url = ParseHttpUrl(text)) {
      EXPECT_EQ(FileUrl(*url, "x"), std::nullopt);
    }
  }
  // Dot segments are gone before the check: "/corvane/.." is "/".
  EXPECT_EQ(ParseFileBaseUrl("http://h/corvane/..")->target, "/");
}

// Read from the host's text alone, never resolved: what a redirect from a public server may not
// lead into.
TEST(HttpUrl, PrivateHostsByTheirText) {
  const struct {
    const char* host;
    bool is_private;
  } rows[] = {
      {"localhost", true},        {"127.0.0.1", true},         {"127.255.1.2", true},     {"10.0.0.5", true},
      {"172.16.0.1", true},       {"172.31.255.255", true},    {"192.168.1.10", true},    {"169.254.169.254", true},
      {"0.0.0.0", true},          {"::1", true},               {"::", true},              {"fe80::1", true},
      {"febf::1", true},          {"fc00::1", true},           {"fd12:3456::1", true},    {"::ffff:10.1.2.3", true},
      {"172.15.255.255", false},  {"172.32.0.1", false},       {"192.169.0.1", false},    {"8.8.8.8", false},
      {"files.example.com.br", false}, {"10.0.0.5.example", false}, {"256.1.1.1", false}, {"fec0::1", false},
      {"2001:db8::1", false},     {"::ffff:8.8.8.8", false},   {"localhost.example", false},
  };
  for (const auto& row : rows) {
    // Hosts are given as HttpUrl stores them, in lower case and without brackets.
    EXPECT_EQ(NamesAPrivateHost(row.host), row.is_private) << row.host;
  }
}

}  // namespace
}  // namespace corvane::service::http
