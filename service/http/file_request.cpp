#include "service/http/file_request.h"

#include "platform/ascii.h"
#include "service/http/http_client.h"
#include "service/http/request_head.h"

namespace corvane::service::http {

std::string FileRequestBytes(const FileRequest& request) {
  RequestHead head{request.through_proxy ? AbsoluteFormOf(request.url) : request.url.target,
                   {{"Host", HostHeaderOf(request.url)}, {"User-Agent", std::string(kLauncherUserAgent)}}};
  if (request.ask_for_the_rest && request.staged_length > 0) {
    head.headers.emplace_back("Range", "bytes=" + std::to_string(request.staged_length) + "-");
    head.headers.emplace_back("If-Range", request.validator);
  }
  if (!request.proxy_authorization.empty()) head.headers.emplace_back("Proxy-Authorization", request.proxy_authorization);
  return RequestHeadBytes(head);
}

namespace {

std::optional<std::uint64_t> ReadContentLength(std::string_view text) {
  text = platform::TrimBlanks(text);
  if (text.empty() || text.size() > 18) return std::nullopt;  // 18 digits hold no overflow
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<FileFraming> FramingOfFile(const ResponseHead& head) {
  if (const std::string* coding = head.Find("Transfer-Encoding")) {
    const std::string_view codings = platform::TrimBlanks(*coding);
    // "gzip, chunked" gives "chunked", while "chunked, gzip" gives "gzip" and so runs until the
    // close.
    const std::size_t comma = codings.rfind(',');
    const std::string_view last =
        platform::TrimBlanks(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
    if (platform::EqualsIgnoringCase(last, "chunked")) return FileFraming{BodyFraming::kChunked, 0};
    return FileFraming{BodyFraming::kUntilClose, 0};
  }
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : head.headers) {
    if (!platform::EqualsIgnoringCase(name, "Content-Length")) continue;
    const std::optional<std::uint64_t> this_length = ReadContentLength(value);
    // One unreadable length spoils the answer even beside a good one: 500 and 500 pass, 500 and
    // 600 give nothing.
    if (!this_length || (length && *length != *this_length)) return std::nullopt;
    length = this_length;
  }
  if (!length) return FileFraming{BodyFraming::kUntilClose, 0};
  if (*length == 0) return FileFraming{BodyFraming::kNone, 0};
  return FileFraming{BodyFraming::kContentLength, *length};
}

}  // namespace corvane::service::http
