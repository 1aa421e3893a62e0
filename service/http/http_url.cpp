#include "service/http/http_url.h"

#include <array>
#include <cstddef>
#include <utility>

#include "platform/ascii.h"
#include "service/http/http_client.h"

namespace corvane::service::http {

namespace {

constexpr std::string_view kHttpScheme = "http";
constexpr std::string_view kSchemeSeparator = "://";
constexpr std::size_t kMaxPortDigits = 5;
constexpr unsigned kMaxPort = 65535;

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsUnreserved(char c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool IsSubDelimiter(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// A path with its query, or a fragment: pchar, "/" and "?", each "%" before two hex digits.
bool IsPathOrQueryText(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must lie inside the text: "a%20" passes, while "a%2" fails the length test
      // before text[i + 2] is read.
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return false;
      // Skips the two digits; the loop's own increment then steps past the last of them.
      i += 2;
      continue;
    }
    if (!IsUnreserved(c) && !IsSubDelimiter(c) && c != ':' && c != '@' && c != '/' && c != '?') return false;
  }
  return true;
}

bool IsHostNameText(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    // "@" is not in this set, so an authority that carries a user name, such as "user@host", is
    // refused.
    if (!IsAlpha(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// Dotted decimal, four parts of 0 to 255 without leading zeros.
bool IsIpv4Address(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    // Reads up to four digits so that a field like "1234" is seen as too long below, instead of
    // being cut to "123". The value stays under 10000, so it cannot overflow.
    while (digits < text.size() && digits < 4 && IsDigit(text[digits])) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0')) return false;
    text.remove_prefix(digits);
  }
  return text.empty();
}

// Eight groups of one to four hex digits; "::" once stands for one or more groups of zeros,
// and the last two groups may be written as an IPv4 address.
bool IsIpv6Address(std::string_view text) {
  int groups = 0;
  bool compressed = false;
  // A leading "::" is taken here because the loop expects a group before each ":". "::" alone is
  // the all-zero address and is complete at once.
  if (text.starts_with("::")) {
    compressed = true;
    text.remove_prefix(2);
    if (text.empty()) return true;
  }
  while (true) {
    const std::size_t end = text.find(':');
    const std::string_view group = text.substr(0, end);
    if (end == std::string_view::npos && group.find('.') != std::string_view::npos) {
      if (!IsIpv4Address(group)) return false;
      groups += 2;
      break;
    }
    if (group.empty() || group.size() > 4) return false;
    for (char c : group) {
      if (!IsHexDigit(c)) return false;
    }
    ++groups;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    // One ":" is already removed, so another one here means "::". A second "::" is refused, "1::"
    // may end the text, and a single trailing ":" as in "1:" may not.
    if (text.starts_with(':')) {
      if (compressed) return false;
      compressed = true;
      text.remove_prefix(1);
      if (text.empty()) break;
    } else if (text.empty()) {
      return false;
    }
  }
  // "::" has to stand for at least one group, so at most 7 may be written beside it; without it
  // all 8 are needed.
  return compressed ? groups <= 7 : groups == 8;
}

// 1 to 65535, decimal digits only, no leading zero.
std::optional<std::uint16_t> ParsePort(std::string_view text) {
  // The limit of five digits keeps the sum at 99999 or less, so it cannot overflow before the
  // range check after the loop.
  if (text.empty() || text.size() > kMaxPortDigits || text.front() == '0') return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > kMaxPort) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// RFC 3986 section 5.2.4, over a path that begins with "/".
std::string RemoveDotSegments(std::string_view input) {
  std::string output;
  const auto drop_last_segment = [&output] {
    const std::size_t slash = output.rfind('/');
    // With no "/" left in the output it becomes empty, so ".." at the root stays at the root.
    output.erase(slash == std::string::npos ? 0 : slash);
  };
  // Each pass either drops a dot segment from the front of input or moves one segment to output.
  // For "/a/b/../c", "/a" and "/b" are moved, "/../" removes "/b" again and leaves "/c", and the
  // result is "/a/c".
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = input.substr(0, 1);
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment();
    } else if (input == "/..") {
      // Keeps the "/" so that the next pass writes it: "/a/.." gives "/", not an empty path.
      input = input.substr(0, 1);
      drop_last_segment();
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t end = input.find('/', 1);
      output += input.substr(0, end);
      input = end == std::string_view::npos ? std::string_view() : input.substr(end);
    }
  }
  return output;
}

// "path?query" without its fragment, or nothing when either holds what a URL may not.
std::optional<std::string_view> WithoutFragment(std::string_view text) {
  const std::size_t hash = text.find('#');
  // The fragment is checked although it is dropped. A second "#" falls into it and fails, as "#"
  // is not among the characters allowed there. The view returned points into text, so the caller's
  // text has to outlive it.
  if (hash != std::string_view::npos && !IsPathOrQueryText(text.substr(hash + 1))) return std::nullopt;
  const std::string_view rest = text.substr(0, hash);
  if (!IsPathOrQueryText(rest)) return std::nullopt;
  return rest;
}

// A target from a path that begins with "/" and the "?query" after it, if any.
std::string TargetOf(std::string_view path, std::string_view query) {
  // Dot segments are removed from the path alone: "/a/../b" with "?x=/../y" gives "/b?x=/../y".
  return RemoveDotSegments(path) + std::string(query);
}

// Whether a reference begins with a scheme: a ":" before any "/", "?" or "#" ends one, and a
// reference whose text before that ":" is no scheme's name is no reference at all.
enum class SchemeState { kNone, kPresent, kInvalid };

SchemeState SchemeOf(std::string_view reference) {
  const std::size_t end = reference.find_first_of(":/?#");
  if (end == std::string_view::npos || reference[end] != ':') return SchemeState::kNone;
  const std::string_view scheme = reference.substr(0, end);
  if (scheme.empty() || !IsAlpha(scheme.front())) return SchemeState::kInvalid;
  for (char c : scheme) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return SchemeState::kInvalid;
  }
  return SchemeState::kPresent;
}

}  // namespace

