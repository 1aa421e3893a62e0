#include "service/http/request_head.h"

namespace corvane::service::http {

std::string RequestHeadBytes(const RequestHead& head) {
  std::string bytes = "GET " + head.target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : head.headers) bytes += name + ": " + value + "\r\n";
  bytes += "\r\n";
  return bytes;
}

}  // namespace corvane::service::http
