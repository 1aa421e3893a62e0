// Cookies that replies set, kept for the rest of the run and sent back on later requests.
// Only the name, value, domain and path of a cookie are used.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace corvane::service::http {

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
};

class CookieStore {
 public:
  // The service sets one or two cookies; a reply of thousands must not make every later one
  // slower to store nor the store grow without end.
  static constexpr std::size_t kMaxCookies = 64;

  // Stores the cookie of one "Set-cookie" or "Set-cookie2" value, received from host in reply
  // to a request for request_path. A cookie with the same name, domain and path is replaced;
  // a new one is dropped once kMaxCookies are kept.
  void Store(std::string_view header_value, std::string_view host, std::string_view request_path);

  // "name=value; name2=value2" of the cookies that apply to a request, empty when none does.
  // A cookie applies when host contains its domain and request_path begins with its path.
  std::string HeaderFor(std::string_view host, std::string_view request_path) const;

  // In the order first stored.
  const std::vector<Cookie>& Cookies() const { return cookies_; }

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // name, domain, path
  std::vector<Cookie> cookies_;
  std::map<Key, std::size_t> index_;  // position in cookies_
};

// The path part of a request target: everything before "?".
std::string_view PathOfTarget(std::string_view target);

}  // namespace corvane::service::http