// Splits "host", "host:port" or "[IPv6]:port". An IPv6 address needs its brackets: in a bare "::1"
// the first ":" ends the host, which is then empty and refused. The brackets are not kept, so
// "[::1]:8080" gives the host "::1" and port 8080.
std::optional<Authority> ParseAuthority(std::string_view text, std::optional<std::uint16_t> default_port) {
  Authority authority;
  std::string_view rest;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || !IsIpv6Address(text.substr(1, close - 1))) return std::nullopt;
    authority.host = platform::LowerAscii(text.substr(1, close - 1));
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    if (!IsHostNameText(text.substr(0, colon))) return std::nullopt;
    authority.host = platform::LowerAscii(text.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
  }
  // The default applies only when nothing follows the host. "host:" with no digits is refused even
  // if there is a default, and without a default the port must be written.
  if (rest.empty()) {
    if (!default_port) return std::nullopt;
    authority.port = *default_port;
    return authority;
  }
  if (rest.front() != ':') return std::nullopt;
  const std::optional<std::uint16_t> port = ParsePort(rest.substr(1));
  if (!port) return std::nullopt;
  authority.port = *port;
  return authority;
}

std::optional<HttpUrl> ParseHttpUrl(std::string_view text) {
  if (text.size() < kHttpScheme.size() + kSchemeSeparator.size() ||
      !platform::EqualsIgnoringCase(text.substr(0, kHttpScheme.size()), kHttpScheme) ||
      text.substr(kHttpScheme.size(), kSchemeSeparator.size()) != kSchemeSeparator) {
    return std::nullopt;
  }
  text.remove_prefix(kHttpScheme.size() + kSchemeSeparator.size());
  const std::size_t authority_end = text.find_first_of("/?#");
  std::optional<Authority> authority = ParseAuthority(text.substr(0, authority_end), kHttpDefaultPort);
  if (!authority) return std::nullopt;
  const std::optional<std::string_view> path_and_query =
      WithoutFragment(authority_end == std::string_view::npos ? std::string_view() : text.substr(authority_end));
  if (!path_and_query) return std::nullopt;
  const std::size_t question = path_and_query->find('?');
  std::string_view path = path_and_query->substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : path_and_query->substr(question);
  if (path.empty()) path = "/";
  return HttpUrl{std::move(*authority), TargetOf(path, query)};
}

