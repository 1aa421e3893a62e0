#include "service/http/proxy_challenge.h"

#include "platform/ascii.h"

namespace corvane::service::http {

bool AsksForBasicCredentials(const ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (!platform::EqualsIgnoringCase(name, "Proxy-Authenticate")) continue;
    // Challenges are separated by commas, as are a challenge's parameters: a scheme is a token
    // that begins the value or follows a comma, ended by a blank or the value's end.
    std::string_view rest = value;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = platform::TrimBlanks(rest.substr(0, comma));
      const std::string_view scheme = item.substr(0, item.find_first_of(" \t"));
      if (platform::EqualsIgnoringCase(scheme, "Basic")) return true;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return false;
}

}  // namespace corvane::service::http
