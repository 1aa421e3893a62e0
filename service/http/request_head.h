// The head of every request the launcher sends over HTTP, the service's and the update files':
// the request line, each header line in the order given, then the empty line. Pure code: each
// client says which headers it sends.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvane::service::http {

struct RequestHead {
  // The request target: a path with its query, or the absolute URL through a proxy.
  std::string target;
  // Names and values, in the order they are sent.
  std::vector<std::pair<std::string, std::string>> headers;
};

// "GET <target> HTTP/1.1", then "<name>: <value>" for each header, each line ended by CR LF,
// then an empty line.
std::string RequestHeadBytes(const RequestHead& head);

}  // namespace corvane::service::http
