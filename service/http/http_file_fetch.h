// A web server, cache or CDN as a file source (CORVANE_FILE_TRANSPORT=http): GET from the
// files' base URL, directly or through a proxy; and the fetch of one update file from it into
// the staging folder, with the progress bar following the body. The same bounds hold as for
// the FTP source: the connection, the answer's head, the data's stall, floor and transfer
// limits, the update phase's budget and the file's data time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "components/progress_bar.h"
#include "platform/socket.h"
#include "platform/system_proxy.h"
#include "service/fetch/file_fetch.h"
#include "service/fetch/file_source.h"
#include "service/http/chunked_decoder.h"
#include "service/http/file_request.h"
#include "service/http/head_reader.h"
#include "service/http/http_response.h"
#include "service/http/http_url.h"
#include "service/http/proxy_setting.h"

namespace corvane::service {

// The redirects one fetch follows, each to an "http:" URL; one more fails it.
inline constexpr int kHttpMostRedirects = 5;

// Where the fetch gets its files, its proxy and the proxy's credentials from.
struct HttpFileDeployment {
  http::HttpUrl base;  // the files' folder, its path ending in "/"
  http::ProxySetting proxy;
  // The settings file that holds the FTP password; the proxy's Basic credentials are its
  // "proxy_user=" and "proxy_password=" lines, read only when a proxy asks for them (407).
  std::string settings_file;
  // The system's proxy settings, for a "system" proxy: read by the caller once per start and
  // asked for only when the proxy is "system"; null: none set.
  std::function<platform::SystemProxySettings()> system_proxy;
};

// The HTTP client that fetches the update files, reused by every fetch: connect for each
// connection, reply for each answer's head, and the data limits for the body.
using HttpFileClient = FileClient;

// The proxy a request to destination goes through by deployment.proxy: none (direct), the
// fixed one, or by "system" the system's http_proxy unless its no_proxy names destination.
// Raises Exception when a "system" http_proxy does not read or cannot be used (its value is
// never in the text).
std::optional<http::Authority> ProxyFor(const HttpFileDeployment& deployment, const http::Authority& destination);

// The Proxy-Authorization value made of the settings file's "proxy_user=" and
// "proxy_password=" lines, read by the FTP password's rules (the file itself, readable by its
// owner only); nothing when it cannot be read or holds none.
std::optional<std::string> ProxyAuthorizationFromSettings(const std::string& settings_file);

// The files under deployment.base as a source. Ask sends the GET and reads the answer's head
// in blocks, following redirects and answering a proxy's 407; StartBody has nothing to send;
// Receive gives the body by its framing.
class HttpFileSource : public FileSource {
 public:
  HttpFileSource(const HttpFileClient& client, HttpFileDeployment deployment);
  ~HttpFileSource() override;

  FileAnswer Ask(const std::string& remote_name, const StagedPart& staged, const FetchTime& time) override;
  void StartBody(const FetchTime&) override {}
  BodyPiece Receive(char* room, std::size_t capacity, std::chrono::milliseconds wait) override;
  bool WholeAtClose() const override;
  void EndBody() override;
  void DropBody() override { EndBody(); }

 private:
  class Exchange;
  const HttpFileClient& client_;
  HttpFileDeployment deployment_;
  std::unique_ptr<Exchange> exchange_;  // the answer whose body is to come
};

// Fetches remote_name from deployment.base into staged_path. The body of a 200 answer is the
// file: its declared length (Content-Length) is the bar's maximum, and bytes past it are not
// part of the file; a chunked body or one that ends when the server closes is taken as it
// comes, the bar's maximum then 0. Follows up to kHttpMostRedirects redirects (301, 302, 303,
// 307, 308 with a Location), each to an "http:" URL, a URL it has already asked for failing
// the fetch. Answers a proxy's 407 once with the settings file's credentials.
//
// Raises, as the FTP fetch does (every class from platform/errors.h):
//   EInvalidOperation "TProgressBar property out of range"
//                          the file is absent (404 or 410), as SIZE's answer makes it over FTP
//   ESocketError           connecting, sending or receiving
//   EReadTimeout           a head not complete within Limits.reply; the body silent, below the
//                          floor, or past the transfer limit or the file's data time; the budget
//                          spent
//   EProtocolError         any other status, a redirect past the last, to another scheme or
//                          back to a URL asked for, and a 407 without credentials
//   EConnClosedGracefully  closed before the head or inside a body whose end is known
//   EMaxLineLength         a head line over the line limit
//   EFileCreateError, EFileError
//                          the staged file cannot be created or written
//   Exception              a head over its caps, a body longer than LargestFile, a file name
//                          that no URL carries as it is, or a "system" proxy setting that does
//                          not read
// A fetch that fails keeps what arrived staged, as every fetch does (file_fetch.h).
//
// With fetch.resume_release (a launcher that resumes transfers), the fetch goes on from the
// bytes an earlier start left in staged_path when the record beside it (<staged_path>.resume,
// both the launcher's own) names that release and the validator (strong ETag, else
// Last-Modified) they came with, and the file is longer: "Range: bytes=N-" with "If-Range". A
// 206 whose Content-Range starts at N appends; a 200 starts again from byte 0; a 416 naming N
// as the length means the staged file is whole; any other 416 drops the staged bytes and asks
// once more for the whole file; any other 206 fails as a cut does. A record is written, when the
// answer gives a validator and a length, before the body, and removed once it has ended well; a
// fetch that fails keeps what arrived and its record. True when the staged bytes were kept.
bool FetchUpdateFileOverHttp(HttpFileClient& client, components::TProgressBar& progress,
                             const HttpFileDeployment& deployment, const std::string& remote_name,
                             const std::string& staged_path, const FileFetch& fetch);

}  // namespace corvane::service
