/*
 * Keeps the cookies that servers set and builds the Cookie header value for later requests. Store
 * parses one header value, fills in a missing domain and path from the request, and files the
 * cookie under name, domain and path. The cookies stay in arrival order in a list, with an index
 * from key to list position, so entries must not change places.
 */
#include "service/http/cookie_store.h"

#include <utility>

#include "platform/ascii.h"

namespace corvane::service::http {

namespace {

std::string_view Unquoted(std::string_view text) {
  // The length check keeps a lone quote from counting as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The folder of the request path, the path a cookie gets when it names none.
std::string DefaultPath(std::string_view request_path) {
  if (request_path.empty() || request_path.front() != '/') return "/";
  // "/a/b/c" gives "/a/b", and "/index" gives "/".
  const std::size_t last_slash = request_path.rfind('/');
  if (last_slash == 0) return "/";
  return std::string(request_path.substr(0, last_slash));
}

}  // namespace

std::string_view PathOfTarget(std::string_view target) {
  return target.substr(0, target.find('?'));
}

void CookieStore::Store(std::string_view header_value, std::string_view host,
                        std::string_view request_path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t semicolon = header_value.find(';', start);
    // At the last part semicolon is npos; the count is then huge and substr cuts it to the end of
    // the text.
    parts.push_back(header_value.substr(start, semicolon - start));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  const std::string_view pair = platform::TrimBlanks(parts.front());
  // Split at the first "=", so "id=a=b" has the value "a=b".
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  Cookie cookie;
  cookie.name = platform::TrimBlanks(pair.substr(0, equals));
  cookie.value = platform::TrimBlanks(pair.substr(equals + 1));
  if (cookie.name.empty()) return;

  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view attribute = platform::TrimBlanks(parts[i]);
    const std::size_t attribute_equals = attribute.find('=');
    if (attribute_equals == std::string_view::npos) continue;
    const std::string name = platform::LowerAscii(platform::TrimBlanks(attribute.substr(0, attribute_equals)));
    const std::string_view value = Unquoted(platform::TrimBlanks(attribute.substr(attribute_equals + 1)));
    if (name == "domain") cookie.domain = platform::LowerAscii(value);
    if (name == "path") cookie.path = value;
  }
  if (cookie.domain.empty()) cookie.domain = platform::LowerAscii(host);
  // Defaults are filled in before the key is built, so a cookie that spells them out replaces one
  // that left them out.
  if (cookie.path.empty()) cookie.path = DefaultPath(request_path);

  Key key(cookie.name, cookie.domain, cookie.path);
  const auto stored = index_.find(key);
  if (stored != index_.end()) {
    cookies_[stored->second].value = std::move(cookie.value);
    return;
  }
  // Checked after the lookup, so a full store still updates the cookies it holds and drops only
  // new ones.
  if (cookies_.size() >= kMaxCookies) return;
  // The size before push_back is the position the new cookie is about to take.
  index_.emplace(std::move(key), cookies_.size());
  cookies_.push_back(std::move(cookie));
}

std::string CookieStore::HeaderFor(std::string_view host, std::string_view request_path) const {
  const std::string lower_host = platform::LowerAscii(host);
  std::string header;
  for (const Cookie& cookie : cookies_) {
    if (lower_host.find(cookie.domain) == std::string::npos) continue;
    if (request_path.substr(0, cookie.path.size()) != cookie.path) continue;
    if (!header.empty()) header += "; ";
    header += cookie.name;
    header += '=';
    header += cookie.value;
  }
  return header;
}

}  // namespace corvane::service::http
