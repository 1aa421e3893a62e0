// The GET request for one update file, direct or through a proxy, whole or going on from staged
// bytes, and the validator recorded with the bytes it brings. Pure code.
//
// Nothing in a request forbids a shared cache to answer it (no Cache-Control, no Pragma), and
// none asks for a content coding (no Accept-Encoding): the bytes that arrive are the file's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "service/http/http_response.h"
#include "service/http/http_url.h"
#include "service/http/proxy_credentials.h"

namespace corvane::service::http {

struct FileRequest {
  HttpUrl url;
  // Through a proxy the request line names the absolute form of the URL, else its target.
  bool through_proxy = false;
  // The staged file's length, and the validator recorded when its bytes arrived (as
  // ValidatorToRecord of content_range.h gives it).
  std::uint64_t staged_length = 0;
  std::string validator;
  // Sent as Proxy-Authorization when not empty: after a proxy's 407 only.
  std::string proxy_authorization;
  // With a staged length above 0: the request asks for the bytes after the staged ones, if the
  // file is still the one validator names. Only a launcher that resumes transfers asks so
  // (ranged_answer.h).
  bool ask_for_the_rest = false;
};

// The request line and headers, in this order, each line ended by CR LF, then an empty line:
//   GET <target, or the absolute form through a proxy> HTTP/1.1
//   Host: <HostHeaderOf>
//   User-Agent: <the launcher's>
//   Range: bytes=<staged_length>-      } only when it asks for the rest
//   If-Range: <validator>              }
//   Proxy-Authorization: <value>       only with proxy_authorization
std::string FileRequestBytes(const FileRequest& request);

// How a file's body is delimited, by HTTP/1.1's rules and stricter than the service reply's
// reading (FramingOf): a Transfer-Encoding whose last coding is chunked wins over any
// Content-Length; any other Transfer-Encoding runs until the server closes; a Content-Length is
// decimal digits (blanks around them dropped, at most 18 of them), every one the same when it
// comes more than once; without either the body runs until the server closes, and a length of
// 0 means none. Nothing when the head's length cannot be trusted.
struct FileFraming {
  BodyFraming kind = BodyFraming::kUntilClose;
  std::uint64_t length = 0;  // kContentLength only

  bool operator==(const FileFraming&) const = default;
};
std::optional<FileFraming> FramingOfFile(const ResponseHead& head);

}  // namespace corvane::service::http
