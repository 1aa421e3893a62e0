// Absolute "http:" URLs as the update files are fetched by: reading one, resolving a redirect's
// Location against the URL it answered, joining a base URL with a file name, and the forms a
// request names it by. Pure code over text.
//
// What is read is a strict subset of RFC 3986: ASCII only, no blanks and no control bytes
// anywhere, a "%" only before two hexadecimal digits, and in the host, path and query only the
// characters the RFC allows there. Nothing is decoded or encoded: the path and query go on the
// wire as they were written. A fragment ("#" and what follows) is never part of the request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::service::http {

inline constexpr std::uint16_t kHttpDefaultPort = 80;

// A host and port as an authority names them.
struct Authority {
  // A host name or IPv4 address in lower case, or an IPv6 address (lower case, without its
  // brackets).
  std::string host;
  std::uint16_t port = kHttpDefaultPort;

  bool operator==(const Authority&) const = default;
};

struct HttpUrl {
  Authority authority;
  // The origin-form target: the path (always beginning with "/", dot segments removed), then
  // "?" and the query when the URL has one.
  std::string target;

  bool operator==(const HttpUrl&) const = default;
};

// "host", "host:port", "[v6]" or "[v6]:port": a host name (letters, digits, "-", "." and "_"),
// or an IPv6 address between brackets (no zone); the port 1 to 65535 in decimal without leading
// zeros. Without a port the default is taken when one is given, and the text is refused when
// none is. Userinfo ("user@") and an empty port ("host:") are refused.
std::optional<Authority> ParseAuthority(std::string_view text, std::optional<std::uint16_t> default_port);

// "http://authority[/path][?query][#fragment]", the scheme in any case; the path defaults to
// "/". Any other scheme, a relative reference and anything outside the subset above are refused.
std::optional<HttpUrl> ParseHttpUrl(std::string_view text);

// The URL a redirect's Location value names, resolved against the URL of the request it
// answered (RFC 3986 section 5.2): an absolute "http:" URL, a scheme-relative "//authority...",
// an absolute path, a relative path (merged with the request's path, dot segments removed) or
// a query alone. Refused: an empty value, another scheme, and anything outside the subset above.
std::optional<HttpUrl> ResolveLocation(const HttpUrl& request, std::string_view location);

// Whether host (as Authority holds it) names this machine or a private network by its very
// text: "localhost", or an address in 127/8, 10/8, 172.16/12, 192.168/16, 169.254/16 (link-local)
// or 0/8, "::1", "::", fe80::/10 or fc00::/7, or an IPv4 one of those mapped into IPv6
// ("::ffff:a.b.c.d"). Read, never resolved: any other name counts as public.
bool NamesAPrivateHost(std::string_view host);

// The Host header's value (HostHeaderValue): the host, bracketed when IPv6, and ":port" unless
// it is 80.
std::string HostHeaderOf(const HttpUrl& url);

// The absolute-form target a request through a proxy names: "http://", the Host header's
// value, the target. ParseHttpUrl reads it back as the same URL.
std::string AbsoluteFormOf(const HttpUrl& url);

// The base URL files are fetched under: an "http:" URL whose path ends in "/" and that has no
// query, such as "http://files.example.com.br/corvane/".
std::optional<HttpUrl> ParseFileBaseUrl(std::string_view text);

// The URL of file_name under base (a URL ParseFileBaseUrl gives): the base's target with the
// name appended. A file name is a plain name of letters, digits, "-", ".", "_" and "~" (the
// characters a URL path carries without encoding), other than "." and "..", or such a name
// under one folder of such a name ("<folder>/<name>", a release folder's file): such a name goes
// on the wire as it is, and no name that would need percent-encoding is taken. Refused: any
// other name, or a base with a query or whose path does not end in "/".
std::optional<HttpUrl> FileUrl(const HttpUrl& base, std::string_view file_name);

}  // namespace corvane::service::http
