#include "service/http/file_request.h"

#include "service/http/http_client.h"

namespace corvane::service::http {

namespace {

// etagc of RFC 9110: any visible byte but the quote, and every byte from 0x80.
bool IsEntityTagByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0x21 || (byte >= 0x23 && byte != 0x7F);
}

bool IsStrongEntityTag(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (char c : text.substr(1, text.size() - 2)) {
    if (!IsEntityTagByte(c)) return false;
  }
  return true;
}

// Printable ASCII and spaces, neither beginning nor ending with a space, without quotes and
// not beginning as a weak entity tag does.
bool IsDateValidator(std::string_view text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.starts_with("W/")) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"') return false;
  }
  return true;
}

}  // namespace

bool IsIfRangeValidator(std::string_view validator) {
  return IsStrongEntityTag(validator) || IsDateValidator(validator);
}

bool ResumesFromStaged(const FileRequest& request) {
  return request.staged_length > 0 && IsIfRangeValidator(request.validator);
}

std::string FileRequestBytes(const FileRequest& request) {
  std::string bytes =
      "GET " + (request.through_proxy ? AbsoluteFormOf(request.url) : request.url.target) + " HTTP/1.1\r\n";
  bytes += "Host: " + HostHeaderOf(request.url) + "\r\n";
  bytes += "User-Agent: " + std::string(kLauncherUserAgent) + "\r\n";
  if (ResumesFromStaged(request)) {
    bytes += "Range: bytes=" + std::to_string(request.staged_length) + "-\r\n";
    bytes += "If-Range: " + request.validator + "\r\n";
  }
  if (request.proxy_credentials) {
    bytes += "Proxy-Authorization: " + BasicAuthorizationValue(*request.proxy_credentials) + "\r\n";
  }
  bytes += "\r\n";
  return bytes;
}

std::optional<std::string> ValidatorToRecord(const ResponseHead& head) {
  if (const std::string* tag = head.Find("ETag"); tag != nullptr && IsStrongEntityTag(*tag)) return *tag;
  if (const std::string* date = head.Find("Last-Modified"); date != nullptr && IsDateValidator(*date)) return *date;
  return std::nullopt;
}

}  // namespace corvane::service::http
