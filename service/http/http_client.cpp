/*
 * Sends a GET and turns what comes back into a body or an exception. Get fixes one deadline, then
 * runs Exchange, again when the proxy challenge asks for it, and lets ReplyVerdict judge the last
 * reply. Each Exchange opens a new connection, sends the cookies that apply and has ReceiveReply
 * feed the reader until it settles. The reader and the cookies live in State, so the head stays
 * readable through Response() after Get has thrown, and cookies pass from one request to the next.
 */
#include "service/http/http_client.h"

#include <functional>

#include "platform/ascii.h"
#include "platform/deadline.h"
#include "platform/errors.h"
#include "platform/socket.h"
#include "service/http/cookie_store.h"
#include "service/http/proxy_challenge.h"
#include "service/http/request_head.h"

namespace corvane::service {

namespace {

constexpr std::uint16_t kDefaultHttpPort = 80;
constexpr std::size_t kReceiveBlock = 16384;

bool IsCloseToken(const std::string* value) {
  return value != nullptr && platform::EqualsIgnoringCase(platform::TrimBlanks(*value), "close");
}

bool IsSuccess(http::Outcome outcome) {
  return outcome == http::Outcome::kSuccess || outcome == http::Outcome::kEmptySuccess;
}

// Receives the reply into reader until it is settled, every wait within the deadline (a
// failing reply's body, read only to discard it, within kHttpFailingBodyTimeout as well);
// on_head is called once, as soon as the head is in. True when the peer closed.
bool ReceiveReply(platform::TcpStream& connection, const platform::Deadline& deadline, http::ResponseReader& reader,
                  const std::function<void(const http::ResponseHead&)>& on_head) {
  bool peer_closed = false;
  bool head_seen = false;
  char buffer[kReceiveBlock];
  while (reader.State() == http::ReaderState::kNeedMore) {
    // Every wait gets what is left of the request's bound, so a reply that trickles in, or
    // one that never ends, cannot hold the request past it.
    if (deadline.Passed()) throw EReadTimeout();
    std::chrono::milliseconds wait = deadline.Left();
    // The shorter bound applies to each wait anew, not to their sum; the deadline is what bounds
    // the whole.
    if (reader.HeadComplete() && !IsSuccess(http::DecideOutcome(reader.Head()))) {
      wait = deadline.Within(kHttpFailingBodyTimeout);
    }
    const std::size_t received = connection.Receive(buffer, sizeof buffer, wait);
    if (received == 0) {
      peer_closed = true;
      // The close is reported to the reader rather than ending the loop here, since the reader
      // settles whether it completes the reply or cuts it off.
      reader.FeedEnd();
    } else {
      reader.Feed(std::string_view(buffer, received));
    }
    // Tested after feeding, so a reply that arrives whole in one block still reaches on_head
    // before the loop ends.
    if (reader.HeadComplete() && !head_seen) {
      on_head(reader.Head());
      head_seen = true;
    }
  }
  return peer_closed;
}

}  // namespace

std::string HostHeaderValue(const std::string& host, std::uint16_t port) {
  // A colon is taken as the mark of an IPv6 address, so host must come without a port: "::1" with
  // port 8080 gives "[::1]:8080".
  std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port != kDefaultHttpPort) value += ":" + std::to_string(port);
  return value;
}

std::string GetRequestBytes(const std::string& target, const std::string& host_header,
                            const std::string& cookie_header, const std::string& proxy_authorization) {
  http::RequestHead head{target,
                         {{"Content-Type", "text/html"},
                          {"Host", host_header},
                          {"Accept", "text/html, */*"},
                          {"User-Agent", std::string(kLauncherUserAgent)}}};
  if (!cookie_header.empty()) head.headers.emplace_back("Cookie", cookie_header);
  if (!proxy_authorization.empty()) head.headers.emplace_back("Proxy-Authorization", proxy_authorization);
  return http::RequestHeadBytes(head);
}

void RaiseForHeadOverItsCaps(http::ReaderState state) {
  if (state == http::ReaderState::kLineTooLong) throw EMaxLineLength();
  if (state == http::ReaderState::kHeadTooLong) {
    throw Exception("Reply head longer than " + std::to_string(http::kMaxHeadLength) + " bytes or " +
                    std::to_string(http::kMaxHeaderLines) + " header lines");
  }
}

std::string AbsoluteRequestTarget(const std::string& host_header, const std::string& target) {
  // Nothing is put between the two parts, so target has to begin with "/".
  return "http://" + host_header + target;
}

