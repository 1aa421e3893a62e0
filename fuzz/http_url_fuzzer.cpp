// Reads arbitrary bytes as a request URL (up to the first line feed) and a Location value or a
// file name (the rest). Whatever is taken gives a target a request line can carry, and reads
// back from its absolute form as the same URL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "service/http/http_url.h"

namespace {

using corvane::service::http::AbsoluteFormOf;
using corvane::service::http::HttpUrl;
using corvane::service::http::NamesAPrivateHost;
using corvane::service::http::ParseHttpUrl;

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckUrl(const HttpUrl& url) {
  Require(!url.authority.host.empty() && url.authority.port != 0);
  Require(url.target.starts_with('/'));
  for (char c : url.target) Require(c > ' ' && c < 0x7F && c != '#');
  Require(ParseHttpUrl(AbsoluteFormOf(url)) == url);
  // An IPv4 address is private exactly when its IPv6-mapped form is.
  if (url.authority.host.find_first_not_of("0123456789.") == std::string::npos) {
    Require(NamesAPrivateHost(url.authority.host) == NamesAPrivateHost("::ffff:" + url.authority.host));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane::service::http;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = bytes.find('\n');
  const std::string_view first = bytes.substr(0, line_end);
  const std::string_view rest = line_end == std::string_view::npos ? std::string_view() : bytes.substr(line_end + 1);

  if (const std::optional<Authority> authority = ParseAuthority(first, std::nullopt)) {
    Require(!authority->host.empty() && authority->port != 0);
  }
  const std::optional<HttpUrl> url = ParseHttpUrl(first);
  if (!url) return 0;
  CheckUrl(*url);
  if (const std::optional<HttpUrl> resolved = ResolveLocation(*url, rest)) CheckUrl(*resolved);
  if (const std::optional<HttpUrl> file = FileUrl(*url, rest)) {
    CheckUrl(*file);
    Require(file->target.size() == url->target.size() + rest.size());
  }
  return 0;
}