// A location with a scheme is parsed on its own, so one that is not "http" gives nothing. The
// other forms take the scheme, and except for "//host/path" the authority too, from the request.
// No redirect is followed or counted here.
std::optional<HttpUrl> ResolveLocation(const HttpUrl& request, std::string_view location) {
  if (location.empty()) return std::nullopt;
  switch (SchemeOf(location)) {
    case SchemeState::kInvalid:
      return std::nullopt;
    case SchemeState::kPresent:
      return ParseHttpUrl(location);
    case SchemeState::kNone:
      break;
  }
  if (location.starts_with("//")) return ParseHttpUrl(std::string(kHttpScheme) + ":" + std::string(location));

  const std::optional<std::string_view> reference = WithoutFragment(location);
  if (!reference) return std::nullopt;
  const std::size_t question = reference->find('?');
  const std::string_view path = reference->substr(0, question);
  const std::string_view query = question == std::string_view::npos ? std::string_view() : reference->substr(question);

  // The query is cut off first, as a "/" inside it would otherwise be taken for the path's last
  // one in the merge below.
  const std::string_view request_path = std::string_view(request.target).substr(0, request.target.find('?'));
  HttpUrl resolved{request.authority, {}};
  // "?b" against "/a/f?x" gives "/a/f?b". A location that is only a fragment keeps the request's
  // target, query included, so it resolves to the same URL again.
  if (path.empty()) {
    resolved.target =
        question == std::string_view::npos ? request.target : std::string(request_path) + std::string(query);
  } else if (path.starts_with('/')) {
    resolved.target = TargetOf(path, query);
  } else {
    // The merge keeps the request's path up to its last "/" (a target without one stands for
    // "/").
    const std::size_t last_slash = request_path.rfind('/');
    const std::string merged =
        (last_slash == std::string_view::npos ? std::string("/")
                                              : std::string(request_path.substr(0, last_slash + 1))) +
        std::string(path);
    // "../new.bin" against "/a/b/old.bin" merges to "/a/b/../new.bin", which becomes "/a/new.bin".
    resolved.target = TargetOf(merged, query);
  }
  return resolved;
}

std::string HostHeaderOf(const HttpUrl& url) { return HostHeaderValue(url.authority.host, url.authority.port); }

std::string AbsoluteFormOf(const HttpUrl& url) {
  return std::string(kHttpScheme) + std::string(kSchemeSeparator) + HostHeaderOf(url) + url.target;
}

std::optional<HttpUrl> ParseFileBaseUrl(std::string_view text) {
  std::optional<HttpUrl> base = ParseHttpUrl(text);
  if (!base || !base->target.ends_with('/') || base->target.find('?') != std::string::npos) return std::nullopt;
  return base;
}

std::optional<HttpUrl> FileUrl(const HttpUrl& base, std::string_view file_name) {
  if (!base.target.ends_with('/') || base.target.find('?') != std::string::npos) return std::nullopt;
  const auto plain = [](std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      if (!IsUnreserved(c)) return false;
    }
    return true;
  };
  // A name, or a name under one folder.
  const std::size_t slash = file_name.find('/');
  const bool named = slash == std::string_view::npos
                         ? plain(file_name)
                         : plain(file_name.substr(0, slash)) && plain(file_name.substr(slash + 1));
  if (!named) return std::nullopt;
  return HttpUrl{base.authority, base.target + std::string(file_name)};
}

namespace {

// A dotted IPv4 address of four decimal fields from 0 to 255.
std::optional<std::array<int, 4>> DottedQuad(std::string_view text) {
  std::array<int, 4> fields{};
  for (std::size_t i = 0; i < 4; ++i) {
    // The last field runs to the end of the text, so a fifth field as in "1.2.3.4.5" leaves a "."
    // in it and fails.
    const std::size_t end = i < 3 ? text.find('.') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 3) return std::nullopt;
    int value = 0;
    for (const char c : text.substr(0, end)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    fields[i] = value;
    text.remove_prefix(i < 3 ? end + 1 : end);
  }
  return fields;
}

bool IsPrivateIpv4(const std::array<int, 4>& a) {
  return a[0] == 127 || a[0] == 10 || a[0] == 0 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) ||
         (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254);
}

}  // namespace

// Judges the text alone and looks no name up: a host name other than "localhost" gives false,
// whatever address it resolves to. It compares in lower case and without brackets, the form
// ParseAuthority stores.
bool NamesAPrivateHost(std::string_view host) {
  if (host == "localhost") return true;
  if (const std::optional<std::array<int, 4>> quad = DottedQuad(host)) return IsPrivateIpv4(*quad);
  if (host.find(':') == std::string_view::npos) return false;
  // IPv6, in lower case as Authority holds it.
  if (host == "::1" || host == "::") return true;
  if (host.starts_with("::ffff:")) {
    const std::optional<std::array<int, 4>> quad = DottedQuad(host.substr(7));
    return quad && IsPrivateIpv4(*quad);
  }
  const std::string_view first = host.substr(0, host.find(':'));
  // Four digits are required because leading zeros may be left out: "fe8" stands for 0fe8, which
  // is outside the range. The third digit from 8 to b covers fe80 to febf.
  if (first.size() == 4 && first.starts_with("fe") && (first[2] == '8' || first[2] == '9' || first[2] == 'a' ||
                                                        first[2] == 'b')) {
    return true;  // fe80::/10
  }
  return first.size() == 4 && (first[0] == 'f') && (first[1] == 'c' || first[1] == 'd');  // fc00::/7
}

}  // namespace corvane::service::http
