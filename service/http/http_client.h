// The HTTP client of the launcher window (HTTP_Atualiza): GET requests to the update web
// service, and a form POSTed to it, a new connection per request, cookies kept for the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/deadline.h"
#include "service/http/http_response.h"

namespace corvane::service {

inline constexpr std::chrono::milliseconds kHttpFailingBodyTimeout{2000};

// The User-Agent header's value in every request the launcher makes.
inline constexpr std::string_view kLauncherUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

// The Host header's value: the host (an IPv6 address between brackets), and ":port" only when
// the port is not HTTP's default 80.
std::string HostHeaderValue(const std::string& host, std::uint16_t port);

// The bytes of a service request: GET target with the launcher's headers in their order, a
// Cookie header only when cookie_header is not empty, and a Proxy-Authorization header only
// when proxy_authorization is not empty.
std::string GetRequestBytes(const std::string& target, const std::string& host_header,
                            const std::string& cookie_header, const std::string& proxy_authorization = "");

// The bytes of a form posted to the service: POST target with the Host and User-Agent of the
// service requests, then Content-Type and Content-Length, a Cookie and a Proxy-Authorization
// header as GetRequestBytes has them, and the body.
std::string PostRequestBytes(const std::string& target, const std::string& host_header,
                             const std::string& cookie_header, const std::string& proxy_authorization,
                             std::string_view content_type, std::string_view body);

// The request target named through a proxy: "http://", the Host header's value, the target.
std::string AbsoluteRequestTarget(const std::string& host_header, const std::string& target);

// Raises the failure of a reply head over its caps: EMaxLineLength for a line over the line
// limit (kLineTooLong), Exception for a head over its length or line count (kHeadTooLong);
// nothing for any other state.
void RaiseForHeadOverItsCaps(http::ReaderState state);

// What a request gives for a reply read up to state: the body of a 2xx reply (empty for 204),
// or else it raises the failure TIdHTTP::Get names. Reads nothing and keeps no state.
std::string ReplyVerdict(http::ReaderState state, const http::ResponseHead& head, const std::string& body);

// What a service request gives the phases: the body Get gives and the reply's header lines
// (name, value) in the order received.
struct ServiceReply {
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The bounds on a client's waits. A client has none of its own: the launcher window gives it
// the deployment's, and every other user says its own.
struct HttpLimits {
  // The connection attempt, within the request's own bound.
  std::chrono::milliseconds connect;
  // The whole request: connecting, sending, the reply's head and body.
  std::chrono::milliseconds request;
};

class TIdHTTP {
 public:
  explicit TIdHTTP(const HttpLimits& limits);
  ~TIdHTTP();
  TIdHTTP(const TIdHTTP&) = delete;
  TIdHTTP& operator=(const TIdHTTP&) = delete;

  std::string Host;
  std::uint16_t Port = 80;
  // The proxy requests go through: empty (the default), directly to Host. Through a proxy the
  // connection goes to it and the request line names the absolute URL ("http://" Host[:Port]
  // target); the Host header and the cookies are as without it.
  // A proxy that answers 407 is asked once more with ProxyAuthorization as the
  // Proxy-Authorization value, when there is one (never logged or shown).
  struct {
    std::string ProxyServer;
    std::uint16_t ProxyPort = 0;
    std::string ProxyAuthorization;
  } ProxyParams;
  // Set when the way to the service cannot be told (a system proxy setting that does not read):
  // every request fails with this text before it connects, rather than go around the proxy.
  std::string RouteFailure;
  // The bounds given to the constructor. When Limits.request runs out the request fails with
  // "Read Timeout" (or, while connecting, the socket error 10060).
  HttpLimits Limits;

  // GET target (a service request: "/external/update.php?sistema=M", "/external/relogio.php");
  // gives the body of a 2xx reply (empty for 204). budget: the time of a phase the request is
  // part of (the update phase's), which the request ends with as well, and which, already
  // spent, fails it before it connects; null: only Limits. Raises, every class from
  // platform/errors.h:
  //   ESocketError           the host not found (11001), refused (10061), or the connection
  //                          not made within Limits.connect (10060); a send or receive that fails
  //   EReadTimeout           Limits.request or the budget ran out after connecting
  //   EProtocolError         any other status, a redirect (any reply with a Location) or 401,
  //                          with its code and status line; also a failing reply cut off in
  //                          its head
  //   EConnClosedGracefully  closed before the status line or inside a chunked body
  //   EMaxLineLength         a head line over the line limit
  //   Exception              a 2xx reply cut off in its head ("Undefined situation"), or a
  //                          head or body over its limit
  std::string Get(const std::string& target, platform::Deadline* budget = nullptr);

  // POST body (of content_type) to target and give the reply's status code, whatever it is: the caller decides
  // what a status means. budget as in Get (null: Limits alone; otherwise the request ends with it too, and one
  // already spent fails before connecting). A request that gets no whole reply head raises, as Get does (a failure to
  // connect, send or read, the time run out, a head over its caps), and EConnClosedGracefully for a reply cut before
  // its head ends. Through a proxy and with a 407 it behaves as Get does (ProxyParams, RouteFailure, ProxyChallenge).
  // The reply body is read within its cap and not kept: once the head is whole, its status is given whatever becomes
  // of the body (cut, over its cap, or too slow).
  int Post(const std::string& target, std::string_view content_type, std::string_view body,
           platform::Deadline* budget = nullptr);

  // The head of the reply the last Get or Post read (its status line and header lines), as far as it
  // arrived; empty before the first and when it failed before its reply was read.
  const http::ResponseHead& Response() const;

  // The connection, the cookies and the last reply, which Get and Post share
  // (http_client_exchange.h).
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace corvane::service