std::string ReplyVerdict(http::ReaderState state, const http::ResponseHead& head, const std::string& body) {
  // Judged by the number alone, for a head that was cut off and may lack the headers DecideOutcome
  // looks at.
  const bool success_status = head.status_code >= 200 && head.status_code <= 299;
  switch (state) {
    case http::ReaderState::kNeedMore:
    case http::ReaderState::kComplete:
      break;
    case http::ReaderState::kLineTooLong:
    case http::ReaderState::kHeadTooLong:
      // Throws for both of these states, so the break after it is not reached.
      RaiseForHeadOverItsCaps(state);
      break;
    case http::ReaderState::kClosedBeforeStatus:
    case http::ReaderState::kClosedInChunkedBody:
      throw EConnClosedGracefully();
    case http::ReaderState::kClosedInHead:
      if (success_status) throw Exception("Undefined situation");
      throw EProtocolError(head.status_code, head.status_line);
    case http::ReaderState::kBodyTooLong:
      // An oversized body is the error only when the body was wanted; a failing reply reports its
      // status instead.
      if (http::DecideOutcome(head) == http::Outcome::kSuccess) {
        throw Exception("Reply body longer than " + std::to_string(http::kMaxBodyLength) +
                        " bytes");
      }
      throw EProtocolError(head.status_code, head.status_line);
  }

  switch (http::DecideOutcome(head)) {
    case http::Outcome::kSuccess:
      return body;
    case http::Outcome::kEmptySuccess:
      return {};
    case http::Outcome::kRedirect:
    case http::Outcome::kAuthRequired:
    case http::Outcome::kFailure:
      break;
  }
  throw EProtocolError(head.status_code, head.status_line);
}

struct TIdHTTP::State {
  platform::TcpStream connection;
  http::CookieStore cookies;
  // The reply of the last exchange, read as far as it came.
  http::ResponseReader reader;
};

TIdHTTP::TIdHTTP(const HttpLimits& limits)
    : Limits(limits), state_(std::make_unique<State>()) {}
// Defined here, where State is complete, as the unique_ptr needs in order to delete it.
TIdHTTP::~TIdHTTP() = default;

// The reference points into the reader, which the next Get resets; copy what has to outlast that.
const http::ResponseHead& TIdHTTP::Response() const { return state_->reader.Head(); }

std::string TIdHTTP::Get(const std::string& target, platform::Deadline* budget) {
  // Reset before the checks below, so that a Get failing in them leaves an empty Response() and
  // not the previous reply's.
  state_->reader = http::ResponseReader();
  if (!RouteFailure.empty()) throw Exception(RouteFailure);
  if (budget != nullptr && budget->Passed()) throw EReadTimeout();
  // Made once, before the loop: a second exchange after a 407 gets the time the first one left.
  // With 30 seconds in Limits.request and 5 left in the budget, the request has 5.
  const platform::Deadline deadline(budget != nullptr ? budget->Within(Limits.request) : Limits.request);
  http::ProxyChallenge challenge([this]() -> std::optional<std::string> {
    if (ProxyParams.ProxyAuthorization.empty()) return std::nullopt;
    return ProxyParams.ProxyAuthorization;
  });
  for (;;) {
    http::ResponseReader& reader = state_->reader;
    reader = http::ResponseReader();
    Exchange(target, deadline, challenge.Authorization(), reader);
    const http::ResponseHead& head = reader.Head();
    // A repeat replaces the reader at the top of the loop, so the 407's head does not mix with the
    // next reply. Without one, the 407 goes to ReplyVerdict like any other status.
    if (challenge.AnswerAgain(head, !ProxyParams.ProxyServer.empty())) continue;
    return ReplyVerdict(reader.State(), head, reader.Body());
  }
}

void TIdHTTP::Exchange(const std::string& target, const platform::Deadline& deadline,
                       const std::string& proxy_authorization, http::ResponseReader& reader) {
  platform::TcpStream& connection = state_->connection;
  // The exchange before may have left its connection open, as it closes it only after a peer's
  // close or a "close" token.
  connection.Close();
  const bool through_proxy = !ProxyParams.ProxyServer.empty();
  connection.Connect(through_proxy ? ProxyParams.ProxyServer : Host, through_proxy ? ProxyParams.ProxyPort : Port,
                     deadline.Within(Limits.connect));

  const std::string_view request_path = http::PathOfTarget(target);
  // Matched against Host even through a proxy, and stored under Host below, so a change of route
  // does not lose the cookies.
  const std::string cookie_header = state_->cookies.HeaderFor(Host, request_path);
  const std::string host_header = HostHeaderValue(Host, Port);
  const std::string request_target = through_proxy ? AbsoluteRequestTarget(host_header, target) : target;
  connection.SendAll(GetRequestBytes(request_target, host_header, cookie_header, proxy_authorization),
                     deadline.Left());

  // Cookies are stored as soon as the head is in, before the rest of the body is read, so they are
  // kept even when the body then fails or the status is an error.
  const bool peer_closed = ReceiveReply(connection, deadline, reader, [&](const http::ResponseHead& head) {
    for (const auto& [name, value] : head.headers) {
      // Storing is part of the request and within its bound like the reading.
      if (deadline.Passed()) throw EReadTimeout();
      if (platform::EqualsIgnoringCase(name, "set-cookie") || platform::EqualsIgnoringCase(name, "set-cookie2")) {
        state_->cookies.Store(value, Host, request_path);
      }
    }
  });

  const http::ResponseHead& head = reader.Head();
  if (peer_closed || IsCloseToken(head.Find("Connection")) || IsCloseToken(head.Find("Proxy-Connection"))) {
    connection.Close();
  }
}

}  // namespace corvane::service
